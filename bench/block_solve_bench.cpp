// The block solve that dominates each subspace iteration (18 right-hand sides) and the one of a
// static case (1), stored by rows
// through the factor of the 30 × 30 × 10 grid frame's stiffness (48,600 unknowns), forward and
// back, with the factor's threads or a given count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "grid_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace {

using namespace talvorn;

void BM_BlockSolve(benchmark::State& state) {
  const int previous = linear_algebra_threads();
  if (state.range(0) > 0) set_linear_algebra_threads(static_cast<int>(state.range(0)));
  const auto g = bench::make_grid_frame(30, 30, 10);
  const LoadCase& lc = g.model.cases.at(g.load_case);
  const FeMesh mesh = build_fe_mesh(g.model);
  const auto activity = element_activity(g.model, mesh, lc);
  const DofMap dofs = number_dofs(mesh, lc, activity);
  const auto prepared = prepare_elements(g.model, mesh, ElementMass::Skipped);
  if (!prepared) throw std::runtime_error("preparation failed");
  AssembledStiffness k =
      assemble_stiffness(mesh, *prepared, activity, dofs, AssembledTriangles::Upper);
  const auto factor = factor_sparse_spd(dofs.free_count, std::move(k.triplets));
  if (!factor) throw std::runtime_error("factorisation failed");
  const std::size_t n = dofs.free_count, count = static_cast<std::size_t>(state.range(1));
  std::vector<double> b(n * count), x(n * count);
  std::uint64_t s = 0x2545F4914F6CDD1Dull;
  for (double& v : b) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    v = static_cast<double>(s >> 33) * 0x1p-31 - 1.0;
  }
  if (!solve_rows(*factor, b.data(), x.data(), count)) throw std::runtime_error("solve failed");
  for (auto _ : state) {
    if (!solve_rows(*factor, b.data(), x.data(), count)) throw std::runtime_error("solve failed");
    benchmark::DoNotOptimize(x.data());
  }
  // Two passes over every entry of L, a multiply and an add per lane.
  state.counters["Gflop_per_s"] = benchmark::Counter(
      4.0 * factor->factor_entries() * static_cast<double>(count) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate);
  state.counters["factor_threads"] = factor->threads();
  set_linear_algebra_threads(previous);
}

BENCHMARK(BM_BlockSolve)
    ->ArgNames({"blas_threads", "vectors"})
    ->Args({0, 18})
    ->Args({4, 18})
    ->Args({1, 18})
    ->Args({0, 1})
    ->Args({4, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
