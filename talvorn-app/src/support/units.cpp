/*
 * Holds the language and length-unit flags and builds the interface's number texts from them. Each
 * call reads the flags afresh, so a change shows the next time a text is built. Lengths arrive in
 * millimetres and are converted only for display; fixed and scientific formatting sit below the
 * length and energy formats and use to_chars, which ignores the locale.
 */
#include "support/units.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <system_error>

namespace talvorn::app {

namespace {

// Written and read on the user-interface thread; atomic so that a stray reader elsewhere is safe.
std::atomic<std::uint8_t> g_language{0};
std::atomic<std::uint8_t> g_display_unit{0};

}  // namespace

// Relaxed order is enough because each flag stands alone and publishes no other data.
std::uint8_t language_flag() { return g_language.load(std::memory_order_relaxed); }
void set_language_flag(std::uint8_t value) { g_language.store(value, std::memory_order_relaxed); }
bool english() { return language_flag() == 1; }

std::uint8_t display_unit_flag() { return g_display_unit.load(std::memory_order_relaxed); }
void set_display_unit_flag(std::uint8_t value) {
  g_display_unit.store(value, std::memory_order_relaxed);
}

// Returns one of its arguments as a view, so the chosen text must outlive the use of the result,
// as string literals do.
std::string_view tr(std::string_view fr, std::string_view en) { return english() ? en : fr; }

double display_factor() { return display_unit_flag() == 1 ? 0.001 : 1.0; }
std::string_view unit_label() { return display_unit_flag() == 1 ? "m" : "mm"; }

std::string format_fixed(double value, unsigned decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Negative zero compares equal to 0.0, so this assignment drops its sign.
  if (value == 0.0) value = 0.0;  // no "-0"
  // Wide enough for any double in fixed notation (309 digits) plus the decimals asked for.
  std::string out(400 + static_cast<std::size_t>(decimals), '\0');
  const auto r = std::to_chars(out.data(), out.data() + out.size(), value,
                               std::chars_format::fixed, static_cast<int>(decimals));
  if (r.ec != std::errc{}) return "?";
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

std::string format_scientific(double value) {
  // Infinities and NaN have no exponent to trim below.
  if (!std::isfinite(value)) return format_fixed(value, 0);
  if (value == 0.0) value = 0.0;
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                               std::chars_format::scientific, 3);
  if (r.ec != std::errc{}) return "?";
  const std::string text(buf.data(), r.ptr);
  const std::size_t e = text.find('e');
  std::string out = text.substr(0, e + 1);
  std::size_t i = e + 1;
  if (text[i] == '-') out += '-';
  // Skips the sign and leading zeros but keeps the last digit: "1.235e+07" becomes "1.235e7", and
  // "1.000e+00" becomes "1.000e0".
  if (text[i] == '+' || text[i] == '-') ++i;
  while (i + 1 < text.size() && text[i] == '0') ++i;
  out += text.substr(i);
  return out;
}

std::string format_length(double value_mm, unsigned precision) {
  // Three more decimals keep the same resolution in metres: 1234.5 mm at precision 1 gives
  // "1.2345".
  if (display_unit_flag() == 1) return format_fixed(value_mm * 0.001, precision + 3);
  return format_fixed(value_mm, precision);
}

std::string format_length_signed(double value_mm, unsigned precision) {
  std::string text = format_length(value_mm, precision);
  // Goes by the text, not the value: -0.04 mm at precision 1 stays "-0.0".
  if (!text.empty() && text[0] != '-') text.insert(text.begin(), '+');
  return text;
}

std::string format_length_with_unit(double value_mm, unsigned precision) {
  std::string text = format_length(value_mm, precision);
  text += ' ';
  text += unit_label();
  return text;
}

std::string format_energy(double x) {
  std::string number;
  const double a = std::fabs(x);
  // Tested first, or zero would fall under the 0.001 bound and show as "0.000e0".
  if (x == 0.0) {
    number = "0";
  } else if (a >= 1e7 || a < 0.001) {
    number = format_scientific(x);
  } else if (a >= 1000.0) {
    number = format_fixed(x, 0);
  } else if (a >= 10.0) {
    number = format_fixed(x, 1);
  } else {
    number = format_fixed(x, 3);
  }
  return number + " N·mm";
}

}  // namespace talvorn::app
