// The viewport's input: camera gestures on drags and the wheel, the keys it answers, the scripted
// pointer and the hover feedback of the tools.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "viewport/hover.hpp"
#include "viewport/input.hpp"
#include "viewport/viewport_response.hpp"
#include "viewport_driver.hpp"

namespace talvorn::app {
namespace {


class ViewportInputs : public testing::ViewportDriver {
 protected:
  /// Holds the buttons down at `from`, moves the pointer by `step` `count` times, releases.
  void drag(std::vector<int> buttons, ImVec2 from, ImVec2 step, int count) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    frame();
    for (const int b : buttons) io.MouseDown[b] = true;
    frame();
    for (int i = 0; i < count; ++i) {
      io.MousePos = ImVec2(io.MousePos.x + step.x, io.MousePos.y + step.y);
      frame();
    }
    for (const int b : buttons) io.MouseDown[b] = false;
    frame();
  }
  ImVec2 centre() const {
    const RectPoints& r = app->viewport.viewport_rect;
    return ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
};

TEST_F(ViewportInputs, DragsOrbitOrPanByButtonsAndModifiers) {
  enum class Gesture { None, Orbit, Pan };
  struct Case {
    const char* name;
    std::vector<int> buttons;
    bool shift;
    bool alt;
    Gesture expected;
  };
  const Case cases[] = {
      {"middle", {2}, false, false, Gesture::Orbit},
      {"shift + middle", {2}, true, false, Gesture::Pan},
      {"middle + right", {2, 1}, false, false, Gesture::Pan},
      {"right", {1}, false, false, Gesture::Pan},
      {"alt + primary", {0}, false, true, Gesture::Orbit},
      {"primary", {0}, false, false, Gesture::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = c.shift;
    io.KeyAlt = c.alt;
    app->viewport.camera.target = {1000, 0, 500};
    apply_view_preset(app->viewport.camera, ViewPreset::Front);
    const OrbitCamera before = app->viewport.camera;
    drag(c.buttons, centre(), ImVec2(10, 0), 5);
    io.KeyShift = io.KeyAlt = false;
    const OrbitCamera& after = app->viewport.camera;
    const bool turned = after.yaw != before.yaw || after.pitch != before.pitch;
    const bool moved = after.target != before.target;
    EXPECT_EQ(turned, c.expected == Gesture::Orbit);
    EXPECT_EQ(moved, c.expected == Gesture::Pan);
    EXPECT_EQ(after.distance, before.distance);
    if (c.expected == Gesture::Orbit) {
      // The whole pointer travel turns the view: 50 points at 0.008 rad per point.
      EXPECT_NEAR(after.yaw, before.yaw - 50 * 0.008, 0.08);
    }
    if (c.expected == Gesture::Pan) {
      EXPECT_LT(after.target[0], before.target[0]);  // the model follows the pointer
    }
  }
  // A primary drag over the view is not a click either.
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
}

TEST_F(ViewportInputs, HandleDragSuspendsTheCameraDrag) {
  app->viewport.viewport_state.handle_drag = HandleDrag{};
  const OrbitCamera before = app->viewport.camera;
  drag({2}, centre(), ImVec2(10, 0), 5);
  EXPECT_EQ(app->viewport.camera, before);
}

TEST_F(ViewportInputs, WheelZoomsOnlyOverTheView) {
  ImGuiIO& io = ImGui::GetIO();
  const double d0 = app->viewport.camera.distance;
  io.MousePos = centre();
  frame();
  io.MouseWheel = 1.0F;
  frame();
  EXPECT_NEAR(app->viewport.camera.distance, d0 * 0.9, 1e-6);
  io.MousePos = outside();
  frame();
  io.MouseWheel = 1.0F;
  frame();
  EXPECT_NEAR(app->viewport.camera.distance, d0 * 0.9, 1e-6);
}

TEST_F(ViewportInputs, EscapeAnywhereButDeleteAndHideOnlyOverTheView) {
  app->viewport.view.tool = tool::JointOnSegment{};
  press_key(testing::k_key_escape, outside());
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);

  app->viewport.view.selected_segments = {s3};
  for (const int key : {testing::k_key_delete, testing::k_key_h}) {
    SCOPED_TRACE(key);
    press_key(key, outside());
    EXPECT_TRUE(app->doc.model.segments.contains(s3));
    EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
    EXPECT_TRUE(app->doc.undo_stack.empty());
  }
}

TEST_F(ViewportInputs, TheLegendOverTheViewTakesItsOwnClicks) {
  Model& m = app->doc.model;
  for (auto& [id, seg] : m.segments) {
    seg.section = m.sections.begin()->first;
    seg.material = m.materials.begin()->first;
  }
  LoadCase lc;
  lc.name = "Poids";
  Support fixed;
  fixed.node = n1;
  fixed.dof.fill(0.0);
  lc.supports.push_back(fixed);
  lc.loads.push_back(NodalForce{n4, {0.0, 0.0, -200.0}});
  const Id case_id = add_load_case(m, lc);
  const FeMesh& mesh = refresh_mesh(app->doc);
  app->doc.results = run_static_analysis(m, mesh, {case_id}, no_progress());
  app->doc.results_revision = m.revision;
  app->viewport.view.active_case = case_id;
  app->viewport.view.color_mode = ColorMode::VonMises;
  app->viewport.view.selected_segments = {s2};
  frame();
  ASSERT_FALSE(app->viewport.view.pinned_range);
  // The legend's strip at the bottom left of the view: a double-click there pins the scale, and
  // the view under it sees no click (which would have emptied the selection).
  const RectPoints& r = app->viewport.viewport_rect;
  const ImVec2 strip(r.left + 23, r.bottom - 109);
  click(strip);
  click(strip);
  EXPECT_TRUE(app->viewport.view.pinned_range);
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{s2});
  // Beside the legend the view takes the click again.
  click(empty_spot());
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
}

// The viewport's area alone in a bare window, frame by frame.
class ViewportArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0F / 60.0F;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }

  ViewportResponse frame(ImVec2 mouse, std::array<bool, 3> down = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = down[static_cast<std::size_t>(b)];
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
    const ViewportResponse r = viewport_area(RectPoints{100, 50, 700, 550});
    ImGui::End();
    ImGui::Render();
    return r;
  }

  ImGuiContext* ctx = nullptr;
};

TEST_F(ViewportArea, ClicksAreReleasesWithoutTravelAndDragsStartWhereThePressWas) {
  const ImVec2 at(300, 300);
  frame(at);
  EXPECT_TRUE(frame(at).hovered);
  frame(at, {true, false, false});
  ViewportResponse r = frame(at);
  EXPECT_TRUE(r.clicked);
  ASSERT_TRUE(r.interact_pos);
  EXPECT_EQ(*r.interact_pos, (ScreenPoint{300, 300}));

  // A secondary click is no primary click.
  frame(at, {false, true, false});
  EXPECT_FALSE(frame(at).clicked);

  // A drag: recognised past the toolkit's threshold, reported once as started, never a click.
  frame(at, {true, false, false});
  r = frame(ImVec2(303, 300), {true, false, false});
  EXPECT_FALSE(r.dragged);
  r = frame(ImVec2(320, 300), {true, false, false});
  EXPECT_TRUE(r.dragged);
  EXPECT_TRUE(r.drag_started);
  EXPECT_FALSE(r.camera_button_drag);
  EXPECT_EQ(*r.interact_pos, (ScreenPoint{300, 300}));  // the press
  r = frame(ImVec2(330, 305), {true, false, false});
  EXPECT_TRUE(r.dragged);
  EXPECT_FALSE(r.drag_started);
  EXPECT_EQ(r.drag_delta, (ScreenPoint{10, 5}));
  EXPECT_EQ(*r.interact_pos, (ScreenPoint{330, 305}));
  r = frame(ImVec2(330, 305));
  EXPECT_FALSE(r.dragged);
  EXPECT_FALSE(r.clicked);

  // Drags with the camera's buttons say so, so that they never grab a handle.
  for (const std::array<bool, 3> buttons :
       {std::array<bool, 3>{false, true, false}, std::array<bool, 3>{false, false, true}}) {
    frame(at, buttons);
    r = frame(ImVec2(320, 300), buttons);
    EXPECT_TRUE(r.drag_started);
    EXPECT_TRUE(r.camera_button_drag);
    frame(ImVec2(320, 300));
  }

  // Outside the rectangle nothing is hovered.
  frame(ImVec2(50, 300));
  EXPECT_FALSE(frame(ImVec2(50, 300)).hovered);
}

TEST(FakePointer, ParsesTwoNumbersAroundTheFirstComma) {
  struct Case {
    const char* text;
    std::optional<ScreenPoint> expected;
  };
  const Case cases[] = {
      {"0.5,0.25", ScreenPoint{0.5, 0.25}},
      {"1,0", ScreenPoint{1.0, 0.0}},
      {"+0.5,-1e-1", ScreenPoint{0.5, -0.1}},
      {"2.5,3", ScreenPoint{2.5, 3.0}},  // outside the view is allowed
      {"0.5", std::nullopt},
      {"0.5,", std::nullopt},
      {",0.5", std::nullopt},
      {"0.5,0.5,0.5", std::nullopt},  // the rest after the first comma is one number
      {" 0.5,0.5", std::nullopt},
      {"a,b", std::nullopt},
      {"nan,0.5", std::nullopt},
      {"0.5,inf", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_fake_pointer(c.text), c.expected);
  }
}

TEST_F(ViewportInputs, ScriptedPointerReplacesTheRealOne) {
  const RectPoints r{100, 50, 500, 450};
  ViewportResponse real;
  real.hovered = true;
  real.hover_pos = ScreenPoint{120, 60};
  const std::optional<std::string> fake = "0.25,0.5";
  EXPECT_EQ(hover_position(real, r, fake), (ScreenPoint{200, 250}));
  ViewportResponse away;  // the real pointer elsewhere, even dragging
  away.dragged = true;
  EXPECT_EQ(hover_position(away, r, fake), (ScreenPoint{200, 250}));
  EXPECT_EQ(hover_position(real, r, std::nullopt), (ScreenPoint{120, 60}));
  EXPECT_EQ(hover_position(real, r, "middle"), (ScreenPoint{120, 60}));
  real.dragged = true;
  EXPECT_EQ(hover_position(real, r, std::nullopt), std::nullopt);
}

TEST_F(ViewportInputs, HoverMarksFollowTheToolAndItsChosenPoint) {
  const RectPoints& r = app->viewport.viewport_rect;
  const auto at = [](ImVec2 p) { return std::optional<ScreenPoint>(ScreenPoint{p.x, p.y}); };
  const Vec3 p4 = app->doc.model.nodes.at(n4).pos;
  const Vec3 p5 = app->doc.model.nodes.at(n5).pos;

  app->viewport.view.tool = tool::Select{};
  EXPECT_EQ(hover_marks(app->viewport_scope(), r, at(node_screen(n4))), HoverMarks{});

  app->viewport.view.tool = tool::DeleteNodes{};
  HoverMarks m = hover_marks(app->viewport_scope(), r, at(node_screen(n4)));
  ASSERT_TRUE(m.target);
  EXPECT_TRUE(m.target_is_node);
  EXPECT_EQ(*m.target, p4);
  // A node tool ignores segments under the pointer.
  EXPECT_FALSE(hover_marks(app->viewport_scope(), r, at(segment_screen(s3, 0.5))).target);

  // With a joint to project, the segment point is the target.
  app->viewport.view.tool = tool::Project{true, n5};
  m = hover_marks(app->viewport_scope(), r, at(segment_screen(s3, 0.5)));
  ASSERT_TRUE(m.target);
  EXPECT_FALSE(m.target_is_node);
  EXPECT_NEAR((*m.target)[2], 500, 10);
  EXPECT_EQ(m.chosen, p5);
  // The chosen joint shows without a pointer too.
  m = hover_marks(app->viewport_scope(), r, std::nullopt);
  EXPECT_EQ(m.chosen, p5);
  EXPECT_FALSE(m.target);

  // A segment's first point is where the segment is now.
  app->viewport.view.tool = tool::AddSegment{PickTarget{PickSegment{s1, 0.5, {}}}};
  m = hover_marks(app->viewport_scope(), r, at(node_screen(n4)));
  EXPECT_EQ(m.chosen, (Vec3{500, 0, 0}));
  EXPECT_TRUE(m.target_is_node);

  // Hidden segments hide their joints from the node tools.
  app->viewport.view.tool = tool::MoveNode{};
  app->viewport.view.hidden_segments = {s3};
  EXPECT_FALSE(hover_marks(app->viewport_scope(), r, at(node_screen(n4))).target);
}

}  // namespace
}  // namespace talvorn::app
