// How the side pane's rows and the trade-off window lay out: items of one row as tall as each
// other, numeric fields of one editor in one column, a window as large as what it shows.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "left_panel_fixture.hpp"
#include "panels/left_items.hpp"
#include "panels/study.hpp"

namespace talvorn::app::testing {
namespace {

using PaneLayout = LeftPanelFixture;

TEST_F(PaneLayout, GroupHeaderButtonsAreAsTallAsTheRow) {
  const Id tube = add_section(app->doc.model,
                              Section{"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const std::vector<Id> ids = add_chain(3, tube);
  const std::string key = std::to_string(tube);
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "every segment hidden" : "shown");
    app->viewport.view.hidden_segments.clear();
    if (hidden) app->viewport.view.hidden_segments.insert(ids.begin(), ids.end());
    frame();
    frame();
    const ItemRect arrow = left_panel_items().at("arrow:" + key);
    const ItemRect eye = left_panel_items().at("eye:" + key);
    EXPECT_FLOAT_EQ(eye.max.y - eye.min.y, arrow.max.y - arrow.min.y);
    EXPECT_FLOAT_EQ(eye.min.y, arrow.min.y);
    EXPECT_GE(eye.min.x, arrow.max.x) << "the eye follows the arrow";
  }
}

// The numeric rows of one editor have labels of different lengths; their fields still start at
// one edge and end at another.
TEST_F(PaneLayout, NumericFieldsOfAnEditorFormOneColumn) {
  app->viewport.view.main_tab = 1;
  const Id tube = add_section(
      app->doc.model, Section{"Rect", RectTube{80.0, 40.0, 3.0}, std::nullopt, std::nullopt});
  const Id steel = add_material(app->doc.model, Material{"S355", 210000.0, 0.3, 7.85e-9, 355.0});
  struct Editor {
    std::uint8_t page;
    std::string header;
    std::vector<std::string> fields;
  };
  const std::vector<Editor> editors{
      {0, fmt::format("section:header:{}", tube),
       {fmt::format("section:field:{}:0", tube), fmt::format("section:field:{}:1", tube),
        fmt::format("section:field:{}:2", tube)}},
      {1, fmt::format("material:header:{}", steel),
       {fmt::format("material:field:{}:e", steel), fmt::format("material:field:{}:nu", steel),
        fmt::format("material:field:{}:fy", steel),
        fmt::format("material:field:{}:density", steel)}},
  };
  for (const std::uint8_t lang : {std::uint8_t{0}, std::uint8_t{1}}) {
    set_language_flag(lang);
    for (const Editor& editor : editors) {
      SCOPED_TRACE(editor.header + (lang == 0 ? " fr" : " en"));
      app->viewport.view.library_page = editor.page;
      frame();
      if (!has(editor.fields.front())) click(editor.header);
      frame();
      frame();
      ASSERT_TRUE(has(editor.fields.front()));
      const ItemRect first = left_panel_items().at(editor.fields.front());
      for (const std::string& key : editor.fields) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(has(key));
        const ItemRect field = left_panel_items().at(key);
        EXPECT_FLOAT_EQ(field.min.x, first.min.x);
        EXPECT_FLOAT_EQ(field.max.x, first.max.x);
        EXPECT_GT(field.max.x - field.min.x, 60.0F) << "room left to read the value";
      }
    }
  }
}

// Study tab: the sensor tool's toggle and the Readings button share one line and one middle.
TEST_F(PaneLayout, SensorToolSitsOnTheLineOfTheReadingsButton) {
  app->viewport.view.main_tab = 3;
  add_chain(2, std::nullopt);
  app->doc.model.sensors = {Sensor{"Faîtage", 2}};
  for (const bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "tool armed" : "tool off");
    app->viewport.view.tool = armed ? Tool{tool::Sensor{}} : Tool{tool::Select{}};
    frame();
    frame();
    const ItemRect toggle = left_panel_items().at("study:sensor_tool");
    const ItemRect readings = left_panel_items().at("study:readings");
    EXPECT_NEAR(toggle.centre().y, readings.centre().y, 0.5F);
    EXPECT_LT(toggle.max.x, readings.min.x);
  }
}

/// A study of `cases` cases and `sensors` sensors over four combinations.
StudyResults study_of(std::size_t cases, std::size_t sensors) {
  StudyResults study;
  for (std::size_t i = 0; i < cases; ++i) study.cases.push_back(fmt::format("Cas {}", i + 1));
  for (std::size_t j = 0; j < sensors; ++j) study.sensors.push_back(fmt::format("C{}", j + 1));
  study.base_mass = 40.0;
  for (std::uint32_t mask = 0; mask < 4; ++mask) {
    CombinationResult c;
    c.name = fmt::format("M{}", mask);
    c.mask = mask;
    c.delta_mass = -1.5 * mask;
    for (std::size_t i = 0; i < cases; ++i) {
      StudyCaseResult entry;
      entry.solved = true;
      for (std::size_t j = 0; j < sensors; ++j) {
        SensorReading r;
        r.displacement = 10.0 + mask + j;
        r.max_von_mises = 100.0 - 3.0 * mask;
        entry.readings.push_back(r);
      }
      c.cases.push_back(entry);
    }
    study.combinations.push_back(c);
  }
  return study;
}

class TradeoffLayout : public AppFixture {};

// The window opens at most as large as its default and no larger than its content: a study of
// few charts gets a small window, one of many the default size with the charts scrolling.
TEST_F(TradeoffLayout, WindowFitsItsCharts) {
  create();
  const struct {
    std::size_t cases, sensors;
  } studies[] = {{1, 1}, {1, 2}, {2, 3}, {6, 4}};
  const ImVec2 largest(std::min(0.8F * 1280.0F, 1180.0F), std::min(0.8F * 800.0F, 760.0F));
  for (const auto& s : studies) {
    SCOPED_TRACE(fmt::format("{} case(s), {} sensor(s)", s.cases, s.sensors));
    const StudyResults study = study_of(s.cases, s.sensors);
    const std::string title = fmt::format("tradeoff {} {}", s.cases, s.sensors);
    ImGuiWindow* window = nullptr;
    for (int f = 0; f < 5; ++f) {
      ImGui::NewFrame();
      ImGui::SetNextWindowSize(largest, ImGuiCond_FirstUseEver);
      ImGui::Begin(title.c_str());
      std::uint8_t metric = 0;
      bool export_html = false;
      tradeoff_window(metric, export_html, study);
      window = ImGui::GetCurrentWindow();
      ImGui::End();
      ImGui::Render();
    }
    ASSERT_NE(window, nullptr);
    const ImGuiWindow* charts = nullptr;
    for (const ImGuiWindow* w : ctx->Windows) {
      if (w->ParentWindow == window && std::string(w->Name).find("tradeoff_scroll") !=
                                           std::string::npos) {
        charts = w;
      }
    }
    ASSERT_NE(charts, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_LE(window->Size.x, largest.x);
    EXPECT_LE(window->Size.y, largest.y);
    // Nothing cut off, nothing to scroll in the window itself.
    EXPECT_EQ(window->ScrollMax.y, 0.0F);
    EXPECT_EQ(window->ScrollMax.x, 0.0F);
    EXPECT_EQ(charts->ScrollMax.x, 0.0F);
    // The charts of one case stand side by side as far as the default width allows.
    const float room = largest.x - 2 * style.WindowPadding.x - style.ScrollbarSize;
    const auto fits = static_cast<std::size_t>((room + style.ItemSpacing.x) /
                                               (340.0F + style.ItemSpacing.x));
    const std::size_t per_row = std::min(s.sensors, fits);
    EXPECT_GE(window->Size.x, static_cast<float>(per_row) * 340.0F + 2 * style.WindowPadding.x);
    // No room left over below the content, unless the default height caps the window.
    const float needed =
        window->TitleBarHeight() + window->ContentSize.y + 2 * style.WindowPadding.y;
    EXPECT_NEAR(window->Size.y, std::min(needed, largest.y), 2.0F);
    if (charts->ScrollMax.y == 0.0F) {
      EXPECT_NEAR(charts->Size.y, charts->ContentSize.y, 2.0F) << "the charts' area fits them";
    } else {
      EXPECT_LE(charts->Size.y, 620.0F);
    }
  }
}

}  // namespace
}  // namespace talvorn::app::testing
