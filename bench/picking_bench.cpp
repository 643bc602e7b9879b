// Picking on the 30 × 30 × 10 grid frame (9,000 joints, 25,500 segments) seen by a camera framed
// on the whole model: one pick through the index (the goal is 2 ms at most), the plain search over
// the model for comparison, and the build of the index after a change of the model.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "grid_frame.hpp"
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

  Scene() {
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

}  // namespace
