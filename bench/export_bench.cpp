// Writers on a large frame: a grid of columns and beams with two load cases.
#include <benchmark/benchmark.h>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/io/iges_export.hpp"
#include "talvorn/io/nastran_export.hpp"
#include "talvorn/io/step_export.hpp"
#include "talvorn/io/vtk_export.hpp"

namespace {

using namespace talvorn;

// n × n columns of `levels` storeys, beams both ways at every level, 4 elements per segment.
Model grid_frame(int n, int levels) {
  Model m;
  m.settings.default_subdivisions = 4;
  const Id mat = add_material(m, default_materials()[1]);
  const Id sec = add_section(m, default_sections()[8]);
  std::vector<Id> ids;
  for (int k = 0; k <= levels; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) ids.push_back(add_node(m, {1000.0 * i, 1000.0 * j, 800.0 * k}));
  // Follows the order in which the nodes were added, level by level with i fastest. For n = 12,
  // at(1, 2, 3) is (3 * 12 + 2) * 12 + 1 = 457.
  auto at = [&](int i, int j, int k) { return ids[static_cast<std::size_t>((k * n + j) * n + i)]; };
  auto seg = [&](Id a, Id b) {
    const Id s = add_segment(m, a, b);
    m.segments.at(s).section = sec;
    m.segments.at(s).material = mat;
    m.segments.at(s).subdivisions = 4;
  };
  for (int k = 0; k <= levels; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // Columns rise from every level but the top one, while beams skip level 0, where the
        // supports are. With n = 12 and 6 levels this makes 864 columns and 1584 beams, 2448
        // segments in all, or 9792 elements at 4 per segment.
        if (k < levels) seg(at(i, j, k), at(i, j, k + 1));
        if (k > 0 && i + 1 < n) seg(at(i, j, k), at(i + 1, j, k));
        if (k > 0 && j + 1 < n) seg(at(i, j, k), at(i, j + 1, k));
      }
  LoadCase dead;
  dead.name = "Poids propre";
  dead.self_weight = true;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) dead.supports.push_back({at(i, j, 0), {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}});
  add_load_case(m, dead);
  // Starts as a copy of the first case to keep its supports at the column feet, so only the name,
  // the self-weight flag and the loads differ.
  LoadCase wind = dead;
  wind.self_weight = false;
  wind.name = "Vent";
  // One load per segment, so this case grows with the frame: 2448 loads for the model used here.
  for (const auto& [id, s] : m.segments) wind.loads.push_back(Distributed{id, {100, 0, -50}, LoadFrame::Global});
  add_load_case(m, wind);
  return m;
}

const Model& model() {
  static const Model m = grid_frame(12, 6);  // about 2500 segments, 10 000 elements
  return m;
}

void BM_WriteStep(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(io::write_step_wireframe(model(), "m.stp", "t"));
}
BENCHMARK(BM_WriteStep)->Unit(benchmark::kMillisecond);

void BM_WriteIges(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(io::write_iges(model(), "m.igs", "20261214.140530"));
}
BENCHMARK(BM_WriteIges)->Unit(benchmark::kMillisecond);

void BM_WriteNastran(benchmark::State& state) {
  // Meshed outside the loop, so that the time is the writer's alone.
  const FeMesh mesh = build_fe_mesh(model());
  for (auto _ : state) benchmark::DoNotOptimize(io::write_nastran(model(), mesh, "m"));
}
BENCHMARK(BM_WriteNastran)->Unit(benchmark::kMillisecond);

void BM_WriteVtu(benchmark::State& state) {
  const FeMesh mesh = build_fe_mesh(model());
  CaseResult r;
  // One entry per mesh node, in step with the mesh handed to the writer. The values vary in sign
  // and magnitude, and -1/3 has no finite decimal form.
  r.displacements.assign(mesh.nodes.size(), {0.125, -1.0 / 3.0, 2.5e-3, 1e-5, 0, -3e-6});
  ElementResult e;
  for (auto& s : e.stations) {
    s.n = 1234.5;
    s.my = -98765.4321;
    s.sigma_vm = 123.456;
    s.safety_factor = 2.875;
  }
  // Every element gets a copy of the same result, so the list matches the mesh in length without a
  // solve.
  r.elements.assign(mesh.elements.size(), e);
  for (auto _ : state) benchmark::DoNotOptimize(io::write_vtu(model(), mesh, r, "Vent"));
}
BENCHMARK(BM_WriteVtu)->Unit(benchmark::kMillisecond);

}  // namespace
