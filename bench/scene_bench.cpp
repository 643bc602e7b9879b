// Scene building of the viewport on the 30 × 30 × 10 grid frame (25,500 tube segments): the
// undeformed volumes with their joints, and the deformed shape of the solved lateral case.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "grid_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "viewport/render/scene.hpp"
#include "viewport/view_state.hpp"

// The solver sets the BLAS library's thread count itself; its idle threads spin for a while after
// a factorisation and would be timed with the scene.
extern "C" void openblas_set_num_threads(int num_threads);

namespace {

using namespace talvorn;

struct SolvedGrid {
  bench::GridFrame grid = bench::make_grid_frame(30, 30, 10);
  FeMesh mesh = build_fe_mesh(grid.model);
  StaticResults results;

  SolvedGrid() {
    results = run_static_analysis(grid.model, mesh, {grid.load_case}, no_progress());
    if (!results.cases.contains(grid.load_case)) throw std::runtime_error("grid case not solved");
    openblas_set_num_threads(1);
  }
};

struct Grid {
  bench::GridFrame grid = bench::make_grid_frame(30, 30, 10);
  FeMesh mesh = build_fe_mesh(grid.model);
};

const Grid& grid_frame() {
  static const auto grid = std::make_unique<Grid>();
  return *grid;
}

const SolvedGrid& solved_grid() {
  static const auto grid = std::make_unique<SolvedGrid>();
  return *grid;
}

void report(benchmark::State& state, const app::Scene& scene) {
  state.counters["tris"] = static_cast<double>(scene.tris.size());
  state.counters["lines"] = static_cast<double>(scene.lines.size());
  state.counters["wire"] = static_cast<double>(scene.wire.size());
}

void BM_SceneGridSolid(benchmark::State& state) {
  const Grid& g = grid_frame();
  app::ViewState view;
  app::SceneInputs in;
  in.model = &g.grid.model;
  in.view = &view;
  in.mesh = &g.mesh;
  std::uint64_t generation = 0;
  app::Scene scene;
  for (auto _ : state) {
    scene = app::build_scene(in, ++generation, false);
    benchmark::DoNotOptimize(scene.tris.data());
  }
  report(state, scene);
}
BENCHMARK(BM_SceneGridSolid)->Unit(benchmark::kMillisecond);

void BM_SceneGridDeformedVonMises(benchmark::State& state) {
  const SolvedGrid& g = solved_grid();
  app::ViewState view;
  view.active_case = g.grid.load_case;
  view.deformed = true;
  view.color_mode = app::ColorMode::VonMises;
  app::SceneInputs in;
  in.model = &g.grid.model;
  in.view = &view;
  in.mesh = &g.mesh;
  in.case_result = &g.results.cases.at(g.grid.load_case);
  std::uint64_t generation = 0;
  app::Scene scene;
  for (auto _ : state) {
    scene = app::build_scene(in, ++generation, false);
    benchmark::DoNotOptimize(scene.tris.data());
  }
  report(state, scene);
}
BENCHMARK(BM_SceneGridDeformedVonMises)->Unit(benchmark::kMillisecond);

}  // namespace
