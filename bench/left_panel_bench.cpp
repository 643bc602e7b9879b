// One frame of the side pane on a bare Dear ImGui context with a grid frame of about four
// thousand segments: the Model tab with its groups closed and open (their rows go through the
// clipper), and the results view of a case where every element is stressed.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app_state.hpp"
#include "grid_frame.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"
#include "panels/left.hpp"
#include "panels/left_items.hpp"
#include "platform/settling.hpp"
#include "talvorn/core/mesh.hpp"

namespace {

using talvorn::app::AppState;

class Pane {
 public:
  Pane() {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0F / 60.0F;
    oskelde::set_fonts(ctx_, oskelde::install_fonts());
    oskelde::apply_theme(ctx_, oskelde::Settings{});
    // Three sections so that the segments fall into several groups.
    app.doc.model = talvorn::bench::make_grid_frame(12, 12, 8).model;
    const talvorn::Id s2 = add_section(
        app.doc.model, {"Tube 2", talvorn::RoundTube{60.3, 3.2}, std::nullopt, std::nullopt});
    for (auto& [id, segment] : app.doc.model.segments) {
      if (id % 3 == 0) segment.section = s2;
      if (id % 7 == 0) segment.section.reset();
    }
  }
  ~Pane() { ImGui::DestroyContext(ctx_); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  void frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(312, 1000));
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    talvorn::app::left_panel_ui(app.panel_scope());
    ImGui::End();
    ImGui::Render();
  }

  /// Opens every section group of the Model tab, one click a frame; returns their keys.
  std::vector<std::string> open_every_group() {
    frame();
    std::vector<std::string> groups;
    for (const auto& [key, rect] : talvorn::app::left_panel_items()) {
      if (key.starts_with("group:")) groups.push_back(key);
    }
    for (const std::string& key : groups) {
      frame();
      click(key);
    }
    return groups;
  }

  void click(const std::string& key) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = talvorn::app::left_panel_items().at(key).centre();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1000, -1000);
  }

  AppState app;

 private:
  ImGuiContext* ctx_ = nullptr;
};

void BM_LeftPanelModelTabClosedGroups(benchmark::State& state) {
  Pane pane;
  pane.frame();
  for (auto _ : state) pane.frame();
  state.counters["segments"] = static_cast<double>(pane.app.doc.model.segments.size());
}
BENCHMARK(BM_LeftPanelModelTabClosedGroups)->Unit(benchmark::kMicrosecond);

void BM_LeftPanelModelTabOpenGroups(benchmark::State& state) {
  Pane pane;
  const std::vector<std::string> groups = pane.open_every_group();
  for (auto _ : state) pane.frame();
  state.counters["segments"] = static_cast<double>(pane.app.doc.model.segments.size());
  state.counters["groups"] = static_cast<double>(groups.size());
}
BENCHMARK(BM_LeftPanelModelTabOpenGroups)->Unit(benchmark::kMicrosecond);

void BM_LeftPanelResultsView(benchmark::State& state) {
  Pane pane;
  AppState& app = pane.app;
  app.doc.mesh = talvorn::build_fe_mesh(app.doc.model);
  talvorn::StaticResults results;
  talvorn::CaseResult r;
  r.case_id = 1;
  r.elements.resize(app.doc.mesh->elements.size());
  for (std::size_t e = 0; e < r.elements.size(); ++e) {
    talvorn::ElementResult element;
    element.stations[1].sigma_vm = static_cast<double>(e % 97) + 1.0;
    element.stations[1].safety_factor = 355.0 / element.stations[1].sigma_vm;
    r.elements[e] = element;
  }
  for (talvorn::Id n = 1; n <= 40; ++n) r.reactions.push_back({n, {1.0, -2.0, 300.0, 0, 0, 0}});
  results.cases[1] = r;
  app.doc.results = results;
  app.doc.results_revision = app.doc.model.revision;
  app.viewport.view.active_case = 1;
  app.viewport.view.deformed = true;
  pane.frame();
  for (auto _ : state) pane.frame();
  state.counters["elements"] = static_cast<double>(app.doc.mesh->elements.size());
}
BENCHMARK(BM_LeftPanelResultsView)->Unit(benchmark::kMicrosecond);

// What the window adds to every frame to know when the interface has settled: the digest of the
// frame's draw lists and windows, here of the Model tab with every group open.
void BM_FrameDigestOfTheOpenGroups(benchmark::State& state) {
  Pane pane;
  pane.open_every_group();
  pane.frame();
  ImGuiContext& gui = *ImGui::GetCurrentContext();
  const ImDrawData* draw = ImGui::GetDrawData();
  for (auto _ : state) benchmark::DoNotOptimize(talvorn::app::frame_digest(gui, draw));
  state.counters["vertices"] = static_cast<double>(draw->TotalVtxCount);
}
BENCHMARK(BM_FrameDigestOfTheOpenGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
