// Feeds arbitrary bytes to the STEP import and discretises what comes out, so that the parser,
// the reader and the discretiser all meet hostile input.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "talvorn/io/discretize.hpp"
#include "talvorn/io/wireframe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = talvorn::io::import_file("fuzz.stp", std::span<const std::uint8_t>(data, size));
  if (!result) return 0;
  // The first byte picks a tolerance among the ordinary and the degenerate ones.
  constexpr double tolerances[] = {1.0, 0.0, -1.0, 2.0, 0.05,
                                   std::numeric_limits<double>::quiet_NaN()};
  const double tol = tolerances[size > 0 ? data[0] % 6 : 0];
  std::size_t n = 0;
  for (const auto& curve : result->curves) {
    if (++n > 2) break;
    (void)talvorn::io::discretize_curve(curve, tol);
  }
  return 0;
}
