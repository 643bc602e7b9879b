// The move and pull handles driven frame by frame with hand-made viewport responses, on a real
// camera: grabbing, dragging, Ctrl steps, committing, cancelling and the undo history.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <string>

#include "oskelde/theme.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "test_support.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"
#include "viewport/camera.hpp"
#include "viewport/handles.hpp"
#include "viewport/vector_math.hpp"
#include "viewport/viewport_response.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;

// The rectangle starts at the origin and has the size of the window that `frame` opens, so screen
// points and window coordinates are the same numbers in these tests.
constexpr RectPoints k_rect{0.0F, 0.0F, 1000.0F, 800.0F};

/// The model without its revision, which undo and the live drag move on.
Model without_revision(Model m) {
  // The model comes in by value, so only the copy loses its revision and the caller can go on
  // comparing the original.
  m.revision = 0;
  return m;
}

// A gesture is a row of calls that each run one or more frames: `grab`, any number of drags, then
// `release`. The helpers work on whichever joint is selected, so a test that changes the selection
// or the camera between two calls also changes what the next call aims at.
class HandlesTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    // Both flags are set for each test because some tests switch them and leave them switched.
    // With 0 and 0 the texts are French and lengths read in millimetres with one decimal.
    set_language_flag(0);
    set_display_unit_flag(0);
    Model& m = app->doc.model;
    joint = add_node(m, {0.0, 0.0, 0.0});
    far_joint = add_node(m, {1000.0, 0.0, 0.0});
    beam = add_segment(m, joint, far_joint);
    // Handles exist only while exactly one joint is selected, so this selection is what makes the
    // other helpers work.
    app->viewport.view.selected_nodes = {joint};
    app->viewport.camera.target = {0.0, 0.0, 0.0};
    // A marker text: a test that still finds it afterwards knows that the gesture reported
    // nothing.
    app->status = "avant";
  }

  Mat4 matrix() const {
    // The aspect has to come from the same rectangle that is used for projecting, or the points
    // worked out here would miss the arrows that `handles_ui` finds.
    return view_proj_gpu(app->viewport.camera,
                         viewport_aspect(k_rect.right - k_rect.left, k_rect.bottom - k_rect.top));
  }

  /// The handles of the selected joint as the next frame will see them.
  JointHandles handles() const {
    // Takes the first selected joint without looking whether there is one, so the selection must
    // not be empty.
    const std::optional<JointHandles> h =
        joint_handles(app->doc.model, *app->viewport.view.selected_nodes.begin(), matrix(), k_rect);
    // A missing result is recorded as a failure, then a default value is returned so that the test
    // can go on without reading an empty optional.
    EXPECT_TRUE(h.has_value());
    return h.value_or(JointHandles{});
  }

  /// A point on the arrow of `axis`, `along` points from the joint.
  ScreenPoint on_handle(std::uint8_t axis, double along = 40.0) const {
    // Walks from the joint along the arrow's screen direction. With the joint at (500, 400) and
    // the arrow pointing right, the default 40 points give (540, 400), well inside the stretch
    // that reacts to the pointer.
    const JointHandles h = handles();
    EXPECT_TRUE(h.axes[axis].valid);
    return {h.origin.x + along * h.axes[axis].dir.x, h.origin.y + along * h.axes[axis].dir.y};
  }

  // Runs one complete ImGui frame around `handles_ui`. The matrix is worked out anew in each call,
  // so a camera or model changed between two frames counts from the next one on.
  void frame(const ViewportResponse& response) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(k_rect.right, k_rect.bottom));
    ImGui::Begin("vue", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Vertices below this index were there before the handles drew, so starting from it keeps the
    // window's own colours out of `drawn`.
    const int first = draw->VtxBuffer.Size;
    handles_ui(app->viewport_scope(), draw, response, matrix(), k_rect);
    // Emptied first, so the set describes this frame alone and stays empty when the handles draw
    // nothing.
    drawn.clear();
    for (int i = first; i < draw->VtxBuffer.Size; ++i) drawn.insert(draw->VtxBuffer[i].col);
    ImGui::End();
    ImGui::Render();
  }

  /// Presses on the handle of `axis` and starts a drag there.
  void grab(std::uint8_t axis) {
    // The press frame carries no pointer movement, so the drag it starts has an offset of 0.
    ViewportResponse r;
    r.hovered = true;
    r.drag_started = true;
    r.dragged = true;
    r.interact_pos = on_handle(axis);
    r.hover_pos = r.interact_pos;
    frame(r);
  }

  /// Drags by `points` along the grabbed handle's current screen direction over `frames` frames.
  void drag_along(double points, int frames = 1, bool ctrl = false) {
    // Needs a drag in progress, as `value()` throws without one. The direction is read once,
    // before the first frame, and used for all of them.
    const ScreenPoint dir =
        handles().axes[app->viewport.viewport_state.handle_drag.value().axis].dir;
    for (int i = 0; i < frames; ++i) {
      ViewportResponse r;
      r.hovered = true;
      r.dragged = true;
      r.ctrl = ctrl;
      // The travel is shared out evenly: 30 points over 3 frames make 10 points a frame. Moving
      // exactly along the arrow means that no part of the movement is lost sideways.
      r.drag_delta = {dir.x * points / frames, dir.y * points / frames};
      frame(r);
    }
  }

  /// A dragged frame with a raw pointer movement.
  void drag_raw(ScreenPoint delta) {
    ViewportResponse r;
    r.hovered = true;
    r.dragged = true;
    r.drag_delta = delta;
    frame(r);
  }

  // A frame in which nothing is dragged any more, which is what ends a gesture. `ctrl` matters
  // here too, since the travel is stepped or not by the state of the key in this very frame.
  void release(bool ctrl = false) {
    ViewportResponse r;
    r.hovered = true;
    r.ctrl = ctrl;
    frame(r);
  }

  /// A whole gesture that ends with `travel` mm on the clock (set on the drag record, so that the
  /// value is exact).
  void drag_exactly(std::uint8_t axis, double travel, bool ctrl_at_release) {
    // Grab, overwrite the offset, run a still frame, release. The still frame lets the live move
    // or the preview take up the new offset before the release commits it.
    grab(axis);
    // In a helper, a failed ASSERT leaves only the helper; the calling test carries on with its
    // own checks.
    ASSERT_TRUE(app->viewport.viewport_state.handle_drag.has_value());
    app->viewport.viewport_state.handle_drag->offset = travel;
    drag_along(0.0, 1, ctrl_at_release);
    release(ctrl_at_release);
  }

  // Refers into the live model, so a test that needs an old position must copy it before the next
  // frame. Throws if the joint has been deleted.
  const Vec3& pos(Id id) const { return app->doc.model.nodes.at(id).pos; }

  // The joint at the origin, which starts out selected. `far_joint` lies 1000 mm along X and
  // `beam` joins the two, so the model's box has a diagonal of 1000 mm.
  Id joint = 0;
  Id far_joint = 0;
  Id beam = 0;
  /// Colours of the vertices the handles added in the last frame.
  std::set<ImU32> drawn;
};

TEST_F(HandlesTest, HandleLengthFollowsTheModelsBox) {
  struct Case {
    std::vector<Vec3> nodes;
    double length;
  };
  // The length is 5 % of the box's diagonal, but at least 1 mm. Sides of 600 and 800 give a
  // diagonal of 1000 and a length of 50; sides of 3 and 4 give 0.25, raised to 1. A single node
  // has no extent and gets 1 as well, while a model without nodes gets 50. The last box measures
  // 100 by 2000 by 200, whose squares add up to 4050000.
  const Case cases[] = {
      {{}, 50.0},
      {{{5.0, 5.0, 5.0}}, 1.0},
      {{{0.0, 0.0, 0.0}, {3.0, 4.0, 0.0}}, 1.0},
      {{{0.0, 0.0, 0.0}, {600.0, 0.0, 800.0}}, 50.0},
      {{{-100.0, 0.0, 0.0}, {0.0, 2000.0, 0.0}, {0.0, 0.0, 200.0}}, 0.05 * std::sqrt(4050000.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes.size());
    Model m;
    for (const Vec3& p : c.nodes) add_node(m, p);
    EXPECT_DOUBLE_EQ(handle_model_length(m), c.length);
  }
}

TEST_F(HandlesTest, AxisPointingAtTheViewerHasNoHandle) {
  // From above, the Z axis shrinks to a point on the screen and gives no direction to drag along,
  // so its handle must be marked as not valid.
  apply_view_preset(app->viewport.camera, ViewPreset::Top);
  const JointHandles h = handles();
  EXPECT_TRUE(h.axes[0].valid);
  EXPECT_TRUE(h.axes[1].valid);
  EXPECT_FALSE(h.axes[2].valid);
  // X to the right and Y up the screen from above.
  EXPECT_NEAR(h.axes[0].dir.x, 1.0, 1e-9);
  // Screen Y grows downwards, so an arrow pointing up has a negative Y.
  EXPECT_NEAR(h.axes[1].dir.y, -1.0, 1e-9);

  // Pressing beside the joint, away from the X and Y arrows, grabs nothing.
  ViewportResponse r;
  r.drag_started = r.dragged = true;
  // X runs right and Y runs up, so 30 points left and 30 down is about 42 points from the nearest
  // part of either arrow, far outside their reach. Only a Z handle wrongly kept at the joint could
  // come near.
  r.interact_pos = ScreenPoint{h.origin.x - 30.0, h.origin.y + 30.0};
  frame(r);
  EXPECT_FALSE(app->viewport.viewport_state.handle_drag.has_value());
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(HandlesTest, JointBehindTheEyeHasNoHandles) {
  const Vec3 eye = eye_position(app->viewport.camera);
  const Vec3 back = vec::normalized(vec::sub(eye, app->viewport.camera.target));
  // `back` points from the target to the eye, so 100 mm further along it lies behind the viewer,
  // where a point has no place on the screen.
  app->doc.model.nodes.at(joint).pos = vec::add_scaled(eye, back, 100.0);
  EXPECT_FALSE(joint_handles(app->doc.model, joint, matrix(), k_rect).has_value());
}

TEST_F(HandlesTest, PointerNearAnArrowHoversIt) {
  const JointHandles h = handles();
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(int{axis});
    const ScreenPoint d = h.axes[axis].dir;
    // The arrow's direction turned by a right angle, so `aside` measures the distance from the
    // arrow's line whatever way the arrow points.
    const ScreenPoint n{-d.y, d.x};
    struct Case {
      double along;
      double aside;
      bool hovered;
    };
    // The cases close in on the edges of the reach: sideways it ends between 8.5 and 9.5 points,
    // beyond the tip between 70.5 and 71.5 points from the joint. It also goes round the joint's
    // end, so 8.5 points behind the joint still counts.
    const Case cases[] = {
        {40.0, 0.0, true},   {40.0, 8.5, true},  {40.0, -8.5, true}, {40.0, 9.5, false},
        {70.5, 0.0, true},   {71.5, 0.0, false}, {-8.5, 0.0, true},  {150.0, 0.0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.along);
      SCOPED_TRACE(c.aside);
      const ScreenPoint p{h.origin.x + c.along * d.x + c.aside * n.x,
                          h.origin.y + c.along * d.y + c.aside * n.y};
      const std::optional<std::uint8_t> hot = hovered_handle(h, p);
      if (c.hovered) {
        ASSERT_TRUE(hot.has_value());
        // Near the joint every arrow is close; beyond it only this one.
        if (c.along > 20.0) {
          EXPECT_EQ(*hot, axis);
        }
      } else if (c.along > 20.0) {
        // A miss only means that this axis is not the answer: the same point may lie on one of the
        // other arrows.
        EXPECT_NE(hot, std::optional<std::uint8_t>(axis));
      }
    }
  }
  // Without a pointer position there is nothing to hover.
  EXPECT_FALSE(hovered_handle(h, std::nullopt).has_value());
}

TEST_F(HandlesTest, OverlappingArrowsGrabTheLaterAxis) {
  // Seen along the diagonal between X and Y, both arrows run to the right.
  app->viewport.camera.yaw = -std::numbers::pi / 4.0;
  // Level with the model and 45 degrees between the axes, X and Y are foreshortened equally, so
  // their arrows cover each other on the screen.
  app->viewport.camera.pitch = 0.0;
  const JointHandles h = handles();
  ASSERT_NEAR(h.axes[0].dir.x, h.axes[1].dir.x, 1e-6);
  ASSERT_NEAR(h.axes[0].dir.y, h.axes[1].dir.y, 1e-6);
  // Aims at X, but the point is just as close to Y. The tie goes to the later axis, which is why
  // the check below expects 1.
  grab(0);
  ASSERT_TRUE(app->viewport.viewport_state.handle_drag.has_value());
  EXPECT_EQ(app->viewport.viewport_state.handle_drag->axis, 1);
}

TEST_F(HandlesTest, OnlyADragStartingOnAHandleGrabsIt) {
  const ScreenPoint on = on_handle(0);
  const ScreenPoint off{on.x + 200.0, on.y + 200.0};
  struct Case {
    const char* name;
    bool drag_started;
    bool dragged;
    std::optional<ScreenPoint> interact;
    std::optional<ScreenPoint> hover;
    bool grabs;
    bool camera_button = false;
  };
  // The press position decides, and the hover position stands in only when there is no press
  // position. A press elsewhere therefore grabs nothing even while the pointer hovers over the
  // handle, and a drag made with a camera button is left to the camera.
  const Case cases[] = {
      {"drag starts on the handle", true, true, on, on, true},
      {"pan or orbit starts on the handle", true, true, on, on, false, true},
      {"drag starts on the handle, hover only", true, true, std::nullopt, on, true},
      {"hover without a drag", false, false, std::nullopt, on, false},
      {"pressed without a drag", false, false, on, on, false},
      {"another drag passing over", false, true, on, on, false},
      {"drag starts elsewhere", true, true, off, off, false},
      {"press elsewhere wins over the hover", true, true, off, on, false},
      {"no pointer", true, true, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a drag and without snapshots; otherwise the drag grabbed by one
    // case would still be there in the next.
    app->viewport.viewport_state = {};
    app->doc.undo_stack.clear();
    ViewportResponse r;
    r.hovered = true;
    r.drag_started = c.drag_started;
    r.dragged = c.dragged;
    r.interact_pos = c.interact;
    r.hover_pos = c.hover;
    r.camera_button_drag = c.camera_button;
    frame(r);
    EXPECT_EQ(app->viewport.viewport_state.handle_drag.has_value(), c.grabs);
    // The snapshot is taken at the grab itself, before there is any travel, so that it holds the
    // model from before the first live move.
    EXPECT_EQ(app->doc.undo_stack.size(), c.grabs ? 1U : 0U);
  }
}

TEST_F(HandlesTest, GrabTakesOneSnapshotAndTheToolDecidesTheKind) {
  struct Case {
    Tool tool;
    HandleDragKind kind;
  };
  // Only the pull tool turns the handles into pull handles. With the other tools listed, the
  // segment-adding one included, they move the joint.
  const Case cases[] = {
      {tool::Select{}, HandleDragKind::Move},
      {tool::PullSegment{}, HandleDragKind::Pull},
      {tool::AddSegment{}, HandleDragKind::Move},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool.index());
    app->viewport.view.tool = c.tool;
    app->viewport.viewport_state = {};
    app->doc.undo_stack.clear();
    // Read before the grab, so the scale stored in the drag can be compared with the one the
    // handle had at that moment.
    const JointHandles h = handles();
    grab(2);
    ASSERT_TRUE(app->viewport.viewport_state.handle_drag.has_value());
    const HandleDrag& d = *app->viewport.viewport_state.handle_drag;
    EXPECT_EQ(d.node, joint);
    EXPECT_EQ(d.axis, 2);
    EXPECT_EQ(d.start, pos(joint));
    // The grab alone must not move the joint, so the travel starts at exactly 0.
    EXPECT_EQ(d.offset, 0.0);
    EXPECT_DOUBLE_EQ(d.mm_per_point, h.axes[2].mm_per_point);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  }
}

TEST_F(HandlesTest, DrawsTheValidArrowsAndTheDotOrOnlyTheDragsAxis) {
  const auto color = [](std::size_t index) {
    return oskelde::to_imgui(oskelde::current_palette()[index]);
  };
  const ImU32 x = color(29);
  const ImU32 y = color(33);
  const ImU32 z = color(25);
  const ImU32 dot = color(23);
  // The test tells the parts of the drawing apart by colour alone, so the four colours must differ
  // or a missing part could hide behind another.
  ASSERT_EQ((std::set<ImU32>{x, y, z, dot}).size(), 4U);
  // Checks all four colours both ways: the expected ones must be there and the others must not.
  const auto shows = [&](std::initializer_list<ImU32> expected) {
    for (const ImU32 c : {x, y, z, dot}) {
      SCOPED_TRACE(c);
      const bool wanted = std::find(expected.begin(), expected.end(), c) != expected.end();
      EXPECT_EQ(drawn.contains(c), wanted);
    }
  };

  frame({});
  shows({x, y, z, dot});

  grab(0);
  drag_along(12.0);
  shows({x});  // the read-out only
  release();
  shows({x, y, z, dot});  // back on the release frame

  app->viewport.view.tool = tool::PullSegment{};
  grab(1);
  drag_along(12.0);
  shows({y});  // preview line and read-out
  release();
  shows({x, y, z, dot});  // on the new joint already

  // The camera is kept and put back afterwards, as the view from above hides the Z arrow.
  const OrbitCamera side = app->viewport.camera;
  apply_view_preset(app->viewport.camera, ViewPreset::Top);
  frame({});
  shows({x, y, dot});
  app->viewport.camera = side;

  app->viewport.view.selected_nodes = {joint, far_joint};
  frame({});
  EXPECT_TRUE(drawn.empty());
}

TEST_F(HandlesTest, NoHandlesUnlessExactlyOneJointIsSelected) {
  // Worked out while the joint is still selected, because `on_handle` needs a selection. The press
  // then lands where the handle used to be.
  const ScreenPoint at = on_handle(0);
  const std::set<Id> selections[] = {{}, {joint, far_joint}};
  for (const std::set<Id>& selection : selections) {
    SCOPED_TRACE(selection.size());
    app->viewport.view.selected_nodes = selection;
    ViewportResponse r;
    r.drag_started = r.dragged = true;
    r.interact_pos = at;
    frame(r);
    EXPECT_FALSE(app->viewport.viewport_state.handle_drag.has_value());
    EXPECT_TRUE(app->doc.undo_stack.empty());
  }
}

TEST_F(HandlesTest, LongMoveDragIsOneUndoStepAndUndoRestoresTheModel) {
  const Model before = app->doc.model;
  app->doc.results = StaticResults{};
  // Marks the empty results as belonging to the present model, so the test can see the move make
  // them stale and undo make them current again.
  app->doc.results_revision = app->doc.model.revision;
  grab(0);
  // The scale from the grab must hold for the whole gesture, although the handles change as the
  // joint moves. At 2 mm per point, for instance, 150 frames of one point each would end at -300
  // mm.
  const double mpp = app->viewport.viewport_state.handle_drag->mm_per_point;
  std::uint64_t revision = app->doc.model.revision;
  // Away from the far joint, so that the model's box grows and the handle stays long enough.
  for (int i = 0; i < 150; ++i) {
    drag_along(-1.0);
    // The joint follows live and the scene sees a new revision every frame.
    EXPECT_GT(app->doc.model.revision, revision);
    revision = app->doc.model.revision;
  }
  EXPECT_NEAR(pos(joint)[0], -150.0 * mpp, 1e-6);
  EXPECT_EQ(pos(joint)[1], 0.0);
  // The status speaks only once the move is committed, not during the live frames.
  EXPECT_EQ(app->status, "avant");
  release();
  EXPECT_FALSE(app->viewport.viewport_state.handle_drag.has_value());
  EXPECT_NEAR(pos(joint)[0], -150.0 * mpp, 1e-6);
  // 150 live frames have added nothing to the snapshot from the grab, so one undo takes back the
  // whole drag.
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  EXPECT_EQ(app->status, "Nœud déplacé selon X : " + format_length_with_unit(pos(joint)[0], 1));
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{joint});
  EXPECT_FALSE(results_current(app->doc));

  // The undone model has a revision of its own, which is why only the rest of it is compared.
  undo(app->edit());
  EXPECT_EQ(without_revision(app->doc.model), without_revision(before));
  EXPECT_TRUE(app->doc.undo_stack.empty());
  EXPECT_TRUE(results_current(app->doc)) << "the model solved before the drag";
}

TEST_F(HandlesTest, LongPullDragIsOneUndoStepAndUndoRemovesTheSegment) {
  app->viewport.view.tool = tool::PullSegment{};
  const Model before = app->doc.model;
  grab(2);
  for (int i = 0; i < 100; ++i) drag_along(1.0);
  // A pull changes nothing before the release; the preview shows the segment to come.
  EXPECT_EQ(app->doc.model, before);
  ASSERT_TRUE(app->viewport.viewport_state.pull_preview.has_value());
  const PullPreview preview = *app->viewport.viewport_state.pull_preview;
  EXPECT_EQ(preview.from, pos(joint));
  EXPECT_EQ(preview.axis, 2);
  const double travel = app->viewport.viewport_state.handle_drag->offset;
  EXPECT_GT(travel, 0.0);
  // The preview ends at the start plus the travel along the pulled axis alone; the joint is at the
  // origin, so the other two coordinates stay exactly 0.
  EXPECT_EQ(preview.to, (Vec3{0.0, 0.0, travel}));
  release();
  EXPECT_FALSE(app->viewport.viewport_state.pull_preview.has_value());
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  // The beam from the set-up and the pulled segment.
  EXPECT_EQ(app->doc.model.segments.size(), 2U);
  undo(app->edit());
  EXPECT_EQ(without_revision(app->doc.model), without_revision(before));
}

TEST_F(HandlesTest, PullCreatesAndSelectsTheNextJointAndPullsOnFromIt) {
  app->viewport.view.tool = tool::PullSegment{};
  // English texts, while the segment's source below stays "manuel": that mark is stored in the
  // model and does not follow the language.
  set_language_flag(1);
  drag_exactly(2, 250.0, false);
  ASSERT_EQ(app->viewport.view.selected_nodes.size(), 1U);
  ASSERT_EQ(app->viewport.view.selected_segments.size(), 1U);
  const Id first = *app->viewport.view.selected_nodes.begin();
  const Id first_segment = *app->viewport.view.selected_segments.begin();
  EXPECT_NE(first, joint);
  // The start at the origin plus 250 mm along Z.
  EXPECT_EQ(pos(first), (Vec3{0.0, 0.0, 250.0}));
  const Segment& s = app->doc.model.segments.at(first_segment);
  EXPECT_EQ(s.a, joint);
  EXPECT_EQ(s.b, first);
  EXPECT_EQ(s.source, std::optional<std::string>("manuel"));
  EXPECT_EQ(s.material, app->doc.model.settings.default_material);
  EXPECT_EQ(app->status, "Segment created along Z = 250.0 mm");

  // The new joint carries the handles now: the next pull starts from it.
  drag_exactly(0, -120.0, false);
  const Id second = *app->viewport.view.selected_nodes.begin();
  EXPECT_NE(second, first);
  // Starts at (0, 0, 250) and goes 120 mm against X. The Z of the first pull is kept, which shows
  // that the second one set out from the new joint.
  EXPECT_EQ(pos(second), (Vec3{-120.0, 0.0, 250.0}));
  const Segment& t = app->doc.model.segments.at(*app->viewport.view.selected_segments.begin());
  EXPECT_EQ(t.a, first);
  EXPECT_EQ(t.b, second);
  EXPECT_EQ(app->status, "Segment created along X = -120.0 mm");
  // One step for each pull, so they can be undone one at a time.
  EXPECT_EQ(app->doc.undo_stack.size(), 2U);
  EXPECT_EQ(app->doc.model.segments.size(), 3U);
}

TEST_F(HandlesTest, GestureThatEndsWhereItBeganLeavesNoTrace) {
  struct Case {
    const char* name;
    bool pull;
    double out_and_back;
  };
  const Case cases[] = {
      {"move without travel", false, 0.0},
      {"move out and back", false, 37.0},
      {"pull without travel", true, 0.0},
      {"pull out and back", true, 37.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->viewport.view.tool = c.pull ? Tool{tool::PullSegment{}} : Tool{tool::Select{}};
    app->viewport.view.selected_nodes = {joint};
    app->doc.undo_stack.clear();
    // With one older snapshot on the stack, a final size of 1 shows that the cancelled gesture
    // removed its own snapshot and no more.
    push_undo(app->edit());  // an earlier edit, which must stay
    const Model before = app->doc.model;
    app->doc.results = StaticResults{};
    app->doc.results_revision = app->doc.model.revision;
    grab(1);
    // Thirds of 37 cannot be stored exactly, so the sum of the way out and back may miss 0 by a
    // tiny amount. Such a remainder has to count as no travel.
    drag_along(c.out_and_back, 3);
    drag_along(-c.out_and_back, 3);
    drag_along(0.0, 2);
    release();
    EXPECT_EQ(app->doc.undo_stack.size(), 1U);
    EXPECT_EQ(without_revision(app->doc.model), without_revision(before));
    // The live frames moved the revision on, yet the model is the same as before, so its results
    // must stay valid.
    EXPECT_TRUE(results_current(app->doc)) << "the results of the model as it was";
    EXPECT_EQ(app->status, "avant");
    EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{joint});
    EXPECT_FALSE(app->viewport.viewport_state.handle_drag.has_value());
    EXPECT_FALSE(app->viewport.viewport_state.pull_preview.has_value());
  }
}

TEST_F(HandlesTest, UndoAndRedoWaitForTheDragToEnd) {
  // Ctrl+Z is within reach while Ctrl is held for the 10 mm steps.
  for (const bool travel : {false, true}) {
    SCOPED_TRACE(travel ? "drag with travel" : "drag back to its start");
    app->viewport.view.tool = tool::Select{};
    app->viewport.view.selected_nodes = {joint};
    app->doc.undo_stack.clear();
    app->doc.redo_stack.clear();
    // Gives undo something older to reach, so that the stack's size tells whether it was touched
    // during the drag.
    push_undo(app->edit());  // an earlier edit
    app->doc.redo_stack.push_back(app->doc.model);
    grab(0);
    ASSERT_TRUE(app->viewport.viewport_state.handle_drag.has_value());
    undo(app->edit());
    redo(app->edit());
    // The earlier edit and the snapshot taken at the grab are both still there: neither call may
    // change the stack while the drag still needs its snapshot.
    EXPECT_EQ(app->doc.undo_stack.size(), 2U);
    drag_along(travel ? 25.0 : 0.0, 2);
    release();
    // With travel the gesture keeps its snapshot, which makes 2. Without travel the snapshot is
    // dropped and only the earlier edit is left.
    EXPECT_EQ(app->doc.undo_stack.size(), travel ? 2U : 1U);
    undo(app->edit());
    // Undo works again once the drag has ended and takes exactly one step off the stack.
    EXPECT_EQ(app->doc.undo_stack.size(), travel ? 1U : 0U);
  }
}

TEST_F(HandlesTest, CtrlStepsOfTenMillimetres) {
  struct Case {
    double travel;
    bool ctrl;
    double committed;  // 0: the gesture is cancelled
  };
  // With Ctrl the travel goes to the nearest multiple of 10, and halves go away from zero: 25
  // becomes 30 and -5 becomes -10. 4.9 steps to 0, which cancels the gesture, while without Ctrl
  // the same 4.9 is committed as it is. 1e-10 is too little to count as travel even without Ctrl.
  const Case cases[] = {
      {14.0, true, 10.0},   {15.0, true, 20.0},   {25.0, true, 30.0},  {-15.0, true, -20.0},
      {-14.0, true, -10.0}, {-25.0, true, -30.0}, {4.9, true, 0.0},    {-5.0, true, -10.0},
      {14.0, false, 14.0},  {4.9, false, 4.9},    {1e-10, false, 0.0},
  };
  for (const bool pull : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(pull ? "pull" : "move");
      SCOPED_TRACE(c.travel);
      SCOPED_TRACE(c.ctrl);
      app->viewport.view.tool = pull ? Tool{tool::PullSegment{}} : Tool{tool::Select{}};
      app->viewport.view.selected_nodes = {joint};
      app->doc.undo_stack.clear();
      // A copy, as the gesture is about to move the joint that `pos` refers to.
      const Vec3 start = pos(joint);
      const std::size_t segments = app->doc.model.segments.size();
      drag_exactly(1, c.travel, c.ctrl);
      if (c.committed == 0.0) {
        EXPECT_TRUE(app->doc.undo_stack.empty());
        EXPECT_EQ(pos(joint), start);
        EXPECT_EQ(app->doc.model.segments.size(), segments);
        continue;
      }
      EXPECT_EQ(app->doc.undo_stack.size(), 1U);
      const Id end = *app->viewport.view.selected_nodes.begin();
      // A pull selects the joint it has created, a move keeps the one it moved.
      EXPECT_EQ(end == joint, !pull);
      EXPECT_DOUBLE_EQ(pos(end)[1] - start[1], c.committed);
      // Puts the model back, so the next case starts from the same joint and the same number of
      // segments.
      undo(app->edit());
    }
  }
}

TEST_F(HandlesTest, CtrlHeldWhileDraggingStepsTheLiveMoveAndReleasingItFirstCommitsRawTravel) {
  grab(0);
  app->viewport.viewport_state.handle_drag->offset = 23.0;
  drag_along(0.0, 1, true);
  // Only the applied position is stepped. The drag keeps its raw 23 mm, which is why the next
  // frame without Ctrl can show 23 again.
  EXPECT_EQ(pos(joint)[0], 20.0);
  EXPECT_EQ(handle_readout(*app->viewport.viewport_state.handle_drag, true), "X = 20.0 mm");
  // Ctrl let go one frame before the button.
  drag_along(0.0, 1, false);
  EXPECT_EQ(pos(joint)[0], 23.0);
  release(false);
  EXPECT_EQ(pos(joint)[0], 23.0);
  EXPECT_EQ(app->status, "Nœud déplacé selon X : 23.0 mm");
}

TEST_F(HandlesTest, CtrlPressedAtReleaseWithShortTravelPutsTheJointBack) {
  grab(0);
  // 4 mm is a real move without Ctrl but steps to 0 with it, so the release has to take back a
  // position that the live frame has already written into the model.
  app->viewport.viewport_state.handle_drag->offset = 4.0;
  drag_along(0.0);
  ASSERT_EQ(pos(joint)[0], 4.0);
  const std::uint64_t live_revision = app->doc.model.revision;
  release(true);
  EXPECT_EQ(pos(joint)[0], 0.0);
  EXPECT_TRUE(app->doc.undo_stack.empty());
  EXPECT_EQ(app->status, "avant");
  // The mesh and the scene of the last live frame showed the joint elsewhere: they must be
  // rebuilt.
  EXPECT_GT(app->doc.model.revision, live_revision);
}

TEST_F(HandlesTest, SamePointerTravelGoesFurtherZoomedOut) {
  const auto travel = [&](double distance) {
    app->viewport.camera.distance = distance;
    // The run before has left the joint elsewhere, which would change the distance to the eye as
    // well as the start of the travel.
    app->doc.model.nodes.at(joint).pos = {0.0, 0.0, 0.0};
    grab(0);
    drag_along(30.0, 3);
    release();
    return pos(joint)[0];
  };
  const double near = travel(2000.0);
  const double far = travel(8000.0);
  EXPECT_GT(near, 0.0);
  // Four times the distance makes a point on the screen cover about four times as many
  // millimetres. The bounds of 3 and 5 leave room for the perspective.
  EXPECT_GT(far, 3.0 * near);
  EXPECT_LT(far, 5.0 * near);
}

TEST_F(HandlesTest, ForeshortenedAxisTakesMoreMillimetresPerPoint) {
  // Seen almost from the front, Y runs nearly into the screen.
  app->viewport.camera.yaw = -std::numbers::pi / 2.0 + 0.2;
  app->viewport.camera.pitch = 0.0;
  const JointHandles h = handles();
  ASSERT_TRUE(h.axes[0].valid);
  ASSERT_TRUE(h.axes[1].valid);
  EXPECT_GT(h.axes[1].mm_per_point, 3.0 * h.axes[0].mm_per_point);
  // The side-on axis: L mm over its projected length.
  const double l = handle_model_length(app->doc.model);
  // The joint is at the origin, so this is the screen position of the point one handle length
  // along X. With a handle of 50 mm that covers 25 points, for example, the scale would be 2 mm
  // per point.
  const std::optional<ScreenPoint> q =
      project_to_screen(matrix(), {0.0, 0.0, 1000.0, 800.0}, {l, 0.0, 0.0});
  ASSERT_TRUE(q.has_value());
  EXPECT_NEAR(h.axes[0].mm_per_point, l / std::hypot(q->x - h.origin.x, q->y - h.origin.y), 1e-9);
}

TEST_F(HandlesTest, DragStopsGainingWhileItsAxisFacesTheViewer) {
  grab(2);
  drag_along(10.0);
  const double offset = app->viewport.viewport_state.handle_drag->offset;
  EXPECT_GT(offset, 0.0);
  const OrbitCamera side = app->viewport.camera;
  apply_view_preset(app->viewport.camera, ViewPreset::Top);
  // Built by hand because the Z arrow has no valid direction in this view for `drag_along` to
  // follow.
  ViewportResponse r;
  r.dragged = true;
  r.drag_delta = {0.0, -25.0};
  frame(r);
  frame(r);
  // Exactly equal: movement that cannot be turned into travel is dropped, not saved up for later,
  // and the drag itself stays alive.
  EXPECT_EQ(app->viewport.viewport_state.handle_drag->offset, offset);
  app->viewport.camera = side;
  drag_along(5.0);
  EXPECT_GT(app->viewport.viewport_state.handle_drag->offset, offset);
}

TEST_F(HandlesTest, DragWaitsWhileTheJointIsBehindTheEyeOrNotTheOnlySelection) {
  grab(0);
  drag_along(10.0);
  // A copy of the whole record, so that a change to any of its fields while the drag waits would
  // show.
  const HandleDrag held = *app->viewport.viewport_state.handle_drag;
  const Vec3 moved = pos(joint);

  // Two joints selected: the step does not run, even the release leaves the drag alone.
  app->viewport.view.selected_nodes = {joint, far_joint};
  drag_along(0.0);
  release();
  EXPECT_EQ(app->viewport.viewport_state.handle_drag, held);

  // Behind the eye: nothing either.
  app->viewport.view.selected_nodes = {joint};
  const OrbitCamera camera = app->viewport.camera;
  // Moves the camera about 3 m along X and turns it away from the joint; the assertion below
  // confirms that the joint has no handles from here.
  app->viewport.camera.target = {-3000.0, 0.0, 0.0};
  app->viewport.camera.yaw = 0.0;
  app->viewport.camera.pitch = 0.0;
  app->viewport.camera.distance = 100.0;
  ASSERT_FALSE(joint_handles(app->doc.model, joint, matrix(), k_rect).has_value());
  release();
  EXPECT_EQ(app->viewport.viewport_state.handle_drag, held);
  EXPECT_EQ(pos(joint), moved);

  // Back in view, the first frame without a drag ends it.
  app->viewport.camera = camera;
  // The button came up while the drag was waiting, so this frame commits the travel made before,
  // under the snapshot of the original grab.
  release();
  EXPECT_FALSE(app->viewport.viewport_state.handle_drag.has_value());
  EXPECT_EQ(pos(joint), moved);
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
}

TEST_F(HandlesTest, DeletedJointEmptiesTheDrag) {
  struct Case {
    const char* name;
    bool pull;
    bool select_other;  // the selection moved on to the other joint before the deletion
  };
  const Case cases[] = {
      {"move", false, false},
      {"pull", true, false},
      {"move, other joint selected", false, true},
      {"pull, other joint selected", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has deleted the joint and the beam, so both are built again. The new joint
    // may have another id, which is why the members and the selection are set anew.
    app->doc.model.segments.clear();
    app->doc.model.nodes.erase(joint);
    joint = add_node(app->doc.model, {0.0, 0.0, 0.0});
    beam = add_segment(app->doc.model, joint, far_joint);
    app->viewport.view.selected_nodes = {joint};
    app->viewport.viewport_state = {};
    app->viewport.view.tool = c.pull ? Tool{tool::PullSegment{}} : Tool{tool::Select{}};
    grab(0);
    drag_along(20.0, 2);
    const Vec3 other = pos(far_joint);
    app->doc.model.segments.erase(beam);
    app->doc.model.nodes.erase(joint);
    // Otherwise the selection goes on naming the deleted joint, so both a dangling selection and a
    // living one are covered.
    if (c.select_other) app->viewport.view.selected_nodes = {far_joint};
    // Moves the pointer directly, since `drag_along` would ask for the handles of a joint that may
    // no longer exist.
    drag_raw({15.0, 0.0});
    EXPECT_FALSE(app->viewport.viewport_state.handle_drag.has_value());
    EXPECT_FALSE(app->viewport.viewport_state.pull_preview.has_value());
    EXPECT_FALSE(app->doc.model.nodes.contains(joint));
    // The drag belongs to the joint it was grabbed on, so its travel must not pass to the one
    // selected now.
    EXPECT_EQ(pos(far_joint), other);
    EXPECT_TRUE(app->doc.model.segments.empty());
    // The drag is already empty, so the release must neither bring the joint back nor create a
    // segment.
    release();
    EXPECT_FALSE(app->doc.model.nodes.contains(joint));
    EXPECT_TRUE(app->doc.model.segments.empty());
  }
}

TEST_F(HandlesTest, CommittedMoveCutsTheSegmentsAgainByTheMeshRule) {
  app->doc.model.settings.mesh_size = 100.0;
  apply_mesh_rule_to_all(app->doc.model);
  // 1000 mm cut by a mesh size of 100 makes 10 parts. Moving the joint to -1000 doubles the
  // length, so the commit has to arrive at 20.
  ASSERT_EQ(app->doc.model.segments.at(beam).subdivisions, 10U);
  drag_exactly(0, -1000.0, false);
  EXPECT_EQ(pos(joint)[0], -1000.0);
  EXPECT_EQ(app->doc.model.segments.at(beam).subdivisions, 20U);
}

TEST_F(HandlesTest, ReadOutAndStatusTexts) {
  struct Case {
    HandleDragKind kind;
    std::uint8_t axis;
    Vec3 start;
    double offset;
    bool ctrl;
    std::uint8_t unit;
    const char* text;
  };
  // A move shows the coordinate reached, a pull only the length pulled: 1200 + 50 reads 1250,
  // while the pull that starts at 500 reads just -35.3. Ctrl steps the travel before it is added,
  // so 14 becomes 10 and -40 + 10 reads -30. In metres there are four decimals.
  const Case cases[] = {
      {HandleDragKind::Move, 2, {0.0, 0.0, 1200.0}, 50.0, false, 0, "Z = 1250.0 mm"},
      {HandleDragKind::Move, 0, {-40.0, 0.0, 0.0}, 14.0, true, 0, "X = -30.0 mm"},
      {HandleDragKind::Pull, 1, {0.0, 500.0, 0.0}, -35.34, false, 0, "Y = -35.3 mm"},
      {HandleDragKind::Pull, 2, {0.0, 0.0, 900.0}, 14.0, true, 0, "Z = 10.0 mm"},
      {HandleDragKind::Move, 2, {0.0, 0.0, 1200.0}, 50.0, false, 1, "Z = 1.2500 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    set_display_unit_flag(c.unit);
    HandleDrag d;
    d.kind = c.kind;
    d.axis = c.axis;
    d.start = c.start;
    d.offset = c.offset;
    EXPECT_EQ(handle_readout(d, c.ctrl), c.text);
  }
  // Back to millimetres, which the status texts below expect.
  set_display_unit_flag(0);

  struct Status {
    bool pull;
    std::uint8_t language;
    std::uint8_t axis;
    double travel;
    const char* text;
  };
  const Status statuses[] = {
      {false, 0, 2, 125.0, "Nœud déplacé selon Z : 125.0 mm"},
      {false, 1, 0, -12.5, "Joint moved along X : -12.5 mm"},
      {true, 0, 1, 40.0, "Segment créé selon Y = 40.0 mm"},
      {true, 1, 2, -60.0, "Segment created along Z = -60.0 mm"},
  };
  for (const Status& s : statuses) {
    SCOPED_TRACE(s.text);
    set_language_flag(s.language);
    app->viewport.view.tool = s.pull ? Tool{tool::PullSegment{}} : Tool{tool::Select{}};
    // A pull moves the selection to its new joint, so each case has to select the original one
    // again.
    app->viewport.view.selected_nodes = {joint};
    drag_exactly(s.axis, s.travel, false);
    EXPECT_EQ(app->status, s.text);
    // Takes the joint back to the origin or removes the pulled segment, so that the travel of each
    // case counts from the same place.
    undo(app->edit());
  }
}

}  // namespace
}  // namespace talvorn::app
