// The study windows in the running frame: a study of every combination of twelve configurations
// started from the Study tab, and tables that lay out only the rows in view.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "jobs/jobs.hpp"
#include "panels/left_items.hpp"
#include "panels/study.hpp"
#include "talvorn/core/section.hpp"
#include "../test_support.hpp"

namespace talvorn::app {
namespace {

/// Vertices of the frame drawn by `draw` in a window of the bare context.
int vertices_of(const std::function<void()>& draw) {
  int total = 0;
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ImGui::Begin("table", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
    total = ImGui::GetDrawData()->TotalVtxCount;
  }
  return total;
}

class StudyWindows : public testing::AppFixture {
 public:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    set_language_flag(1);
  }
};

TEST_F(StudyWindows, TablesLayOutOnlyTheRowsInView) {
  const auto readings_of = [](std::size_t count) {
    std::vector<SensorRow> rows;
    std::vector<std::vector<SensorReading>> readings(2);
    for (std::size_t i = 0; i < count; ++i) {
      rows.push_back({fmt::format("Capteur {}", i), std::to_string(i)});
      SensorReading r;
      r.displacement = 1.25;
      r.max_von_mises = 80.0;
      r.min_safety_factor = 1.5;
      readings[0].push_back(r);
      readings[1].push_back(r);
    }
    return std::pair{rows, readings};
  };
  const auto readings_vertices = [&](std::size_t count) {
    const auto [rows, readings] = readings_of(count);
    return vertices_of([&] {
      bool export_csv = false;
      sensor_readings_window(false, {"A", "B"}, rows, readings, export_csv);
    });
  };
  const auto study_of = [](std::size_t count) {
    StudyResults study;
    study.sensors = {"S"};
    study.cases = {"A"};
    for (std::size_t i = 0; i < count; ++i) {
      CombinationResult c;
      c.name = fmt::format("Config {}", i);
      StudyCaseResult entry;
      entry.case_name = "A";
      entry.solved = true;
      entry.min_safety_factor = 3.0;
      entry.readings.resize(1);
      c.cases.push_back(entry);
      c.solved_count = 1;
      study.combinations.push_back(c);
    }
    return study;
  };
  const auto summary_vertices = [&](std::size_t count) {
    const StudyResults study = study_of(count);
    return vertices_of([&] {
      bool export_csv = false;
      summary_table_window(study, export_csv);
    });
  };
  // A list fifty times longer than its scroll area draws about as much as one that fills it.
  const int readings_small = readings_vertices(40);
  const int readings_large = readings_vertices(20000);
  EXPECT_LT(readings_large, readings_small * 3 / 2) << readings_small << " / " << readings_large;
  const int summary_small = summary_vertices(40);
  const int summary_large = summary_vertices(4096);
  EXPECT_LT(summary_large, summary_small * 3 / 2) << summary_small << " / " << summary_large;
}

// In a window narrower than their columns (the readings window opens 400 points wide for one
// case), the tables keep each column as wide as its title and scroll sideways to show them.
TEST_F(StudyWindows, NarrowWindowsScrollTheirTablesInsteadOfCuttingColumns) {
  const std::vector<SensorRow> rows{{"Faîtage", "5"}, {"Poteau, mi-hauteur", "4"}};
  SensorReading r;
  r.displacement = 2.285;
  r.max_von_mises = 37.1;
  r.min_safety_factor = 9.57;
  const std::vector<std::vector<SensorReading>> readings{{r, r}, {r, r}};
  const std::vector<std::string> cases{"Poussée latérale", "Neige"};
  StudyResults study;
  study.sensors = {"Faîtage", "Poteau, mi-hauteur"};
  study.cases = {"Poussée latérale"};
  CombinationResult base;
  base.name = "Base";
  StudyCaseResult entry;
  entry.case_name = "Poussée latérale";
  entry.solved = true;
  entry.readings = {r, r};
  base.cases.push_back(entry);
  base.solved_count = 1;
  study.combinations.push_back(base);
  const struct {
    const char* table;
    std::function<void()> draw;
  } windows[] = {
      {"sensor_readings",
       [&] {
         bool export_csv = false;
         sensor_readings_window(false, cases, rows, readings, export_csv);
       }},
      {"study_table",
       [&] {
         bool export_csv = false;
         summary_table_window(study, export_csv);
       }},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.table);
    for (int frame = 0; frame < 3; ++frame) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 500));
      ImGui::Begin(w.table, nullptr, ImGuiWindowFlags_NoDecoration);
      w.draw();
      ImGui::End();
      ImGui::Render();
    }
    const ImGuiTable* table = nullptr;
    for (int i = 0; i < ctx->Tables.GetMapSize(); ++i) {
      const ImGuiTable* t = ctx->Tables.TryGetMapData(i);
      if (t != nullptr && t->InnerWindow != nullptr &&
          std::string(t->InnerWindow->Name).find(w.table) != std::string::npos) {
        table = t;
      }
    }
    ASSERT_NE(table, nullptr);
    // The titles alone ("Poussée latérale — σvm [MPa]", …) need more than the window.
    float widths = 0;
    for (int c = 0; c < table->ColumnsCount; ++c) widths += table->Columns[c].WidthGiven;
    EXPECT_GT(widths, 400.0F) << "the columns keep their widths";
    EXPECT_GT(table->InnerWindow->ScrollMax.x, 0.0F) << "and the table scrolls to them";
  }
}

/// The program's frame on the bare context, with the Study tab in a pane tall enough for twelve
/// configuration groups.
class StudyFromTheTab : public StudyWindows {
 public:
  void SetUp() override {
    StudyWindows::SetUp();
    ImGui::GetIO().DisplaySize = ImVec2(1500, 3000);
    app->windows.splash_open = false;
    app->viewport.view.main_tab = 3;
    build_braced_beam();
  }

  /// A beam fixed at both ends over twelve bays, each joint braced to the ground; configuration
  /// k takes brace k away, and a sensor watches the middle joint.
  void build_braced_beam() {
    Model& m = app->doc.model;
    m = Model{};
    const Id section = add_section(m, default_sections()[8]);
    const Id material = add_material(m, default_materials()[1]);
    std::vector<Id> joints;
    for (int i = 0; i <= 12; ++i) joints.push_back(add_node(m, {100.0 * i, 0, 0}));
    const auto beam = [&](Id p, Id q) {
      const Id s = add_segment(m, p, q);
      m.segments.at(s).section = section;
      m.segments.at(s).material = material;
      m.segments.at(s).subdivisions = 1;
      return s;
    };
    for (int i = 0; i < 12; ++i) beam(joints[i], joints[i + 1]);
    LoadCase lc;
    lc.name = "Charge";
    for (Id end : {joints.front(), joints.back()}) {
      lc.supports.push_back(Support{end, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}});
    }
    for (int k = 0; k < 12; ++k) {
      const Id ground = add_node(m, {100.0 * (k % 11 + 1), 0, -400.0 - 10.0 * k});
      lc.supports.push_back(Support{ground, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}});
      const Id brace = beam(joints[static_cast<std::size_t>(k % 11 + 1)], ground);
      m.configurations.push_back(Configuration{fmt::format("Sans {}", k + 1), {brace}});
    }
    lc.loads.push_back(NodalForce{joints[6], {0, 0, -2000}});
    add_load_case(m, lc);
    m.sensors = {Sensor{"Milieu", joints[6]}};
  }

  void frame() {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
  }

  void click(const std::string& key) {
    frame();
    ASSERT_TRUE(left_panel_items().contains(key)) << key;
    testing::click_at(left_panel_items().at(key).centre(), [this] { frame(); });
    ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
  }

  static bool shown(const char* title) {
    const ImGuiWindow* window = ImGui::FindWindowByName(title);
    return window != nullptr && window->WasActive;
  }
};

TEST_F(StudyFromTheTab, EveryCombinationIsSolvedAndItsWindowsOpen) {
  click("study:solve");
  ASSERT_TRUE(job_running(app->jobs));
  ASSERT_TRUE(run_jobs(std::chrono::seconds{300}));
  ASSERT_TRUE(app->doc.study_results);
  const StudyResults& study = *app->doc.study_results;
  ASSERT_EQ(study.combinations.size(), 4096U);
  EXPECT_TRUE(app->windows.study_summary_open) << "the summary opens when the study ends";
  for (std::size_t i = 0; i < study.combinations.size(); ++i) {
    ASSERT_EQ(study.combinations[i].mask, i) << "rows in combination order";
  }
  // Removing braces makes the structure lighter and the middle joint move more.
  const CombinationResult& all_removed = study.combinations.back();
  EXPECT_LT(all_removed.delta_mass, 0.0);
  ASSERT_EQ(all_removed.cases.size(), 1U);
  ASSERT_TRUE(all_removed.cases[0].solved);
  EXPECT_GT(all_removed.cases[0].readings[0].displacement,
            study.combinations.front().cases[0].readings[0].displacement);

  frame();
  frame();
  EXPECT_TRUE(shown("Configuration study###talvorn_study"));
  click("study:tradeoff");
  EXPECT_TRUE(app->windows.tradeoff_open);
  frame();
  EXPECT_TRUE(shown("Mass / sensor trade-off###talvorn_tradeoff"));
  EXPECT_TRUE(app->windows.tradeoff_open) << "kept open: the study has a sensor and combinations";

  // The readings need a static solve; back in the preparation view, the tab opens them. The
  // study windows are closed first: they lie over the pane.
  app->windows.tradeoff_open = false;
  app->windows.study_summary_open = false;
  click("study:readings");
  EXPECT_FALSE(app->windows.sensor_readings_open) << "no static results yet";
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.results);
  app->viewport.view.deformed = false;
  app->viewport.view.color_mode = ColorMode::Uniform;
  click("study:readings");
  EXPECT_TRUE(app->windows.sensor_readings_open);
  frame();
  EXPECT_TRUE(shown("Sensor readings###talvorn_sensors"));
}

}  // namespace
}  // namespace talvorn::app
