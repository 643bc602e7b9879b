// Layout time of one frame of the study windows on a bare interface context: the
// configuration-study table holding 4096 lines (4096 combinations, one case each, four sensors),
// the sensor readings of 2000 sensors in three cases, and the trade-off charts of 4096
// combinations for four sensors.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"
#include "panels/study.hpp"

namespace {

// Measures the CPU cost of laying out three study windows from made-up results, with no solver and
// no graphics device. Each benchmark prepares its data before the loop and passes run_frames a
// closure that draws one window; run_frames owns the interface context and times whole frames
// around that closure. The table and the trade-off charts share the results made here, and the
// chart benchmark then changes the readings to spread its points. Values come from the mask by
// arithmetic and remainders, so each run lays out the same content.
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

/// Frames of `draw` in a 1400 × 800 window of a fresh context with the library's fonts and theme.
template <class Draw>
void run_frames(benchmark::State& state, Draw draw) {
  // Each call makes its own context and destroys it after the loop, so no window state passes from
  // one benchmark to another.
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  // No layout file is read or written, so an earlier run cannot change the window's state.
  io.IniFilename = nullptr;
  // No platform backend fills in the display size and the time step, so they are set by hand
  // before the first NewFrame.
  io.DisplaySize = ImVec2(1500, 950);
  io.DeltaTime = 1.0F / 60.0F;
  oskelde::set_fonts(ctx, oskelde::install_fonts());
  oskelde::apply_theme(ctx, oskelde::Settings{});
  for (auto _ : state) {
    ImGui::NewFrame();
    // Applies to the next Begin only, so it has to come before it in each frame.
    ImGui::SetNextWindowSize(ImVec2(1400, 800));
    ImGui::Begin("study");
    draw();
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  ImGui::DestroyContext(ctx);
}

void BM_StudyTableFrame4096(benchmark::State& state) {
  const talvorn::StudyResults study = study_of_4096_lines();
  run_frames(state, [&] {
    bool export_csv = false;
    talvorn::app::summary_table_window(study, export_csv);
  });
}
BENCHMARK(BM_StudyTableFrame4096)->Unit(benchmark::kMicrosecond);

void BM_SensorReadingsFrame2000(benchmark::State& state) {
  const std::vector<std::string> cases = {"Poids propre", "Vent", "Neige"};
  std::vector<talvorn::app::SensorRow> sensors;
  // Indexed by case, then by sensor: each column receives its 2000 readings in the order of
  // `sensors`, which keeps the rows aligned.
  std::vector<std::vector<talvorn::SensorReading>> readings(cases.size());
  for (int i = 0; i < 2000; ++i) {
    sensors.push_back({"Capteur " + std::to_string(i), std::to_string(i + 1)});
    for (auto& column : readings) {
      talvorn::SensorReading r;
      r.displacement = 0.01 * i;
      r.max_von_mises = 50.0 + i % 90;
      r.min_safety_factor = 0.5 + (i % 40) * 0.1;
      // True for i = 0, 11, 22 and so on, so rows without an element are mixed with ordinary ones.
      r.no_element = i % 11 == 0;
      column.push_back(r);
    }
  }
  run_frames(state, [&] {
    bool export_csv = false;
    talvorn::app::sensor_readings_window(false, cases, sensors, readings, export_csv);
  });
}
BENCHMARK(BM_SensorReadingsFrame2000)->Unit(benchmark::kMicrosecond);

void BM_TradeoffFrame4096(benchmark::State& state) {
  talvorn::StudyResults study = study_of_4096_lines();
  study.case_entries = {0};
  for (talvorn::CombinationResult& c : study.combinations) {
    for (std::size_t s = 0; s < c.cases[0].readings.size(); ++s) {
      // The shared data has 0.8 everywhere, which would put all points at one displacement. Here
      // mask 4095 gives 1.2095 for the first sensor and 2.438 for the fourth.
      c.cases[0].readings[s].displacement = 0.8 + 0.0001 * c.mask * static_cast<double>(s + 1);
      // Clears the mark set on each seventh mask, so that all combinations have a reading.
      c.cases[0].readings[s].no_element = false;
    }
  }
  // Declared outside the closure, so the value lasts from frame to frame, while the export flag
  // starts at false each time.
  std::uint8_t quantity = 0;
  run_frames(state, [&] {
    bool export_html = false;
    talvorn::app::tradeoff_window(quantity, export_html, study);
  });
}
BENCHMARK(BM_TradeoffFrame4096)->Unit(benchmark::kMicrosecond);

}  // namespace
