// Cost of the interface's font atlas: a full build of the sizes the themes use at a few zooms,
// and a frame that asks for a size the atlas does not hold.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"

namespace {

struct BareContext {
  ImGuiContext* ctx = ImGui::CreateContext();
  BareContext() {
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1500, 950);
    ImGui::GetIO().DeltaTime = 1.0F / 60.0F;
  }
  ~BareContext() { ImGui::DestroyContext(ctx); }
  BareContext(const BareContext&) = delete;
  BareContext& operator=(const BareContext&) = delete;
};

void report(benchmark::State& state, ImGuiContext* ctx) {
  const oskelde::AtlasStats s = oskelde::atlas_stats(ctx);
  state.counters["atlas_w"] = s.width;
  state.counters["atlas_h"] = s.height;
  state.counters["sizes"] = s.fonts;
  state.counters["atlas_MiB"] = static_cast<double>(s.width) * s.height * 4 / (1024.0 * 1024.0);
}

// One full build of the atlas, as at start-up or on a zoom change, at a zoom of arg / 100 with
// the theme's text sizes and the library's own.
void BM_OskeldeAtlasBuild(benchmark::State& state) {
  const float zoom = static_cast<float>(state.range(0)) / 100.0F;
  BareContext bare;
  oskelde::Settings settings;
  settings.scale = zoom;
  oskelde::set_fonts(bare.ctx, oskelde::install_fonts());
  oskelde::apply_theme(bare.ctx, settings);
  for (auto _ : state) {
    oskelde::set_fonts(bare.ctx, oskelde::install_fonts());  // rebuilds at once, outside a frame
    benchmark::DoNotOptimize(bare.ctx->IO.Fonts->TexHeight);
  }
  report(state, bare.ctx);
  state.counters["build_ms"] = oskelde::atlas_stats(bare.ctx).seconds * 1000.0;
}
BENCHMARK(BM_OskeldeAtlasBuild)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

// A frame whose text asks for sizes the atlas lacks: drawn scaled, no rebuild in the frame.
void BM_OskeldeNewSizeFrame(benchmark::State& state) {
  BareContext bare;
  oskelde::set_fonts(bare.ctx, oskelde::install_fonts());
  oskelde::apply_theme(bare.ctx, oskelde::Settings{});
  float size = 30.0F;
  for (auto _ : state) {
    ImGui::NewFrame();
    size += 0.25F;
    benchmark::DoNotOptimize(oskelde::font(bare.ctx, oskelde::FontId{size, oskelde::FontFamily::Monospace}));
    ImGui::Render();
  }
  report(state, bare.ctx);
  state.counters["builds"] = oskelde::atlas_stats(bare.ctx).builds;
}
BENCHMARK(BM_OskeldeNewSizeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
