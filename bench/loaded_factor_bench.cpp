// Factorisation and solve of the 195,000-unknown grid frame (50 × 50 × 14 nodes) on a given number
// of threads, or on the count the solver chooses itself: the figures behind the thread choice on a
// machine that other work keeps busy. bench/solve_under_load.sh runs them beside busy processes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "grid_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace {

using namespace talvorn;

double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return s(u.ru_utime) + s(u.ru_stime);
}

struct Assembled {
  std::size_t n = 0;
  std::vector<Triplet> triplets;
  std::vector<double> rhs;
};

const Assembled& grid_system() {
  static const Assembled system = [] {
    const auto g = bench::make_grid_frame(50, 50, 14);
    const LoadCase& lc = g.model.cases.at(g.load_case);
    const FeMesh mesh = build_fe_mesh(g.model);
    const auto activity = element_activity(g.model, mesh, lc);
    const DofMap dofs = number_dofs(mesh, lc, activity);
    const auto prepared = prepare_elements(g.model, mesh, ElementMass::Skipped);
    if (!prepared) throw std::runtime_error("preparation failed");
    AssembledStiffness k =
        assemble_stiffness(mesh, *prepared, activity, dofs, AssembledTriangles::Upper);
    Assembled a;
    a.n = dofs.free_count;
    a.triplets = std::move(k.triplets);
    a.rhs.assign(a.n, 1.0);
    return a;
  }();
  return system;
}

// Argument: the threads (0: the solver's own choice, given the machine's load).
void BM_GridFactorOnThreads(benchmark::State& state) {
  const Assembled& a = grid_system();
  const int threads = static_cast<int>(state.range(0));
  const auto factorise = [&] {
    return threads > 0 ? factor_sparse_spd_on_threads(a.n, a.triplets, threads)
                       : factor_sparse_spd(a.n, a.triplets);
  };
  // Untimed: the order of the grid worked out once, kept for the timed runs.
  if (!factorise()) throw std::runtime_error("factorisation failed");
  double numeric = 0.0;
  int used = 0;
  const double cpu_start = process_cpu_s();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto f = factorise();
    if (!f) throw std::runtime_error("factorisation failed");
    const auto x = solve_with_factor(*f, a.rhs);
    if (!x) throw std::runtime_error("solve failed");
    benchmark::DoNotOptimize(x->data());
    numeric += f->numeric_seconds();
    used = f->threads();
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  state.counters["dofs"] = static_cast<double>(a.n);
  state.counters["factor_threads"] = used;
  state.counters["numeric_s"] = numeric / static_cast<double>(state.iterations());
  state.counters["cpu_per_wall"] = (process_cpu_s() - cpu_start) / wall;
}

BENCHMARK(BM_GridFactorOnThreads)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
