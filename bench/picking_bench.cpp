// Picking on the 30 × 30 × 10 grid frame (9,000 joints, 25,500 segments) seen by a camera framed
// on the whole model: one pick through the index (the goal is 2 ms at most), the plain search over
// the model for comparison, and the build of the index after a change of the model. The same for
// the result tooltip's pick on the deformed shape (25,500 elements), which runs every frame the
// pointer rests over the view: through its index and by the plain search over the mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "grid_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "viewport/camera.hpp"
#include "viewport/picking.hpp"
#include "viewport/view_state.hpp"

namespace {

using namespace talvorn;

constexpr double k_width = 1200.0;
constexpr double k_height = 800.0;

struct Scene {
  bench::GridFrame grid = bench::make_grid_frame(30, 30, 10);
  app::OrbitCamera camera;
  app::ViewState view;
  std::vector<app::PickRay> rays;

  FeMesh mesh = build_fe_mesh(grid.model);
  // A smooth sway of the frame (about 1 mm at most), drawn at about the tooltip's automatic scale
  // (the largest displacement shown as a tenth of the model size).
  CaseResult result;
  double scale = 0.0;

  Scene() {
    result.displacements.resize(mesh.nodes.size());
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
      const Vec3& p = mesh.nodes[n];
      result.displacements[n] = {std::sin(p[2] / 3000.0), 0.5 * std::sin(p[2] / 2000.0), 0.0,
                                 0.0, 0.0, 0.0};
    }
    result.elements.assign(mesh.elements.size(), ElementResult{});
    scale = 0.1 * std::hypot(29 * 500.0, 29 * 500.0, 9 * 500.0);
    app::zoom_to_fit(camera, grid.model);
    view.hidden_segments = {10, 500, 2000};
    // A 16 × 16 raster of pointer positions over the view.
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i)
        rays.push_back(app::screen_ray(camera, -0.95 + 1.9 * i / 15.0, -0.95 + 1.9 * j / 15.0,
                                       k_width / k_height));
  }
};

const Scene& scene() {
  static const auto s = std::make_unique<Scene>();
  return *s;
}

void BM_PickGridIndexed(benchmark::State& state) {
  const Scene& s = scene();
  const app::PickIndex index(s.grid.model);
  std::size_t n = 0;
  for (auto _ : state) {
    const app::PickTarget t =
        index.pick_target(s.view, s.rays[n++ % s.rays.size()], s.camera.fov, k_height);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_PickGridIndexed)->Unit(benchmark::kMicrosecond);

void BM_PickGridPlain(benchmark::State& state) {
  const Scene& s = scene();
  std::size_t n = 0;
  for (auto _ : state) {
    const app::PickTarget t = app::pick_target(s.grid.model, s.view, s.rays[n++ % s.rays.size()],
                                               s.camera.fov, k_height);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_PickGridPlain)->Unit(benchmark::kMicrosecond);

void BM_PickIndexBuildGrid(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    const app::PickIndex index(s.grid.model);
    benchmark::DoNotOptimize(&index);
  }
}
BENCHMARK(BM_PickIndexBuildGrid)->Unit(benchmark::kMillisecond);

void BM_PickGridDeformedIndexed(benchmark::State& state) {
  const Scene& s = scene();
  const app::DeformedPickIndex index(s.mesh, s.result, s.scale);
  std::size_t n = 0;
  for (auto _ : state) {
    const auto hit =
        index.pick(s.view.hidden_segments, s.rays[n++ % s.rays.size()], s.camera.fov, k_height);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_PickGridDeformedIndexed)->Unit(benchmark::kMicrosecond);

void BM_PickGridDeformedPlain(benchmark::State& state) {
  const Scene& s = scene();
  std::size_t n = 0;
  for (auto _ : state) {
    const auto hit = app::pick_deformed_element(s.mesh, s.result, s.view.hidden_segments,
                                                s.rays[n++ % s.rays.size()], s.scale,
                                                s.camera.fov, k_height);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_PickGridDeformedPlain)->Unit(benchmark::kMicrosecond);

void BM_DeformedPickIndexBuildGrid(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    const app::DeformedPickIndex index(s.mesh, s.result, s.scale);
    benchmark::DoNotOptimize(&index);
  }
}
BENCHMARK(BM_DeformedPickIndexBuildGrid)->Unit(benchmark::kMillisecond);

}  // namespace
