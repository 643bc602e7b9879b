/*
 * Checks the mass-against-deviation chart from its numbers up to its drawing. One helper builds
 * small studies with known readings, and the first tests feed them to the function that turns a
 * study into points, limit and counts. The next tests take the pure helpers one at a time: hover
 * texts, ticks, range fitting and hit testing. The last two draw real frames in an ImGui context,
 * because hovering and vertex counts only exist once windows have been laid out.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "panels/scatter_chart.hpp"
#include "panels/study.hpp"
#include "../test_support.hpp"

namespace talvorn::app {
namespace {

/// A study of one case and one sensor whose combinations read the given displacements; the
/// first is the complete structure. A negative value stands for a case that did not solve.
StudyResults study_reading(const std::vector<double>& values) {
  StudyResults study;
  study.sensors = {"S"};
  study.cases = {"Cas"};
  study.case_entries = {0};
  study.base_mass = 40.0;
  // Combination i removes i kg, so its point is expected at x = i, and combination 0 is the base
  // at x = 0.
  for (std::size_t i = 0; i < values.size(); ++i) {
    CombinationResult c;
    c.name = "C" + std::to_string(i);
    c.mask = static_cast<std::uint32_t>(i);
    c.delta_mass = -static_cast<double>(i);
    StudyCaseResult entry;
    entry.solved = values[i] >= 0;
    SensorReading r;
    r.displacement = values[i];
    // Twice the displacement gives both quantities the same relative change: 100 → 110 is +10 %,
    // and so is 200 → 220.
    r.max_von_mises = 2 * values[i];
    // An unsolved case is still pushed, but with no readings, so readings[0] may only be touched
    // on a solved one.
    if (entry.solved) entry.readings.push_back(r);
    c.cases.push_back(entry);
    study.combinations.push_back(c);
  }
  return study;
}

TEST(Tradeoff, FrameLimitOffFrameCountAndExtreme) {
  const struct {
    std::vector<double> values;  // base first, 100 → y = 0
    double limit;
    std::size_t off_frame;
    double extreme;
    std::size_t without;
  } cases[] = {
      {{100}, 5.0, 0, 0.0, 0},
      {{100, 101, 102, 140, 200}, 5.0, 2, 100.0, 0},
      {{100, 101, 140, 200}, 100.0, 0, 100.0, 0},
      {{100, 101, 102, 200}, 5.0, 1, 100.0, 0},
      {{100, 99, -1, 98}, 5.0, 0, -2.0, 1},
  };
  // The readings turn into percentages of the first one: 100, 101, 102, 140, 200 give 0, 1, 2, 40,
  // 100, of which 40 and 100 exceed the limit of 5, hence two points off the frame. The extreme
  // keeps its sign: 100, 99, unsolved, 98 gives -2 and one combination without a result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.size());
    const TradeoffData data = tradeoff_data(study_reading(c.values), 0, 0, 0);
    ASSERT_TRUE(data.reference);
    EXPECT_DOUBLE_EQ(data.limit, c.limit);
    EXPECT_EQ(data.off_frame, c.off_frame);
    EXPECT_NEAR(data.extreme, c.extreme, 1e-9);
    EXPECT_EQ(data.without_result, c.without);
    EXPECT_TRUE(data.points.front().base);
    EXPECT_EQ(data.points.front().x, 0.0);
    EXPECT_EQ(data.points.front().y, 0.0);
  }
}

TEST(Tradeoff, QuantityAndMissingReference) {
  StudyResults study = study_reading({100, 110});
  EXPECT_NEAR(tradeoff_data(study, 0, 0, 1).points[1].y, 10.0, 1e-9);
  EXPECT_NEAR(tradeoff_data(study, 0, 0, 0).points[1].x, 1.0, 1e-12);
  // A base reading of zero leaves nothing to divide by, so it counts as no reference, just like an
  // unsolved base.
  EXPECT_FALSE(tradeoff_data(study_reading({0, 110}), 0, 0, 0).reference);
  EXPECT_FALSE(tradeoff_data(study_reading({-1, 110}), 0, 0, 0).reference);
  // This spoils the shared study for good, so it has to follow the checks that still need its
  // reference.
  study.combinations[0].cases[0].readings[0].no_element = true;
  EXPECT_FALSE(tradeoff_data(study, 0, 0, 0).reference);
}

TEST(Tradeoff, HoverTexts) {
  testing::ScopedFlags flags;
  set_language_flag(1);
  const std::string name = "A + B";
  // x is the mass removed, so the text flips its sign: 2 kg out of 40 kg reads -2.00 kg and -5.0
  // %.
  EXPECT_EQ(tradeoff_hover_text(&name, 2.0, 3.0, 40.0), "A + B\nmass -2.00 kg (-5.0 %)\nsensor +3.0 %");
  // Without a name the raw coordinates are shown and x keeps its sign.
  EXPECT_EQ(tradeoff_hover_text(nullptr, 1.5, -0.25, 40.0), "+1.50 kg / -0.2 %");
  // A base mass of zero must give +0.0 %, not a division by zero, and the flipped zero must not
  // print as -0.00.
  EXPECT_EQ(tradeoff_hover_text(&name, 0.0, 0.0, 0.0), "A + B\nmass +0.00 kg (+0.0 %)\nsensor +0.0 %");
}

TEST(ScatterChart, TicksAreRoundAndInsideTheRange) {
  const struct {
    ScatterRange range;
    std::vector<double> ticks;
  } cases[] = {{{-5.5, 5.5}, {-5, 0, 5}},
               {{0.0, 1.0}, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1.0}},
               {{3.0, 3.0}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.min);
    // About five ticks are asked for and the step is rounded: a span of 11 gets steps of 5, a span
    // of 1 steps of 0.2. A range without width gets none.
    const std::vector<double> ticks = scatter_ticks(c.range, 5);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9);
  }
  // A single value is widened by 1 on each side; otherwise the margin is a tenth of the span, so 0
  // to 10 becomes -1 to 11.
  EXPECT_EQ(fitted_range({2.0}), (ScatterRange{1.0, 3.0}));
  EXPECT_EQ(fitted_range({0.0, 10.0}), (ScatterRange{-1.0, 11.0}));
}

TEST(ScatterChart, HitTakesTheNearestPointWithinItsRadius) {
  const std::vector<ScatterPoint> points = {{"a", 0, 0, {}, 4, false}, {"b", 1, 0, {}, 6, false}};
  // Plot 100 × 100 pixels at (0, 0) over x ∈ [0, 1], y ∈ [-1, 1]: a at (0, 50), b at (100, 50).
  const auto hit = [&](float x, float y) {
    return scatter_hit(points, {0, 1}, {-1, 1}, 0, 0, 100, 100, x, y);
  };
  EXPECT_EQ(hit(2, 50), std::optional<std::size_t>(0));
  // The pointer is 8 px from b, whose radius is 6, so the reach goes a little past the drawn disc.
  // The same 8 px below a, of radius 4, is a miss.
  EXPECT_EQ(hit(92, 50), std::optional<std::size_t>(1));
  EXPECT_EQ(hit(50, 50), std::nullopt);
  EXPECT_EQ(hit(0, 58), std::nullopt);
}

class TradeoffWindow : public testing::AppFixture {};

TEST_F(TradeoffWindow, DrawsOnABareContextAndReportsTheHoveredPoint) {
  create();
  reset_scatter_views();
  ScatterChart chart;
  chart.id = "c";
  chart.points = {{"only", 0, 0, {255, 200, 60, 255}, 6, true}};
  std::string hovered;
  chart.hover_text = [&](const std::string* name, double, double) {
    hovered = name ? *name : "-";
    return hovered;
  };
  std::optional<std::size_t> hit;
  const StudyResults study = study_reading({100, 90, 120});
  // ImGui finds the window under the mouse from what earlier frames laid out, so the first frame
  // cannot be relied on; only the last result is checked.
  for (int frame = 0; frame < 3; ++frame) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    // The corner is known only after Begin, so the mouse is placed in mid-frame. Horizontally it
    // lands 44 + 280 / 2 = 184 px to the right of it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The single point sits in the middle of the plot area (44 px left margin, a line and 4 px at the top).
    ImGui::GetIO().MousePos = ImVec2(at.x + 44 + (330 - 50) / 2.0F,
                                     at.y + ImGui::GetTextLineHeight() + 4 + (200 - 3 * ImGui::GetTextLineHeight() - 12) / 2);
    hit = scatter_chart(chart);
    bool export_html = false;
    std::uint8_t metric = 0;
    tradeoff_window(metric, export_html, study);
    ImGui::End();
    ImGui::Render();
  }
  EXPECT_EQ(hit, std::optional<std::size_t>(0));
  EXPECT_EQ(hovered, "only");
}

TEST_F(TradeoffWindow, ThousandsOfPointsStayWithinWhatADrawListIndexes) {
  create();
  reset_scatter_views();
  // 4096 points on distinct pixels of the plot, as a study of twelve configurations can give.
  ScatterChart chart;
  for (int i = 0; i < 4096; ++i) {
    chart.points.push_back({"p", static_cast<double>(i % 64), static_cast<double>(i / 64),
                            {90, 200, 110, 255}, 4, false});
  }
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("charts", nullptr, ImGuiWindowFlags_NoDecoration);
    // Both charts go into the same window. At 16 vertices a point, 4096 points alone would already
    // make 65536.
    for (const char* id : {"a", "b"}) {
      chart.id = id;
      (void)scatter_chart(chart);
      ImGui::SameLine();
    }
    ImGui::End();
    // The frame is ended before rendering so that the counts are read first; Render asserts on a
    // list too long for 16-bit indices, and the check after the loop stops the test before that.
    ImGui::EndFrame();
    // The context's renderer cannot offset vertices: every draw list must stay below 2^16.
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if (!window->WasActive && !window->Active) continue;
      EXPECT_LT(window->DrawList->VtxBuffer.Size, 1 << 16) << window->Name;
    }
    ASSERT_FALSE(HasFailure());
    ImGui::Render();
  }
}

}  // namespace
}  // namespace talvorn::app
