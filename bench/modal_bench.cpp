// Modal analysis of the 30 × 30 × 10 grid frame (9,000 nodes, 25,500 elements, 54,000 degrees of
// freedom free-free, 48,600 with the bottom layer fixed): the 10 lowest modes by the sparse
// subspace iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "grid_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/modal.hpp"

namespace {

// Times a modal analysis and splits each run into preparation, factorisation and iteration, using
// the solver's progress messages as time marks. Both benchmarks share it: one passes the load case
// with the fixed bottom layer, the other a null case for the free-free frame. The thread count is
// a setting that outlasts the run, so it is saved first and put back on success and on failure
// alike.
void run_modal(benchmark::State& state, bool free_free) {
  using namespace talvorn;
  // The argument sets the linear-algebra threads for the run (0 keeps the default).
  const int previous = linear_algebra_threads();
  if (state.range(0) > 0) set_linear_algebra_threads(static_cast<int>(state.range(0)));
  const bench::GridFrame grid = bench::make_grid_frame(30, 30, 10);
  const FeMesh mesh = build_fe_mesh(grid.model);
  const LoadCase* lc = free_free ? nullptr : &grid.model.cases.at(grid.load_case);
  using Clock = std::chrono::steady_clock;
  double to_factor = 0, to_iterate = 0, iterating = 0;
  std::size_t iterations = 0;
  bool converged = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    Clock::time_point factor_at = start, iterate_at = start, end_at = start;
    const ProgressFn progress = [&](const std::string& text, float) {
      // These texts must match the solver's messages: a mark whose message no longer matches stays
      // at the start time and distorts the split. The first test takes any message with that
      // prefix, the others need the exact text.
      if (text.rfind("factorisation", 0) == 0) factor_at = Clock::now();
      if (text == "itération de sous-espace 1") iterate_at = Clock::now();
      if (text == "reconstruction des déformées") end_at = Clock::now();
    };
    auto r = modal_solve(grid.model, mesh, lc, 10, true, progress);
    if (!r) {
      set_linear_algebra_threads(previous);
      state.SkipWithError(solve_error_text(r.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r->frequencies.data());
    // The count and the convergence flag are those of the last run, whereas the times below add up
    // over all runs.
    iterations = r->iterations;
    converged = r->converged;
    to_factor += std::chrono::duration<double>(factor_at - start).count();
    to_iterate += std::chrono::duration<double>(iterate_at - factor_at).count();
    iterating += std::chrono::duration<double>(end_at - iterate_at).count();
  }
  set_linear_algebra_threads(previous);
  const auto runs = static_cast<double>(state.iterations());
  state.counters["free_dofs"] = static_cast<double>(count_free_dofs(grid.model, mesh, lc));
  state.counters["subspace_iterations"] = static_cast<double>(iterations);
  state.counters["converged"] = converged ? 1.0 : 0.0;
  // Averages per run. With marks at 2, 5 and 9 s after the start, the three phases take 2, 3 and 4
  // s, and 8 subspace iterations would then cost 0.5 s each.
  state.counters["prepare_assemble_s"] = to_factor / runs;
  state.counters["factor_s"] = to_iterate / runs;
  state.counters["iterate_s"] = iterating / runs;
  state.counters["one_iteration_s"] =
      iterations > 0 ? iterating / runs / static_cast<double>(iterations) : 0.0;
}

void BM_ModalGridSparse10(benchmark::State& state) { run_modal(state, false); }
void BM_ModalGridSparse10FreeFree(benchmark::State& state) { run_modal(state, true); }

// Each repetition times a single solve, and the three repetitions show the spread between runs.
BENCHMARK(BM_ModalGridSparse10)
    ->ArgName("blas_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_ModalGridSparse10FreeFree)
    ->ArgName("blas_threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
