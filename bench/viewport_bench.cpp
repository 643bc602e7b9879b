// The viewport's share of a frame on the 30 × 30 × 10 grid frame (25,500 tube segments), CPU side,
// on a bare Dear ImGui context: an idle frame (nothing changed: the cached scene is reused and
// nothing is rebuilt) and a frame whose view change rebuilds the scene.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

#include "app_state.hpp"
#include "grid_frame.hpp"
#include "platform/fake_platform.hpp"

namespace {

using namespace talvorn;

struct ViewportBench {
  ImGuiContext* ctx = nullptr;
  std::unique_ptr<app::AppState> app;

  ViewportBench() {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "talvorn-bench";
    std::filesystem::create_directories(home);
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1500, 950);
    io.DeltaTime = 1.0F / 60.0F;
    app::CreationContext context;
    context.gui = ctx;
    context.platform = std::make_shared<app::FakePlatform>();
    context.args = {"talvorn"};
    context.environment.user_folders.local_app_data = home.string();
    context.environment.no_splash = true;
    app = app::AppState::create(context);
    app->doc.model = bench::make_grid_frame(30, 30, 10).model;
    app::zoom_to_fit(app->viewport.camera, app->doc.model);
    frame();
  }
  ~ViewportBench() {
    app.reset();
    ImGui::DestroyContext(ctx);
  }

  void frame() {
    ImGui::NewFrame();
    app::Frame f;
    app->update(ctx, f);
    ImGui::Render();
  }
};

ViewportBench& bench_state() {
  static ViewportBench state;
  return state;
}

void BM_ViewportIdleFrame(benchmark::State& state) {
  ViewportBench& b = bench_state();
  const std::uint64_t generation = b.app->viewport.scene_generation;
  for (auto _ : state) b.frame();
  state.counters["scenes_built"] =
      static_cast<double>(b.app->viewport.scene_generation - generation);
}
BENCHMARK(BM_ViewportIdleFrame)->Unit(benchmark::kMillisecond);

void BM_ViewportFrameRebuildingTheScene(benchmark::State& state) {
  ViewportBench& b = bench_state();
  for (auto _ : state) {
    b.app->viewport.view.ghost = !b.app->viewport.view.ghost;
    b.frame();
  }
}
BENCHMARK(BM_ViewportFrameRebuildingTheScene)->Unit(benchmark::kMillisecond);

}  // namespace
