// Reading a typed number: the whole text, locale-independently, with the decimal mark the
// context allows.
#include "oskelde/number_entry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "context_state.hpp"

namespace oskelde {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether a text that std::from_chars found out of range lies above the largest float (rather
// than below the smallest): the power of ten of its first significant digit, from the digits
// and the exponent, is at least zero. Only called on texts from_chars read as a number.
bool beyond_largest(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long long order = 0;
  bool significant = false;
  bool after_point = false;
  for (; i < t.size() && (digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
    } else if (!significant && t[i] == '0') {
      if (after_point) --order;
    } else if (!significant) {
      significant = true;
      if (after_point) --order;
    } else if (!after_point) {
      ++order;
    }
  }
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    for (; i < t.size() && digit(t[i]); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 1000000LL);
    if (negative) exponent = -exponent;
  }
  return order + exponent >= 0;
}

NumberReading fault(NumberFault f) { return NumberReading{0.0, false, f}; }

}  // namespace

NumberReading read_number(std::string_view text, bool decimal_comma) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const auto points = std::count(text.begin(), text.end(), '.');
  const auto commas = std::count(text.begin(), text.end(), ',');
  if (commas > 0 && !decimal_comma) return fault(NumberFault::Comma);
  if (points + commas > 1) return fault(NumberFault::TwoDecimalMarks);
  std::string t(text);
  std::replace(t.begin(), t.end(), ',', '.');
  // from_chars takes no "+"; one before a digit or the point is the number's own sign.
  if (t.size() > 1 && t[0] == '+' && (digit(t[1]) || t[1] == '.')) t.erase(0, 1);
  double value = 0.0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value, std::chars_format::general);
  if (t.empty() || ptr != end) return fault(NumberFault::NotANumber);
  if (ec == std::errc::result_out_of_range) {
    return fault(beyond_largest(t) ? NumberFault::NotFinite : NumberFault::TooSmall);
  }
  if (ec != std::errc{} || std::isnan(value)) return fault(NumberFault::NotANumber);
  if (!std::isfinite(value)) return fault(NumberFault::NotFinite);
  return NumberReading{value, true, NumberFault::NotANumber};
}

NumberReading read_field_number(std::string_view text, bool decimal_comma, bool whole, double min,
                                double max) {
  NumberReading r = read_number(text, decimal_comma);
  if (!r.ok) return r;
  if (whole && r.value != std::trunc(r.value)) return fault(NumberFault::NotWhole);
  if (min < max && (r.value < min || r.value > max)) return fault(NumberFault::OutOfRange);
  return r;
}

void set_number_entry(ImGuiContext* ctx, NumberEntry entry) { detail::state(ctx).number_entry = std::move(entry); }

}  // namespace oskelde
