// Configuration study on a chassis-like space frame: about 300 tubes of 4 elements, 2 load
// cases, 4 sensors and 12 configurations (4,096 combinations).
#include <benchmark/benchmark.h>

#include <string>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/parallel.hpp"
#include "talvorn/core/solver/study.hpp"

namespace {

using talvorn::Id;

// Times one solve of all configuration combinations on a generated frame. make_chassis builds the
// material and section first, then nodes, tubes, load cases, sensors and configurations, because
// later steps need the ids that earlier ones returned. The benchmark meshes that model once and
// hands the same mesh and case ids to study_solve, so building the model and the mesh stays
// outside the timed loop.
struct Chassis {
  talvorn::Model model;
  std::vector<Id> cases;
};

// A 10 × 3 × 3 lattice, 400 mm apart, with the x, y and z tubes plus diagonals in the x-y and x-z
// faces; fixed at its four bottom corners. The configurations remove pairs of diagonals.
Chassis make_chassis() {
  using namespace talvorn;
  Chassis c;
  Model& m = c.model;
  // With no element size set, the subdivision count below decides the mesh.
  m.settings.mesh_size = std::nullopt;
  m.settings.default_subdivisions = 4;
  const Id mat = add_material(m, default_materials()[1]);
  m.settings.default_material = mat;
  const Id sec = add_section(m, default_sections()[8]);
  constexpr int nx = 10, ny = 3, nz = 3;
  Id node[nx][ny][nz];
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) node[i][j][k] = add_node(m, {400.0 * i, 400.0 * j, 400.0 * k});
  std::vector<Id> diagonals;
  // Returns the segment's id so that the diagonals can be kept for the configurations; the axis
  // tubes drop it.
  auto tube = [&](Id a, Id b) {
    const Id s = add_segment(m, a, b);
    m.segments.at(s).section = sec;
    return s;
  };
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        // Each node links only to following neighbours, so no tube is added twice, and the tests
        // keep the indices inside the lattice. This gives 81 tubes along x, 60 along y, 60 along z
        // and 108 diagonals: 309 in all.
        if (i + 1 < nx) tube(node[i][j][k], node[i + 1][j][k]);
        if (j + 1 < ny) tube(node[i][j][k], node[i][j + 1][k]);
        if (k + 1 < nz) tube(node[i][j][k], node[i][j][k + 1]);
        if (i + 1 < nx && j + 1 < ny) diagonals.push_back(tube(node[i][j][k], node[i + 1][j + 1][k]));
        if (i + 1 < nx && k + 1 < nz) diagonals.push_back(tube(node[i][j][k], node[i + 1][j][k + 1]));
      }
  LoadCase vertical;
  vertical.name = "Vertical";
  for (const auto& [i, j] : {std::pair{0, 0}, {0, ny - 1}, {nx - 1, 0}, {nx - 1, ny - 1}}) {
    Support s;
    s.node = node[i][j][0];
    for (auto& d : s.dof) d = 0.0;
    vertical.supports.push_back(s);
  }
  vertical.self_weight = true;
  for (int i = 0; i < nx; ++i) vertical.loads.push_back(NodalForce{node[i][1][nz - 1], {0, 0, -2000}});
  // Copied to keep the same supports; the self-weight and the loads are then replaced.
  LoadCase lateral = vertical;
  lateral.name = "Latéral";
  lateral.self_weight = false;
  lateral.loads.clear();
  for (int i = 0; i < nx; ++i) lateral.loads.push_back(NodalForce{node[i][ny - 1][nz - 1], {0, 800, 0}});
  c.cases = {add_load_case(m, vertical), add_load_case(m, lateral)};
  m.sensors = {{"avant", node[0][1][nz - 1]},
               {"milieu", node[nx / 2][1][nz - 1]},
               {"arrière", node[nx - 1][1][nz - 1]},
               {"côté", node[nx / 2][ny - 1][1]}};
  // Takes the diagonals two by two in creation order, so no diagonal belongs to two
  // configurations: q = 0 takes indices 0 and 1, q = 11 takes 22 and 23. Each step along x adds 12
  // diagonals, so all 24 lie in the first two bays.
  for (int q = 0; q < 12; ++q) {
    Configuration config;
    config.name = "sans diagonales " + std::to_string(q + 1);
    config.deactivated = {diagonals[static_cast<std::size_t>(2 * q)],
                          diagonals[static_cast<std::size_t>(2 * q + 1)]};
    m.configurations.push_back(config);
  }
  return c;
}

void BM_Study4096(benchmark::State& state) {
  const Chassis c = make_chassis();
  const talvorn::FeMesh mesh = talvorn::build_fe_mesh(c.model);
  // The count outlives this function, so it is put back after the loop for whatever runs next.
  const std::size_t workers_before = talvorn::worker_count();
  if (state.range(0) > 0) talvorn::set_worker_count(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto results = talvorn::study_solve(c.model, mesh, c.cases, talvorn::no_progress());
    benchmark::DoNotOptimize(results);
  }
  talvorn::set_worker_count(workers_before);
  state.counters["segments"] = static_cast<double>(c.model.segments.size());
  state.counters["elements"] = static_cast<double>(mesh.elements.size());
}
// Argument: the worker count (0 = as the start-up set it: TALVORN_THREADS, else every processor).
BENCHMARK(BM_Study4096)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
