// The result tooltip of the `Select` tool over a hand-made static result.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "talvorn/core/model.hpp"
#include "support/units.hpp"
#include "capture/view_capture.hpp"
#include "viewport/result_tooltip.hpp"
#include "viewport_driver.hpp"

namespace talvorn::app {
namespace {

class ResultTooltips : public testing::ViewportDriver {
 protected:
  void SetUp() override {
    ViewportDriver::SetUp();
    LoadCase lc;
    lc.name = "Cas 1";
    lc.deactivated = {s1};
    case_id = add_load_case(app->doc.model, lc);
    const FeMesh& mesh = refresh_mesh(app->doc);
    CaseResult r;
    r.case_id = case_id;
    r.displacements.assign(mesh.nodes.size(), {0.0, 0.0, -2.0, 0.0, 0.0, 0.0});
    r.max_displacement = 2.0;
    r.elements.resize(mesh.elements.size());
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
      if (mesh.elements[e].segment == s1) continue;  // not active in the case
      ElementResult er;
      for (std::size_t i = 0; i < 5; ++i) {
        er.stations[i].x = 62.5 * static_cast<double>(i);
        er.stations[i].sigma_vm = 100.0 * static_cast<double>(e) + 10.0 * static_cast<double>(i);
        er.stations[i].safety_factor = 1.25;
      }
      r.elements[e] = er;
    }
    StaticResults results;
    results.cases[case_id] = r;
    app->doc.results = results;
    app->doc.results_revision = app->doc.model.revision;
    app->viewport.view.active_case = case_id;
  }

  std::optional<ResultTooltip> at(ImVec2 p) const {
    return result_tooltip(app->viewport_scope(), app->viewport.viewport_rect,
                          ScreenPoint{p.x, p.y});
  }

  Id case_id = 0;
};

TEST_F(ResultTooltips, ReadsTheElementAndStationUnderThePointer) {
  // s3 is cut in four: at 0.375 the pointer is halfway along its second element.
  const std::optional<ResultTooltip> tip = at(segment_screen(s3, 0.375));
  ASSERT_TRUE(tip);
  const std::size_t e = app->doc.mesh->segment_elements.at(s3)[1];
  const std::string expected =
      "Segment " + std::to_string(s3) + "\n|u| = " + format_length_with_unit(2.0, 3) + "  (" +
      format_length_signed(0.0, 3) + ", " + format_length_signed(0.0, 3) + ", " +
      format_length_signed(-2.0, 3) + ")\nσvm = " + std::to_string(100 * e + 20) +
      ".0 MPa\nSF = 1.25";
  EXPECT_EQ(tip->text, expected);
  EXPECT_NEAR(tip->marker[2], 375.0, 10.0);

  // The deformed shape is picked where it is drawn: 2 mm down times the automatic factor.
  app->viewport.view.deformed = true;
  app->viewport.view.deformation_scale = 50.0;
  const std::optional<ResultTooltip> moved = at(screen({1000, 0, 375 - 100}));
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->marker[2], 275.0, 10.0);
  const std::string head = "Segment " + std::to_string(s3) + "\n";
  EXPECT_EQ(moved->text.substr(0, head.size()), head);
}

TEST_F(ResultTooltips, SaysWhenTheSegmentIsDeactivatedInTheCase) {
  const std::optional<ResultTooltip> tip = at(segment_screen(s1, 0.5));
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "Segment " + std::to_string(s1) + " — deactivated in this case");
  // On the deformed shape its elements are skipped, so the segment itself answers the same.
  app->viewport.view.deformed = true;
  const std::optional<ResultTooltip> deformed = at(segment_screen(s1, 0.5));
  ASSERT_TRUE(deformed);
  EXPECT_EQ(deformed->text, tip->text);
}

TEST_F(ResultTooltips, ShownOnlyWithSelectAndCurrentResultsOfTheDisplayedCase) {
  const ImVec2 p = segment_screen(s3, 0.375);
  EXPECT_FALSE(at(empty_spot()));
  app->viewport.view.tool = tool::JointOnSegment{};
  EXPECT_FALSE(at(p));
  app->viewport.view.tool = tool::Select{};
  app->viewport.view.active_case = case_id + 100;
  EXPECT_FALSE(at(p));
  app->viewport.view.active_case = case_id;
  ++app->doc.model.revision;  // stale
  EXPECT_FALSE(at(p));
}

TEST_F(ResultTooltips, TheDeformedShapeIndexFollowsTheShapeOnDisplay) {
  app->viewport.view.deformed = true;
  // Scale, and where the pointer rests: over s3's second element as drawn at that scale.
  struct Step {
    double scale;
    Vec3 point;
  };
  const Step steps[] = {{50.0, {1000, 0, 375 - 100}}, {150.0, {1000, 0, 375 - 300}},
                        {50.0, {1000, 0, 375 - 100}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.scale);
    app->viewport.view.deformation_scale = step.scale;
    const ImVec2 p = screen(step.point);
    // Read before the frame (the index of the last scale must not answer) and after it (the
    // index of this scale answers).
    const std::optional<ResultTooltip> before = at(p);
    ImGui::GetIO().MousePos = p;
    frame();
    ASSERT_TRUE(app->viewport.deformed_pick);
    const std::optional<ResultTooltip> indexed = at(p);
    app->viewport.deformed_pick.reset();
    const std::optional<ResultTooltip> plain = at(p);
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->marker[2], step.point[2], 10.0);
    const std::string head = "Segment " + std::to_string(s3) + "\n";
    EXPECT_EQ(plain->text.substr(0, head.size()), head);
    ASSERT_TRUE(before && indexed);
    EXPECT_EQ(before->text, plain->text);
    EXPECT_EQ(indexed->text, plain->text);
    EXPECT_EQ(indexed->marker, plain->marker);
    frame();  // the next step's first reading meets the index of this scale
  }
}

// The pointer resting on a selected segment: the live view marks the point and opens the tooltip
// beside it; a capture's picture shows neither, and its scene paints the segment as the others.
TEST_F(ResultTooltips, ACaptureShowsNothingOfThePointer) {
  const ImVec2 p = segment_screen(s3, 0.375);
  app->viewport.view.selected_segments = {s3};
  // Vertices drawn around the pointer: the marker's ring and the tooltip's box below right.
  const auto near_pointer = [&] {
    int n = 0;
    for (const ImGuiWindow* w : ctx->Windows) {
      if (!w->Active) continue;
      for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        n += v.pos.x > p.x - 8 && v.pos.x < p.x + 200 && v.pos.y > p.y - 8 && v.pos.y < p.y + 90;
    }
    return n;
  };
  ImGui::GetIO().MousePos = p;
  frame();
  frame();
  EXPECT_GT(near_pointer(), 0) << "the live view reads the result under the pointer";
  start_capture(*app, {{std::nullopt, "vue", false, ColorMode::VonMises}},
                CaptureReport{"rapport.html"});
  frame();
  frame();
  ASSERT_TRUE(app->capture) << "no picture arrives: the capture waits";
  EXPECT_EQ(near_pointer(), 0);
  ASSERT_TRUE(app->viewport.scene_cache);
  EXPECT_TRUE(app->viewport.scene_cache->key.selected_segments.empty());
}

TEST(ResultTooltipBox, OpensTowardsTheRoomLeftOnEachAxis) {
  const RectPoints r{0, 0, 800, 600};
  struct Case {
    ScreenPoint hover;
    ScreenPoint origin;
  };
  const Case cases[] = {
      {{100, 100}, {118, 118}},
      {{750, 100}, {750 - 18 - 200, 118}},
      {{100, 580}, {118, 580 - 18 - 80}},
      {{790, 590}, {790 - 18 - 200, 590 - 18 - 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hover.x);
    EXPECT_EQ(tooltip_box_origin(c.hover, 200, 80, r), c.origin);
  }
}

TEST(LerpDof, InterpolatesTheRequestedComponents) {
  const std::array<double, 6> a{0, 10, 20, 1, 1, 1};
  const std::array<double, 6> b{4, 30, 20, 3, 3, 3};
  EXPECT_EQ(lerp_dof(a, b, 0.25, 0, 3), (std::vector<double>{1, 15, 20}));
  EXPECT_EQ(lerp_dof(a, b, 1.0, 3, 6), (std::vector<double>{3, 3, 3}));
}

}  // namespace
}  // namespace talvorn::app
