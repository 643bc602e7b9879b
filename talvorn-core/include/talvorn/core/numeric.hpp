// Number helpers shared by the whole program: float-to-integer conversion without undefined
// behaviour, and the shortest round-trip decimal forms used in names and in the project file.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <string>

namespace talvorn {

/// Converts `v` to the integer type `Int` by truncation towards zero, saturating at the type's
/// limits; NaN gives 0. Every float-to-integer conversion in the program goes through this.
template <std::integral Int>
constexpr Int saturating_cast(double v) noexcept {
  if (v != v) return 0;
  // The limits converted to double are powers of two (or exact), so the comparisons are exact:
  // anything at or beyond them saturates, everything strictly inside truncates into range.
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

/// Shortest decimal text that reads back as `v`, in plain notation (never an exponent) and
/// without a decimal point when `v` is integral: 42.4, 2, 0.5. Non-finite values give "NaN",
/// "inf" or "-inf".
std::string format_plain_shortest(double v);

/// The value of a decimal number text that `std::from_chars` found out of range,
/// as the C library reads it: infinity with the text's sign when it overflows, a signed zero when
/// it underflows. Read in the "C" locale whatever the process's, so that "1.5e999" is never read
/// as 1 under a locale with a decimal comma.
double read_out_of_range_decimal(const std::string& text);

/// The project file's number form: shortest round-trip digits, plain with at least one digit
/// after the point when 1e-5 <= |v| < 1e16 (210000.0, 0.00001), otherwise exponent form with a
/// signed exponent (7.85e-9, 1e+16); zero is 0.0 or -0.0; NaN and infinities give "null".
std::string format_json_number(double v);

}  // namespace talvorn
