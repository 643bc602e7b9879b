// Layout time of one frame of the configuration-study window holding 4096 lines (4096
// combinations, one case each, four sensors), on a bare interface context.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"
#include "panels/study.hpp"

namespace {

talvorn::StudyResults study_of_4096_lines() {
  talvorn::StudyResults study;
  study.sensors = {"A", "B", "C", "D"};
  study.cases = {"Poids propre"};
  study.base_mass = 120.0;
  for (std::uint32_t mask = 0; mask < 4096; ++mask) {
    talvorn::CombinationResult c;
    c.name = "Config " + std::to_string(mask);
    c.mask = mask;
    c.mass = 120.0 - 0.01 * mask;
    c.delta_mass = -0.01 * mask;
    talvorn::StudyCaseResult entry;
    entry.case_name = "Poids propre";
    entry.solved = true;
    entry.max_von_mises = 80.0 + mask % 50;
    entry.max_displacement = 1.5;
    entry.min_safety_factor = 0.5 + (mask % 40) * 0.1;
    for (const std::string& s : study.sensors) {
      talvorn::SensorReading r;
      r.name = s;
      r.displacement = 0.8;
      r.max_von_mises = 60.0;
      r.min_safety_factor = 2.5;
      r.no_element = mask % 7 == 0;
      entry.readings.push_back(r);
    }
    c.cases.push_back(entry);
    c.solved_count = 1;
    study.combinations.push_back(std::move(c));
  }
  return study;
}

void BM_StudyTableFrame4096(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1500, 950);
  io.DeltaTime = 1.0F / 60.0F;
  oskelde::set_fonts(ctx, oskelde::install_fonts());
  oskelde::apply_theme(ctx, oskelde::Settings{});
  const talvorn::StudyResults study = study_of_4096_lines();
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(1400, 800));
    ImGui::Begin("study");
    bool export_csv = false;
    talvorn::app::summary_table_window(study, export_csv);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_StudyTableFrame4096)->Unit(benchmark::kMicrosecond);

}  // namespace
