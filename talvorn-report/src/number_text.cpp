#include "number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace talvorn::report::detail {

std::string fixed(double x, int decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // A double below 1e309 with at most a handful of decimals fits with room to spare.
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                               decimals);
  return std::string(buf.data(), r.ptr);
}

std::string signed_fixed(double x, int decimals) {
  if (x == 0.0) x = 0.0;  // a negative zero reads as zero
  std::string text = fixed(x, decimals);
  if (!std::isnan(x) && !std::signbit(x)) text.insert(text.begin(), '+');
  return text;
}

std::string decimal(unsigned long long n) { return std::to_string(n); }

}  // namespace talvorn::report::detail
