// Static road on generated grid frames: mesh, numbering (with the order of the factorisation
// worked out on a thread of its own meanwhile), preparation, assembly, factorisation, solve and recovery of one
// load case, as the static analysis runs them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "grid_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/loads.hpp"
#include "talvorn/core/solver/recovery.hpp"

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc);
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}

namespace {

using namespace talvorn;

// Processor time of the whole process (every thread), seconds.
double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Rate of a square matrix product of the size of the factor's largest dense blocks on `threads`
// BLAS threads, Gflop/s, the best of a few: the ceiling the factorisation is measured against.
// Measured once for each count: after a product on several threads the BLAS's threads spin for
// a tenth of a second, which would fall into the next timed runs.
double measured_dgemm_rate(int threads) {
  const int n = 1500;
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.5), b(a.size(), 0.25), c(a.size());
  const double one = 1.0, zero = 0.0;
  const int previous = openblas_get_num_threads();
  openblas_set_num_threads(threads);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count());
  }
  openblas_set_num_threads(previous);
  benchmark::DoNotOptimize(c.data());
  return 2.0 * n * n * static_cast<double>(n) / best / 1e9;
}

double dgemm_rate(int threads) {
  static std::map<int, double> rates;
  const auto known = rates.find(threads);
  if (known != rates.end()) return known->second;
  return rates[threads] = measured_dgemm_rate(threads);
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kB on Linux
}

// Seconds spent in each step of the last run.
struct RoadTimes {
  double mesh = 0.0, number = 0.0, prepare = 0.0, assemble = 0.0, factor = 0.0, solve = 0.0, recover = 0.0;
  double flops = 0.0;
  double entries = 0.0;
  double numeric = 0.0;
  int threads = 1;
  std::size_t dofs = 0;
};

class Stopwatch {
 public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return s;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

CaseResult static_road(const Model& model, const LoadCase& lc, RoadTimes& t) {
  Stopwatch w;
  const FeMesh mesh = build_fe_mesh(model);
  t.mesh = w.lap();
  const auto activity = element_activity(model, mesh, lc);
  const DofMap dofs = number_dofs(mesh, lc, activity);
  std::optional<OrderingAhead> ahead;
  if (OrderingAhead::pays(dofs.free_count))
    ahead.emplace([&] { return stiffness_groups(mesh, activity, dofs); });
  t.number = w.lap();
  const auto prepared = prepare_elements(model, mesh, ElementMass::Skipped);
  if (!prepared) throw std::runtime_error("preparation failed");
  t.prepare = w.lap();
  AssembledStiffness k =
      assemble_stiffness(mesh, *prepared, activity, dofs, AssembledTriangles::Upper);
  t.assemble = w.lap();
  // With the order worked out ahead, what it still takes once the stiffness is assembled.
  const auto factor =
      factor_sparse_spd(dofs.free_count, std::move(k.triplets), ahead ? &*ahead : nullptr);
  if (!factor) throw std::runtime_error("factorisation failed");
  t.factor = w.lap();
  t.flops = factor->flop_count();
  t.entries = factor->factor_entries();
  t.numeric = factor->numeric_seconds();
  t.threads = factor->threads();
  t.dofs = dofs.free_count;
  const CaseLoads loads = case_load_vector(model, mesh, *prepared, activity, lc);
  std::vector<double> rhs(dofs.free_count, 0.0);
  for (std::size_t d = 0; d < dofs.slots.size(); ++d)
    if (dofs.slots[d].kind == DofKind::Free) rhs[dofs.slots[d].index] = loads.forces[d];
  for (const auto& [row, f] : k.prescribed_forces) rhs[row] += f;
  const auto x = solve_with_factor(*factor, rhs);
  if (!x) throw std::runtime_error("solve failed");
  std::vector<double> u(dofs.slots.size(), 0.0);
  for (std::size_t d = 0; d < u.size(); ++d) {
    const DofSlot& s = dofs.slots[d];
    if (s.kind == DofKind::Free) u[d] = (*x)[s.index];
    if (s.kind == DofKind::Prescribed) u[d] = s.value;
  }
  t.solve = w.lap();
  CaseResult r = recover_element_results(model, mesh, *prepared, activity, lc, 1, u, loads, dofs);
  t.recover = w.lap();
  return r;
}

// With `warm_up`, one run ahead of the timed ones, untimed. The first run of a process maps all
// its memory in afresh and starts the worker threads, which on some virtual machines costs as
// much again as the factorisation: the figures are those of an analysis run again in the same
// session, which also finds the order of the same frame worked out already. The first
// factorisation of the process, with its ordering, is shown apart, as `first_factor_s`, on the
// rows of the grid that ran first.
void static_road_benchmark(benchmark::State& state, bool warm_up) {
  const auto g =
      bench::make_grid_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             static_cast<int>(state.range(2)));
  const LoadCase& lc = g.model.cases.at(g.load_case);
  // A fourth argument sets the linear-algebra threads for the run (0 keeps the default).
  const int previous = linear_algebra_threads();
  if (state.range(3) > 0) set_linear_algebra_threads(static_cast<int>(state.range(3)));
  RoadTimes t, sum;
  static double first_factor_s = 0.0;
  static std::int64_t first_grid[3] = {0, 0, 0};
  if (warm_up) {
    CaseResult r = static_road(g.model, lc, t);
    benchmark::DoNotOptimize(r.max_displacement);
    if (first_factor_s == 0.0) {
      first_factor_s = t.factor;
      for (int i = 0; i < 3; ++i) first_grid[i] = state.range(i);
    }
  }
  if (first_factor_s > 0.0 && first_grid[0] == state.range(0) && first_grid[1] == state.range(1) &&
      first_grid[2] == state.range(2))
    state.counters["first_factor_s"] = first_factor_s;
  const double cpu_start = process_cpu_s();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CaseResult r = static_road(g.model, lc, t);
    benchmark::DoNotOptimize(r.max_displacement);
    sum.mesh += t.mesh;
    sum.number += t.number;
    sum.prepare += t.prepare;
    sum.assemble += t.assemble;
    sum.factor += t.factor;
    sum.solve += t.solve;
    sum.recover += t.recover;
    sum.numeric += t.numeric;
  }
  const double cpu = process_cpu_s() - cpu_start;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["dofs"] = static_cast<double>(t.dofs);
  state.counters["mesh_s"] = sum.mesh / n;
  state.counters["number_s"] = sum.number / n;
  state.counters["prepare_s"] = sum.prepare / n;
  state.counters["assemble_s"] = sum.assemble / n;
  state.counters["factor_s"] = sum.factor / n;
  state.counters["solve_s"] = sum.solve / n;
  state.counters["recover_s"] = sum.recover / n;
  state.counters["factor_Gflop"] = t.flops / 1e9;
  state.counters["factor_Mentries"] = t.entries / 1e6;
  state.counters["factor_Gflop_per_s"] = t.flops / 1e9 / (sum.factor / n);
  state.counters["blas_threads"] = linear_algebra_threads();
  // Threads the last factorisation took (fewer than the setting when the machine is busy), and
  // the matrix-product rate of that same count.
  state.counters["factor_threads"] = t.threads;
  if (t.flops > 1e9) {
    const double gemm = dgemm_rate(t.threads);
    state.counters["dgemm_Gflop_per_s"] = gemm;
    state.counters["factor_share_of_dgemm"] = t.flops / 1e9 / (sum.factor / n) / gemm;
    // The numeric step alone, without building the matrix and analysing it.
    state.counters["numeric_s"] = sum.numeric / n;
    state.counters["numeric_share_of_dgemm"] = t.flops / 1e9 / (sum.numeric / n) / gemm;
  }
  // Processor time of every thread over wall time: idle threads that spin show up here.
  state.counters["cpu_per_wall"] = cpu / wall;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  set_linear_algebra_threads(previous);
}
void BM_StaticRoad(benchmark::State& state) { static_road_benchmark(state, true); }
void BM_StaticRoadOnce(benchmark::State& state) { static_road_benchmark(state, false); }

BENCHMARK(BM_StaticRoad)
    ->Args({10, 10, 4, 0})
    ->Args({10, 10, 5, 0})
    ->Args({15, 15, 6, 0})
    ->Args({30, 30, 10, 0})
    ->Args({30, 30, 10, 1})
    ->Args({30, 30, 10, 2})
    ->Args({30, 30, 10, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// 195,000 free degrees of freedom, some 700 Gflop: once, its first run in the process.
BENCHMARK(BM_StaticRoadOnce)
    ->Args({50, 50, 14, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
