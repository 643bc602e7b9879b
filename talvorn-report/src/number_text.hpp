// Fixed-point number texts shared by the report writers: correctly rounded, decimal point in
// every language.
#pragma once

#include <string>

namespace talvorn::report::detail {

/// `x` with exactly `decimals` digits after the point ("12.35"); "inf", "-inf", "NaN".
std::string fixed(double x, int decimals);

/// As `fixed`, with a "+" before values that are not negative; −0 counts as 0 ("+0.0").
std::string signed_fixed(double x, int decimals);

/// Decimal digits of an unsigned count.
std::string decimal(unsigned long long n);

}  // namespace talvorn::report::detail
