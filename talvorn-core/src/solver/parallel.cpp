#include "talvorn/core/solver/parallel.hpp"

#include <atomic>
#include <limits>
#include <mutex>

#include "solver/machine_load.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace talvorn {
namespace {

bool is_space_byte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Length of a Unicode white-space character encoded in UTF-8 at `s[i]`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (is_space_byte(c)) return 1;
  auto byte = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // ogham space
  if (c == 0xE2 && byte(1) == 0x80 && (byte(2) <= 0x8A || byte(2) == 0xA8 || byte(2) == 0xA9 ||
                                       byte(2) == 0xAF)) {
    return 3;  // en quad .. hair space, line and paragraph separators, narrow NBSP
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // medium mathematical space
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // ideographic space
  return 0;
}

std::string_view trim_unicode(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    const std::size_t n = white_space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  // Trailing: try every encoded length that could end at the last byte.
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (white_space_at(s, s.size() - len) == len) {
        s.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

std::optional<std::uint64_t> parse_positive_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The processors this process may run on: a worker more would only wait for one of them.
std::size_t processor_count() { return static_cast<std::size_t>(detail::allowed_processors()); }

/// 0 until set: the processors.
std::atomic<std::size_t> g_workers{0};

std::mutex g_sequential_mutex;
int g_sequential_depth = 0;
int g_saved_threads = 1;

}  // namespace

std::size_t worker_count_from(std::optional<std::string_view> value) {
  if (!value) return processor_count();
  const auto parsed = parse_positive_decimal(trim_unicode(*value));
  if (!parsed || *parsed == 0) return processor_count();
  if (*parsed > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(*parsed);
}

std::size_t worker_count() {
  const std::size_t workers = g_workers.load(std::memory_order_relaxed);
  return workers == 0 ? processor_count() : workers;
}

void set_worker_count(std::size_t workers) { g_workers.store(workers, std::memory_order_relaxed); }

SequentialLinearAlgebra::SequentialLinearAlgebra() {
  std::lock_guard lock(g_sequential_mutex);
  if (g_sequential_depth++ == 0) {
    g_saved_threads = linear_algebra_threads();
    set_linear_algebra_threads(1);
  }
}

SequentialLinearAlgebra::~SequentialLinearAlgebra() {
  std::lock_guard lock(g_sequential_mutex);
  if (--g_sequential_depth == 0) set_linear_algebra_threads(g_saved_threads);
}

}  // namespace talvorn
