// The benchmarks' entry: the linear algebra set up as the program's own start-up sets it up
// (`TALVORN_SOLVER` chooses the route), then Google Benchmark's usual command line.
#include <benchmark/benchmark.h>

#include "talvorn/core/solver/linsys.hpp"

int main(int argc, char** argv) {
  talvorn::start_linear_algebra();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
