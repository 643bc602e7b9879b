#include "talvorn/core/numeric.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <system_error>

#include <locale.h>
#include <stdlib.h>

namespace talvorn {
namespace {

// Shortest round-trip digits of a finite, non-zero |v|: digits without point, and the decimal
// exponent of the first digit (v = d.ddd × 10^exp10).
struct Digits {
  std::string digits;
  int exp10 = 0;
};

Digits shortest_digits(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string s(buf, res.ptr);
  Digits out;
  const auto e = s.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (s[i] != '.') out.digits.push_back(s[i]);
  }
  out.exp10 = std::atoi(s.c_str() + e + 1);
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Digits laid out in plain notation; `point_zero` adds ".0" to integral values.
std::string plain(const Digits& d, bool negative, bool point_zero) {
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp10 - 1), '0');
    out += d.digits;
  } else if (d.exp10 + 1 >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exp10 + 1 - n), '0');
    if (point_zero) out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exp10 + 1));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.exp10 + 1));
  }
  return out;
}

}  // namespace

std::string format_plain_shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0.0) return std::signbit(v) ? "-0" : "0";
  return plain(shortest_digits(v), std::signbit(v), false);
}

std::string format_json_number(double v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  const Digits d = shortest_digits(v);
  const double mag = std::fabs(v);
  if (mag >= 1e-5 && mag < 1e16) return plain(d, std::signbit(v), true);
  std::string out = std::signbit(v) ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += d.exp10 < 0 ? '-' : '+';
  out += std::to_string(std::abs(d.exp10));
  return out;
}

double read_out_of_range_decimal(const std::string& text) {
  // The C library's reader alone tells overflow from underflow with the sign kept; it is given
  // a locale object of its own rather than the process's.
  static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_numbers == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, c_numbers);
}

}  // namespace talvorn
