// The benchmarks' entry: the linear algebra set up as the program's own start-up sets it up
// (`TALVORN_SOLVER` chooses the route, `TALVORN_THREADS` the workers), then Google Benchmark's
// usual command line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "talvorn/core/solver/linsys.hpp"

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

int main(int argc, char** argv) {
  talvorn::start_linear_algebra({variable("TALVORN_SOLVER"), variable("TALVORN_THREADS")});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
