/*
 * Drives the inspector panel through real ImGui frames with simulated pointer and keyboard input,
 * then checks what reached the model, the view state, the undo stack and the status line. The
 * fixture builds a small model. Each frame() draws the panel and leaves the rectangles of the
 * drawn items in inspector_items(), where click(), drag() and type_into() look up their targets by
 * key. An item must therefore have been drawn before it can be used, and a missing key means the
 * panel did not offer it. steps() measures how many undo snapshots and revisions an action cost.
 * Some tests skip the panel and call its commands and text helpers directly.
 */
#include "panels/inspector.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>

#include "oskelde/theme.hpp"
#include "talvorn/core/section.hpp"
#include "../test_support.hpp"

namespace talvorn::app {
namespace {

// Tests prepare state by writing to the model and the view directly, without undo steps, and then
// call steps() to leave that preparation out of the next measurement.
class Inspector : public testing::AppFixture {

 public:
  void SetUp() override {
    AppFixture::SetUp();
    // The display must be taller than the 1900 pixel window of frame(), so that every block of the
    // panel is laid out within reach of the pointer.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 2000);
    create();
    // Flag 1 gives English texts and 0 French; unit flag 0 shows lengths in millimetres and 1 in
    // metres. Tests compare exact texts and typed numbers, so both are fixed here whatever an
    // earlier test left behind.
    set_language_flag(1);
    set_display_unit_flag(0);
    Model& m = app->doc.model;
    // Starting from an empty model makes the counts in the tests, such as three segments, depend
    // only on what is added below.
    m = Model{};
    steel = add_material(m, default_materials()[1]);
    other = add_material(m, default_materials()[0]);
    Section linked = default_sections()[8];
    // Only this section gets a linked material here. Assigning it must change the segments'
    // material as well, which the section tests rely on.
    linked.material = steel;
    a = add_section(m, linked);
    b = add_section(m, default_sections()[2]);
    const Id n0 = add_node(m, {0, 0, 0});
    const Id n1 = add_node(m, {1000, 0, 0});
    const Id n2 = add_node(m, {2000, 0, 0});
    joint = n1;
    // Segments 0 and 1 run end to end along x with section `a`; segment 2 spans both, from 0 to
    // 2000, with section `b`. All three get `other` although `a` is linked to `steel`, so an
    // assignment that brings the linked material along shows up as a change.
    for (auto [p, q, sec] : {std::tuple{n0, n1, a}, std::tuple{n1, n2, a}, std::tuple{n0, n2, b}}) {
      const Id s = add_segment(m, p, q);
      m.segments.at(s).section = sec;
      m.segments.at(s).material = other;
      segments.push_back(s);
    }
    app->doc.undo_stack.clear();
  }

  /// One frame of the inspector in a tall window the width of the inspector panel.
  void frame() {
    // The item rectangles come from this pass, so after any change of selection or model a new
    // frame is needed before has() or a lookup tells the current state.
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 1900));
    ImGui::Begin("inspector", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    inspector_ui(app->edit());
    ImGui::End();
    ImGui::Render();
  }

  bool has(const std::string& key) const { return inspector_items().contains(key); }

  /// Presses and releases the pointer over an item of the last frame, with Ctrl held or not.
  void click(const std::string& key, bool ctrl = false) {
    // Draws once first, so that the rectangle looked up belongs to the current selection and not
    // to a layout from before the test changed it.
    frame();
    // A failed ASSERT leaves only this helper, not the calling test, so the test goes on to its
    // own checks; the streamed key tells which item was missing.
    ASSERT_TRUE(has(key)) << key;
    testing::click_at(inspector_items().at(key).centre(), [this] { frame(); }, ctrl);
    // Parks the pointer far outside the window and draws again, so that no item stays hovered and
    // the items reflect the result of the click.
    ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
    frame();
  }

  /// Presses over a field, moves the pointer `dx` pixels a frame for `frames` frames, releases.
  void drag(const std::string& key, float dx, int frames) {
    frame();
    ASSERT_TRUE(has(key)) << key;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = inspector_items().at(key).centre();
    // One frame with the pointer at rest over the field lets ImGui see it hovered before the
    // button goes down.
    frame();
    io.MouseDown[0] = true;
    frame();
    for (int i = 0; i < frames; ++i) {
      // Each step gets its own frame, because ImGui takes the movement from the difference between
      // frames. A drag of 5 pixels over 20 frames thus moves 100 pixels in 20 separate updates.
      io.MousePos.x += dx;
      frame();
    }
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1000, -1000);
    frame();
  }

  /// Ctrl+clicks a drag field, which turns it into a text field, replaces its text one
  /// character a frame and confirms with Enter.
  void type_into(const std::string& key, const std::string& text) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui finds its named keys through KeyMap, which holds indices into KeysDown. 300 and 301
    // are merely free slots that must match the ones pressed below.
    io.KeyMap[ImGuiKey_Backspace] = 300;
    io.KeyMap[ImGuiKey_Enter] = 301;
    click(key, true);
    // Sixteen presses clear a text of up to sixteen characters, and further ones on an empty field
    // do nothing. Every press is released in a frame of its own, as a key held down would not
    // count as a new press.
    for (int i = 0; i < 16; ++i) {
      io.KeysDown[300] = true;
      frame();
      io.KeysDown[300] = false;
      frame();
    }
    for (char c : text) {
      // Each char is passed on as one code point, so the text must be plain ASCII.
      io.AddInputCharacter(static_cast<unsigned>(c));
      frame();
    }
    // The value is taken on Enter. The frames after it let the field close and the panel show the
    // accepted or refused value.
    io.KeysDown[301] = true;
    frame();
    io.KeysDown[301] = false;
    frame();
  }

  /// Undo snapshots and revision steps since the last call.
  std::pair<std::size_t, std::uint64_t> steps() {
    // Both differences are unsigned, so they mean something only while neither counter has gone
    // back since the last call. The marks start at 0, not at the model's revision, so a test calls
    // this once and drops the result before the action it measures.
    const auto result =
        std::pair{app->doc.undo_stack.size() - undo_mark, app->doc.model.revision - revision_mark};
    undo_mark = app->doc.undo_stack.size();
    revision_mark = app->doc.model.revision;
    return result;
  }

  // Returns a reference into the live model, so writes through it make no undo snapshot. `at`
  // throws if the segment has been deleted.
  Segment& segment(std::size_t i) { return app->doc.model.segments.at(segments[i]); }

  Id steel = 0, other = 0, a = 0, b = 0, joint = 0;
  std::vector<Id> segments;
  std::size_t undo_mark = 0;
  std::uint64_t revision_mark = 0;
};

using Steps = std::pair<std::size_t, std::uint64_t>;

TEST_F(Inspector, JointMovesTakeOneUndoStepPerGesture) {
  const std::size_t before = app->doc.undo_stack.size();
  const std::uint64_t revision = app->doc.model.revision;
  move_joint(app->edit(), joint, {1000, 10, 0}, true);  // drag starts
  // Passing false continues the gesture that the first call opened, so the three moves share one
  // snapshot while the joint ends at the last position, y = 30.
  move_joint(app->edit(), joint, {1000, 20, 0}, false);
  move_joint(app->edit(), joint, {1000, 30, 0}, false);
  EXPECT_EQ(app->doc.undo_stack.size(), before + 1);
  EXPECT_EQ(app->doc.model.nodes.at(joint).pos, (Vec3{1000, 30, 0}));
  EXPECT_GT(app->doc.model.revision, revision);
  // Undo brings the joint back to where the gesture started.
  EXPECT_EQ(app->doc.undo_stack.back().nodes.at(joint).pos, (Vec3{1000, 0, 0}));
  move_joint(app->edit(), 9999, {0, 0, 0}, true);  // a joint that no longer exists changes nothing
  EXPECT_EQ(app->doc.undo_stack.size(), before + 1);
}

TEST_F(Inspector, DropDownTextsAndAssignments) {
  std::set<Id>& sel = app->viewport.view.selected_segments;
  sel = {segments.begin(), segments.end()};
  // The sections are a, a and b, hence mixed, while the material is `other` on all three and is
  // shown by its name.
  EXPECT_EQ(section_choice_text(app->doc.model, sel), "(mixed)");
  EXPECT_EQ(material_choice_text(app->doc.model, sel), default_materials()[0].name);
  sel.insert(424242);  // a stale id makes the selection mixed but is skipped by assignments
  EXPECT_EQ(material_choice_text(app->doc.model, sel), "(mixed)");
  const std::size_t before = app->doc.undo_stack.size();
  // One command sets the section and, since `a` has a linked material, the material too. Both
  // changes on all three segments fit in one undo step.
  assign_section(app->edit(), a);
  EXPECT_EQ(app->doc.undo_stack.size(), before + 1);
  for (Id s : segments) {
    EXPECT_EQ(app->doc.model.segments.at(s).section, std::optional<Id>(a));
    EXPECT_EQ(app->doc.model.segments.at(s).material, std::optional<Id>(steel));
  }
  sel.erase(424242);
  // A section with a linked material is listed as section name, dash, material name. The stale id
  // had to go first, or the text would still read as mixed.
  EXPECT_EQ(section_choice_text(app->doc.model, sel),
            default_sections()[8].name + " — " + default_materials()[1].name);
  app->doc.model.segments.at(segments[0]).section.reset();
  sel = {segments[0]};
  EXPECT_EQ(section_choice_text(app->doc.model, sel), "(none)");
}

TEST_F(Inspector, DeactivateReactivatesOnlyWhenAllAreDisabled) {
  app->viewport.view.selected_segments = {segments[0], segments[1]};
  app->doc.model.segments.at(segments[0]).disabled = true;
  // One of the two is already disabled, so the command disables the other instead of swapping the
  // two states. The second call then finds all disabled and enables both.
  toggle_selected_disabled(app->edit());
  EXPECT_TRUE(app->doc.model.segments.at(segments[1]).disabled);
  toggle_selected_disabled(app->edit());
  EXPECT_FALSE(app->doc.model.segments.at(segments[0]).disabled);
  EXPECT_FALSE(app->doc.model.segments.at(segments[1]).disabled);
}

TEST_F(Inspector, DrawsForAJointSegmentsAndNothing) {
  app->viewport.view.selected_nodes = {joint};
  frame();
  // 77777 names no segment. The frames put it beside a real segment and then alone, so drawing has
  // to cope with ids that outlived their segment.
  app->viewport.view.selected_segments = {segments[0], 77777};
  app->viewport.view.hidden_segments = {segments[2]};
  frame();
  app->viewport.view.selected_segments = {77777};
  frame();
  const Model unchanged = app->doc.model;
  frame();
  EXPECT_EQ(app->doc.model, unchanged);  // showing the fields never edits the model
}

TEST_F(Inspector, BlocksFollowTheSelection) {
  // The origin row needs a source text, and the two-segment case below expects it to be gone even
  // though segment 0 still has one.
  segment(0).source = "import.step";
  const struct {
    const char* what;
    std::set<Id> nodes;
    std::vector<std::size_t> segments;  // positions in `segments`; 9 stands for a stale id
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {"one joint", {joint}, {}, {"joint", "no_selection", "coord:0", "coord:2"}, {"properties"}},
      {"two joints", {joint, 1}, {}, {"no_selection"}, {"joint", "properties"}},
      {"stale joint", {4242}, {}, {"no_selection"}, {"joint"}},
      {"one segment with its origin", {}, {0}, {"properties", "origin", "rigid", "delete"},
       {"no_selection", "joint", "results_card", "case_toggle"}},
      {"two segments", {}, {0, 1}, {"properties", "auto", "roll", "subdivisions", "mirror:2"},
       {"origin"}},
      {"stale first id", {}, {9, 0}, {}, {"properties", "no_selection", "delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app->viewport.view.selected_nodes = c.nodes;
    app->viewport.view.selected_segments.clear();
    for (std::size_t i : c.segments) {
      // Position 9 is turned into an id that no segment has. With it in the selection the panel
      // shows neither the properties nor the empty note, as the last case expects.
      app->viewport.view.selected_segments.insert(i == 9 ? 1
                                                         : segments[i]);  // id 1 names a joint only
    }
    frame();
    for (const std::string& key : c.shown) EXPECT_TRUE(has(key)) << key;
    for (const std::string& key : c.hidden) EXPECT_FALSE(has(key)) << key;
  }
}

TEST_F(Inspector, MassCountsDeactivatedSegmentsAndLeavesOutRigidOnes) {
  // Segment 0 is 1 m of section A in the material `other`.
  const double area = section_properties(app->doc.model.sections.at(a).shape).a;
  // The first 1000 is the segment's length; the second converts from the mass unit of the density
  // to the one selection_size reports.
  const double one = area * 1000.0 * app->doc.model.materials.at(other).density * 1000.0;
  // With a mass of zero the cases that expect 0 would prove nothing, and the tolerance of 1e-9
  // times this mass would shrink to zero.
  ASSERT_GT(one, 0.0);
  const struct {
    const char* what;
    std::function<void(Model&)> change;
    double mass;
  } cases[] = {
      {"plain", [](Model&) {}, one},
      {"deactivated", [&](Model& m) { m.segments.at(segments[0]).disabled = true; }, one},
      {"rigid", [&](Model& m) { m.segments.at(segments[0]).rigid = true; }, 0.0},
      {"no material", [&](Model& m) { m.segments.at(segments[0]).material.reset(); }, 0.0},
      {"missing section", [&](Model& m) { m.segments.at(segments[0]).section = 999; }, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes its own copy, so the rows are independent of each other and the fixture's
    // model stays as built.
    Model model = app->doc.model;
    c.change(model);
    const SelectionSize size = selection_size(model, {segments[0], 555});
    // Id 555 does not exist and adds nothing. The length stays 1000 in every case: a segment
    // without mass, because it is rigid or lacks a material or section, still counts with its
    // length.
    EXPECT_DOUBLE_EQ(size.length, 1000.0);
    EXPECT_NEAR(size.mass, c.mass, 1e-9 * one);
  }
  // A rigid segment selected with a deactivated one: only the deactivated one weighs.
  Model model = app->doc.model;
  model.segments.at(segments[0]).rigid = true;
  model.segments.at(segments[1]).disabled = true;
  const SelectionSize both = selection_size(model, {segments[0], segments[1]});
  // Both lengths count, 1000 + 1000, but only the deactivated segment adds its mass, so the total
  // equals that of one segment.
  EXPECT_DOUBLE_EQ(both.length, 2000.0);
  EXPECT_NEAR(both.mass, one, 1e-9 * one);
}

TEST_F(Inspector, PickingFromTheDropDownsAssignsEverySelectedSegment) {
  app->viewport.view.selected_segments = {segments.begin(), segments.end()};
  steps();
  // Sections A, A and B: the list reads mixed; picking A gives A's linked material too.
  click("sec_assign");
  // Entries of an open list are keyed by the id they assign, so the list has to be opened by the
  // click before this one.
  click(fmt::format("section:{}", a));
  // Three segments change section and material, yet the pick costs one snapshot and one revision.
  EXPECT_EQ(steps(), (Steps{1, 1}));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(segment(i).section, std::optional<Id>(a));
    EXPECT_EQ(segment(i).material, std::optional<Id>(steel));
  }
  EXPECT_FALSE(has(fmt::format("section:{}", a))) << "the list closes";
  // A material picked by hand replaces the one that came with the section; the link acts only at
  // the moment a section is assigned.
  click("mat_assign");
  click(fmt::format("material:{}", other));
  EXPECT_EQ(steps(), (Steps{1, 1}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(segment(i).material, std::optional<Id>(other));
  // Section B has no linked material: the segments keep theirs.
  click("sec_assign");
  click(fmt::format("section:{}", b));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(segment(i).section, std::optional<Id>(b));
    EXPECT_EQ(segment(i).material, std::optional<Id>(other));
  }
}

TEST_F(Inspector, TogglesTakeOneUndoStepAndOneRevision) {
  const Id case_id = add_load_case(app->doc.model, LoadCase{});
  app->doc.model.cases.at(case_id).name = "Vent";
  app->viewport.view.active_case = case_id;
  app->viewport.view.selected_segments = {segments[0], segments[1]};
  // The rows run in order on the same model, and those with an empty `before` start from the
  // result of the row above: "all deactivated" needs both segments disabled by the first row, and
  // "rigid off" needs both made rigid.
  const struct {
    const char* what;
    std::string key;
    std::function<void(Inspector&)> before;
    std::function<void(Inspector&)> check;
  } cases[] = {
      {"mixed deactivation deactivates all", "disable",
       [](Inspector& t) { t.segment(0).disabled = true; },
       [](Inspector& t) { EXPECT_TRUE(t.segment(0).disabled && t.segment(1).disabled); }},
      {"all deactivated reactivates all", "disable", [](Inspector&) {},
       [](Inspector& t) { EXPECT_FALSE(t.segment(0).disabled || t.segment(1).disabled); }},
      {"deactivate in the active case", "case_toggle",
       [&](Inspector& t) { app->doc.model.cases.at(case_id).deactivated = {t.segments[1]}; },
       [&](Inspector& t) {
         // Only segment 1 was deactivated in the case. As with the general button, a mixed state
         // is completed first, so segment 0 joins it.
         EXPECT_EQ(app->doc.model.cases.at(case_id).deactivated,
                   (std::set<Id>{t.segments[0], t.segments[1]}));
       }},
      {"reactivate in the active case", "case_toggle", [](Inspector&) {},
       [&](Inspector&) { EXPECT_TRUE(app->doc.model.cases.at(case_id).deactivated.empty()); }},
      {"rigid for all", "rigid", [](Inspector& t) { t.segment(1).rigid = true; },
       [](Inspector& t) { EXPECT_TRUE(t.segment(0).rigid && t.segment(1).rigid); }},
      {"rigid off for all", "rigid", [](Inspector&) {},
       [](Inspector& t) { EXPECT_FALSE(t.segment(0).rigid || t.segment(1).rigid); }},
      {"auto from a roll", "auto",
       [](Inspector& t) {
         // The two segments start with different kinds of explicit orientation, so the button has
         // to reset a reference vector as well as a roll angle.
         t.segment(0).orientation = Roll{0.5};
         t.segment(1).orientation = RefVector{{0, 1, 0}};
       },
       [](Inspector& t) {
         EXPECT_EQ(t.segment(0).orientation, BeamOrientation{Auto{}});
         EXPECT_EQ(t.segment(1).orientation, BeamOrientation{Auto{}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before(*this);
    // Drops whatever `before` did to the counters, so the next call measures the click alone.
    steps();
    click(c.key);
    EXPECT_EQ(steps(), (Steps{1, 1}));
    c.check(*this);
  }
  // "Auto" while the reference is already automatic changes nothing.
  click("auto");
  // The last row left both segments automatic, and a command that finds nothing to change must not
  // leave an empty undo step.
  EXPECT_EQ(steps(), (Steps{0, 0}));
}

TEST_F(Inspector, ButtonTextsFollowTheSelectionState) {
  const Id case_id = add_load_case(app->doc.model, LoadCase{});
  app->doc.model.cases.at(case_id).name = "Vent";
  app->viewport.view.selected_segments = {segments[0], segments[1]};
  app->viewport.view.active_case.reset();
  frame();
  EXPECT_FALSE(has("case_toggle")) << "no active case";
  // The active case is only an id and can outlive its case, so the button depends on the lookup
  // succeeding, not merely on an id being set.
  app->viewport.view.active_case = 4242;
  frame();
  EXPECT_FALSE(has("case_toggle")) << "an active id naming no case";
  app->viewport.view.active_case = case_id;
  frame();
  EXPECT_TRUE(has("case_toggle"));
  // A stale id makes "all disabled" false.
  segment(0).disabled = segment(1).disabled = true;
  app->viewport.view.selected_segments.insert(99999);
  steps();
  // Both real segments are disabled, but the stale id makes the state count as mixed. The click
  // therefore disables them again instead of enabling them, and still takes its one step.
  click("disable");
  EXPECT_EQ(steps(), (Steps{1, 1}));
  EXPECT_TRUE(segment(0).disabled && segment(1).disabled);
}

TEST_F(Inspector, ActionButtonsReportTheirAction) {
  const Id case_id = add_load_case(app->doc.model, LoadCase{});
  app->viewport.view.active_case = case_id;
  app->viewport.view.selected_segments = {segments[0]};
  const std::pair<std::string, InspectorAction> cases[] = {
      {"mirror:0", InspectorAction::MirrorXy},   {"mirror:1", InspectorAction::MirrorXz},
      {"mirror:2", InspectorAction::MirrorYz},   {"disable", InspectorAction::ToggleDisabled},
      {"case_toggle", InspectorAction::ToggleInCase}, {"hide", InspectorAction::Hide},
      {"sensor", InspectorAction::Sensor},       {"delete", InspectorAction::Delete},
  };
  std::optional<InspectorAction> clicked;
  // Draws the button row alone and only records the action it returns. Nothing is carried out, so
  // "delete" and "hide" can be clicked in the same loop without losing the segment or the
  // selection.
  const auto actions_frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 600));
    ImGui::Begin("actions", nullptr, ImGuiWindowFlags_NoDecoration);
    // A frame without a click returns nothing and must not erase an action reported earlier in the
    // same press and release.
    if (auto action = inspector_actions(app->edit(), app->viewport.view.selected_segments))
      clicked = action;
    ImGui::End();
    ImGui::Render();
  };
  actions_frame();
  float bottom = 0;
  for (const auto& [key, action] : cases) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(has(key));
    // The rectangle is copied, because the frames drawn below record the items again.
    const ItemRect rect = inspector_items().at(key);
    EXPECT_LE(rect.max.x, 320.0F) << "the row wraps inside the panel";
    bottom = std::max(bottom, rect.max.y);
    // Without the reset, a button that reports nothing would pass or fail on the action of the one
    // before it.
    clicked.reset();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = rect.centre();
    actions_frame();
    io.MouseDown[0] = true;
    actions_frame();
    io.MouseDown[0] = false;
    actions_frame();
    EXPECT_EQ(clicked, std::optional<InspectorAction>(action));
  }
  // `bottom` is the lowest edge of all the buttons. More than 40 pixels below the top of the first
  // one means that they take more than a single line.
  EXPECT_GT(bottom - inspector_items().at("mirror:0").min.y, 40.0F) << "the row wraps";
}

TEST_F(Inspector, MirrorHideAndDeleteButtonsRunTheirCommands) {
  const struct {
    const char* key;
    std::size_t undo_steps;
    std::function<void()> check;
  } cases[] = {
      {"hide", 0,
       [&] {
         // Hiding belongs to the view: it clears the selection and leaves all three segments in
         // the model, so its row expects no undo step.
         EXPECT_EQ(app->viewport.view.hidden_segments, (std::set<Id>{segments[1]}));
         EXPECT_TRUE(app->viewport.view.selected_segments.empty());
         EXPECT_EQ(app->doc.model.segments.size(), 3U);
       }},
      {"mirror:2", 1,  // about yOz: the segment from x = 1000 to 2000 gets an image at negative x
       [&] {
         EXPECT_EQ(app->doc.model.segments.size(), 4U);
         ASSERT_EQ(app->viewport.view.selected_segments.size(), 1U);
         const Id image = *app->viewport.view.selected_segments.begin();
         const Segment& s = app->doc.model.segments.at(image);
         // The ends at x = 1000 and 2000 map to -1000 and -2000. Adding them gives -3000 whichever
         // end the image stores first.
         EXPECT_EQ(app->doc.model.nodes.at(s.a).pos[0] + app->doc.model.nodes.at(s.b).pos[0],
                   -3000.0);
       }},
      {"delete", 1,
       [&] {
         EXPECT_FALSE(app->doc.model.segments.contains(segments[1]));
         EXPECT_EQ(app->doc.model.segments.size(), 2U);
       }},
  };
  const Model start = app->doc.model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Every row starts from the same model; otherwise the mirrored image would still be there when
    // "delete" expects two segments to remain.
    app->doc.model = start;
    app->viewport.view.hidden_segments.clear();
    app->viewport.view.selected_segments = {segments[1]};
    // Must come after the model is put back, since that may also set the revision back.
    steps();
    click(c.key);
    EXPECT_EQ(steps().first, c.undo_steps);
    c.check();
  }
}

TEST_F(Inspector, SensorHereArmsTheSensorToolOnTheStudyTab) {
  app->viewport.view.selected_segments = {segments[0]};
  steps();
  click("sensor");
  // The button changes view state only, the tool and the open tab, so it costs neither a snapshot
  // nor a revision.
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Sensor);
  EXPECT_EQ(app->viewport.view.main_tab, 3);
  EXPECT_EQ(steps(), (Steps{0, 0}));
}

TEST_F(Inspector, ShowAllEmptiesTheHiddenSetWithoutAnUndoStep) {
  app->viewport.view.hidden_segments = {segments[2]};
  steps();
  click("show_all");
  EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
  EXPECT_EQ(app->status, "All segments are visible again.");
  EXPECT_EQ(steps(), (Steps{0, 0}));
  // The button is offered only while something is hidden, and the frame that ends click() has
  // already drawn the panel with the set empty.
  EXPECT_FALSE(has("show_all"));
}

TEST_F(Inspector, ADragOfACoordinateIsOneUndoStep) {
  // With a mesh size of 250 a segment about 1000 long is far from 17 subdivisions (1000 / 250 =
  // 4), so a recomputed count cannot match the one set by hand.
  app->doc.model.settings.mesh_size = 250.0;
  segment(0).subdivisions = 17;  // set by hand; the meshing rule takes over on a move
  app->viewport.view.selected_nodes = {joint};
  steps();
  drag("coord:1", 5.0F, 20);
  const auto [undo_steps, revisions] = steps();
  EXPECT_EQ(undo_steps, 1U);
  // The drag lasts 20 moving frames; the lower bound leaves room for frames in which the value
  // does not change yet.
  EXPECT_GE(revisions, 10U) << "the revision follows every changed frame";
  const double y = app->doc.model.nodes.at(joint).pos[1];
  EXPECT_GT(y, 20.0);
  EXPECT_EQ(app->doc.undo_stack.back().nodes.at(joint).pos, (Vec3{1000, 0, 0}));
  EXPECT_NE(segment(0).subdivisions, 17U);
  // A second gesture is a second step.
  drag("coord:0", -5.0F, 6);
  EXPECT_EQ(steps().first, 1U);
  EXPECT_LT(app->doc.model.nodes.at(joint).pos[0], 1000.0);
  // The second snapshot holds the y reached by the first drag, which shows that it was taken
  // between the gestures and not before both.
  EXPECT_EQ(app->doc.undo_stack.back().nodes.at(joint).pos[1], y);
}

TEST_F(Inspector, TypingACoordinateInMetresIsOneUndoStep) {
  set_display_unit_flag(1);
  app->viewport.view.selected_nodes = {joint};
  steps();
  type_into("coord:2", "1.5");
  EXPECT_EQ(steps().first, 1U);
  // The model keeps millimetres whatever unit is displayed, so 1.5 typed in metres is stored as
  // 1500.
  EXPECT_NEAR(app->doc.model.nodes.at(joint).pos[2], 1500.0, 1e-9);
}

TEST_F(Inspector, SubdivisionsAboveTheFieldRangeStayUntilEdited) {
  app->viewport.view.selected_segments = {segments[0], segments[1]};
  segment(0).subdivisions = 40;
  segment(1).subdivisions = 3;
  // 40 lies above the field's maximum of 32. Merely drawing must not write a limited value back,
  // nor spread the first segment's count to the second.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(segment(0).subdivisions, 40U);
  EXPECT_EQ(segment(1).subdivisions, 3U);
  steps();
  // The counts start apart at 40 and 3. The edit brings the value into 1 to 32 and writes the same
  // number to both segments.
  drag("subdivisions", -20.0F, 8);
  EXPECT_EQ(steps().first, 1U);
  EXPECT_LE(segment(0).subdivisions, 32U);
  EXPECT_GE(segment(0).subdivisions, 1U);
  EXPECT_EQ(segment(1).subdivisions, segment(0).subdivisions);
  // The command keeps a typed count within the field's range.
  set_selected_subdivisions(app->edit(), 0, true);
  EXPECT_EQ(segment(1).subdivisions, 1U);
  set_selected_subdivisions(app->edit(), 500, true);
  EXPECT_EQ(segment(1).subdivisions, 32U);
}

TEST_F(Inspector, RollDragTurnsEverySelectedSegmentInOneStep) {
  app->viewport.view.selected_segments = {segments[0], segments[1]};
  steps();
  drag("roll", 6.0F, 10);
  EXPECT_EQ(steps().first, 1U);
  const Roll* roll = std::get_if<Roll>(&segment(0).orientation);
  // Stops here if the drag left another kind of orientation, as the lines below dereference the
  // pointer.
  ASSERT_NE(roll, nullptr);
  EXPECT_GT(roll->angle, 0.0);
  EXPECT_EQ(segment(1).orientation, segment(0).orientation);
  // The field shows degrees: typing 90 stores a quarter turn.
  type_into("roll", "90");
  // The model stores radians: 90 · π / 180 = π / 2. Reading segment 1 shows that the typed value
  // reaches the whole selection and not just the first segment.
  EXPECT_NEAR(std::get<Roll>(segment(1).orientation).angle, M_PI / 2, 1e-12);
}

TEST_F(Inspector, TypedCoordinatesAndRollOutsideTheirLimitsAreRefusedWithoutAStep) {
  struct Case {
    bool joint;
    const char* key;
    const char* typed;
    std::uint8_t language;
    const char* status;
  };
  // The rows cover the separate grounds for refusal: a number too large for a double, a value
  // beyond the field's limits, text that is not a number, and a comma typed in English. The status
  // quotes the input exactly as typed, in the current language.
  const std::vector<Case> cases{
      {true, "coord:0", "1e999", 1, "Value refused: “1e999” is not a finite number."},
      {true, "coord:1", "-1.5e12", 1,
       "Value refused: “-1.5e12” is outside the field's limits (-1.000e12 to 1.000e12)."},
      {true, "coord:2", "nan", 0, "Valeur refusée : « nan » n'est pas un nombre."},
      {false, "roll", "1e999", 1, "Value refused: “1e999” is not a finite number."},
      {false, "roll", "-2e6", 1,
       "Value refused: “-2e6” is outside the field's limits (-1000000 to 1000000)."},
      {false, "roll", "12,5", 1, "Value refused: “12,5”: the decimal mark is a point, not a comma."},
      {false, "subdivisions", "33", 0,
       "Valeur refusée : « 33 » est hors des limites du champ (1 à 32)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " " << c.typed);
    set_language_flag(c.language);
    // Both selections are cleared, because coordinate fields belong to a lone joint and the roll
    // and subdivision fields to segments.
    app->viewport.view.selected_nodes.clear();
    app->viewport.view.selected_segments.clear();
    if (c.joint) {
      app->viewport.view.selected_nodes = {joint};
    } else {
      app->viewport.view.selected_segments = {segments[0]};
    }
    // Comparing the whole model catches a refused value that changed anything at all, not only the
    // edited field.
    const Model before = app->doc.model;
    app->status.clear();
    steps();
    type_into(c.key, c.typed);
    EXPECT_EQ(app->doc.model, before);
    EXPECT_EQ(steps().first, 0U);
    EXPECT_EQ(app->status, c.status);
  }
  // In French the comma is the decimal mark. A value taken after a refusal puts back what the
  // status line said before it, once.
  set_language_flag(0);
  app->status = "Calcul terminé : 1 cas résolus.";
  type_into("roll", "1e999");
  EXPECT_EQ(app->status, "Valeur refusée : « 1e999 » n'est pas un nombre fini.");
  // A second refusal in a row must not be remembered as the earlier text: after 1e999 and 2e6, the
  // accepted 12,5 brings back the message about the calculation, not the first refusal.
  type_into("roll", "2e6");
  type_into("roll", "12,5");
  EXPECT_NEAR(std::get<Roll>(segment(0).orientation).angle, 12.5 * M_PI / 180, 1e-12);
  EXPECT_EQ(app->status, "Calcul terminé : 1 cas résolus.");
  // What was written over a refusal stays when a value is taken.
  app->viewport.view.selected_segments.clear();
  app->viewport.view.selected_nodes = {joint};
  type_into("coord:0", "abc");
  // Stands for another part of the application writing to the status line after the refusal. The
  // accepted value must then leave this newer text alone.
  app->status = "Projet enregistré.";
  type_into("coord:0", "-1234,5");
  EXPECT_EQ(app->doc.model.nodes.at(joint).pos[0], -1234.5);
  EXPECT_EQ(app->status, "Projet enregistré.");
}

TEST(SegmentExtremes, OverTheSegmentsElementsAndStations) {
  // Builds an element whose extremes are easy to predict. Stress rises to the full `vm` at the
  // last of the five stations, the safety factor is lowest at the first, and the normal forces
  // alternate through the given list.
  const auto element = [](std::vector<double> normals, double vm, double sf, double energy) {
    ElementResult e;
    for (std::size_t i = 0; i < e.stations.size(); ++i) {
      e.stations[i].n = normals[i % normals.size()];
      e.stations[i].sigma_vm = vm * static_cast<double>(i + 1) / 5.0;
      e.stations[i].safety_factor = sf + static_cast<double>(i);
      // The components 30 and 40 combine to 50 per station, so the resultant moment peaks at 50 ·
      // 4 = 200 on the last station.
      e.stations[i].my = 30.0 * static_cast<double>(i);
      e.stations[i].mz = 40.0 * static_cast<double>(i);
    }
    e.strain_energy = energy;
    return e;
  };
  CaseResult result;
  // Element 1 has no result and index 7, used below, is past the end. Both are skipped, and a list
  // with only such entries gives no extremes at all.
  result.elements = {element({-120, 80}, 50, 1.5, 10), std::nullopt,
                     element({-80, 120}, 90, 0.8, 5)};
  const struct {
    std::vector<std::size_t> elements;
    std::optional<double> normal;
    double vm, sf, moment, energy;
  } cases[] = {
      {{0}, -120.0, 50.0, 1.5, 200.0, 10.0},
      {{2}, 120.0, 90.0, 0.8, 200.0, 5.0},
      {{0, 1, 2, 7}, -120.0, 90.0, 0.8, 200.0, 15.0},  // a tie in magnitude keeps the first
      {{1, 7}, std::nullopt, 0, 0, 0, 0},
      {{}, std::nullopt, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements.size());
    const std::optional<SegmentExtremes> e = segment_extremes(result, c.elements);
    ASSERT_EQ(e.has_value(), c.normal.has_value());
    if (!e) continue;
    EXPECT_EQ(e->extreme_normal, *c.normal);
    EXPECT_DOUBLE_EQ(e->max_von_mises, c.vm);
    EXPECT_DOUBLE_EQ(e->min_safety_factor, c.sf);
    EXPECT_DOUBLE_EQ(e->max_moment, c.moment);
    EXPECT_DOUBLE_EQ(e->strain_energy, c.energy);
  }
}

TEST_F(Inspector, ResultTextsAndSafetyColours) {
  SegmentExtremes e{123.45, 0.8, -120.4, 9876.6, 250.0};
  // The second argument is the energy of the whole case: 250 of 1000 gives the 25.0 % expected
  // below. With a total of 0 the share is left out.
  std::vector<MetricText> rows = segment_result_texts(e, 1000.0);
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0].label, "σvm max");
  EXPECT_EQ(rows[0].value, "123.5 MPa");
  EXPECT_EQ(rows[1].label, "Strain energy");
  EXPECT_EQ(rows[1].value, format_energy(250.0) + " — 25.0 %");
  EXPECT_EQ(rows[2].label, "SF min");
  EXPECT_EQ(rows[2].value, "0.80");
  EXPECT_EQ(rows[3].label, "Extreme N");
  EXPECT_EQ(rows[3].value, "-120 N (compression)");
  EXPECT_EQ(rows[4].value, "9877 N·mm");
  // The sign decides the word after the force: negative is compression, positive is tension.
  e.extreme_normal = 120.0;
  rows = segment_result_texts(e, 0.0);
  EXPECT_EQ(rows[1].value, format_energy(250.0)) << "no share of a case without energy";
  EXPECT_EQ(rows[3].value, "120 N (tension)");
  set_language_flag(0);
  EXPECT_EQ(segment_result_texts(e, 0.0)[3].value, "120 N (traction)");
  set_language_flag(1);

  const oskelde::Palette& palette = oskelde::current_palette();
  // The values sit on the borders: 0.999 still has the colour of a failing factor, exactly 1.0
  // already has the middle one, and exactly 2.0 the one for ample reserve.
  const std::pair<double, int> colours[] = {{0.8, 29}, {0.999, 29}, {1.0, 35}, {1.5, 35},
                                            {2.0, 33}, {3.0, 33}};
  for (const auto& [sf, entry] : colours) {
    SCOPED_TRACE(sf);
    EXPECT_EQ(inspector_safety_color(sf), palette[entry]);
    e.min_safety_factor = sf;
    EXPECT_EQ(segment_result_texts(e, 0.0)[2].color, std::optional(palette[entry]));
  }
}

TEST_F(Inspector, ResultsCardOnlyForCurrentResultsOfOneSegment) {
  const Id case_id = add_load_case(app->doc.model, LoadCase{});
  app->viewport.view.active_case = case_id;
  app->viewport.view.selected_segments = {segments[0]};
  FeMesh mesh;
  // The mesh maps each segment to element indices, and these index `elements` in the case result.
  // Segment 0 leads to a real result and segment 1 to an empty one.
  mesh.segment_elements = {{segments[0], {0}}, {segments[1], {1}}};
  app->doc.mesh = mesh;
  ElementResult element;
  for (Station& s : element.stations) s.safety_factor = 0.8;
  CaseResult result;
  result.elements = {element, std::nullopt};
  StaticResults results;
  results.cases[case_id] = result;
  app->doc.results = results;
  // Results count as current only while this equals the model's revision, so it has to be set
  // after the last change to the model.
  app->doc.results_revision = app->doc.model.revision;
  frame();
  EXPECT_TRUE(has("results_card"));
  EXPECT_TRUE(has("sf_callout"));
  // The callout depends on the factor and not on the card: it shows at 0.8 and is gone at 1.5.
  for (Station& s : app->doc.results->cases[case_id].elements[0]->stations) s.safety_factor = 1.5;
  frame();
  EXPECT_TRUE(has("results_card"));
  EXPECT_FALSE(has("sf_callout"));

  app->viewport.view.selected_segments = {
      segments[1]};  // no element result: deactivated in the case
  frame();
  EXPECT_TRUE(has("results_none"));
  EXPECT_FALSE(has("results_card"));

  const struct {
    const char* what;
    std::function<void(AppState&)> change;
  } hidden[] = {
      {"two segments", [&](AppState& s) { s.viewport.view.selected_segments.insert(segments[1]); }},
      {"stale results", [](AppState& s) { ++s.doc.model.revision; }},
      {"no active case", [](AppState& s) { s.viewport.view.active_case.reset(); }},
      {"case not solved", [](AppState& s) { s.viewport.view.active_case = 4242; }},
      {"no mesh", [](AppState& s) { s.doc.mesh.reset(); }},
      {"segment not meshed", [&](AppState& s) { s.doc.mesh->segment_elements.erase(segments[0]); }},
  };
  for (const auto& c : hidden) {
    SCOPED_TRACE(c.what);
    // Puts back everything a row may have changed, including the revision match that "stale
    // results" breaks, so that each row removes exactly one condition.
    app->viewport.view.selected_segments = {segments[0]};
    app->viewport.view.active_case = case_id;
    app->doc.mesh = mesh;
    app->doc.results_revision = app->doc.model.revision;
    frame();
    // Confirms that the card was there before the change, so its absence afterwards is due to that
    // one change.
    ASSERT_TRUE(has("results_card"));
    c.change(*app);
    frame();
    EXPECT_FALSE(has("results_card"));
    EXPECT_FALSE(has("results_none"));
    // Figures the model has left are never shown, but the panel says why they are gone.
    EXPECT_EQ(has("results_stale"), std::string(c.what) == "stale results");
  }
}

TEST_F(Inspector, ResultsGoneStaleOrMissingLoadAreSaid) {
  const Id case_id = add_load_case(app->doc.model, LoadCase{});
  app->viewport.view.active_case = case_id;
  app->viewport.view.selected_segments = {segments[0]};
  FeMesh mesh;
  mesh.segment_elements = {{segments[0], {0}}};
  app->doc.mesh = mesh;
  ElementResult element;
  for (Station& s : element.stations) s.safety_factor = 6.96;
  CaseResult result;
  result.elements = {element};
  StaticResults results;
  results.cases[case_id] = result;
  app->doc.results = results;
  app->doc.results_revision = app->doc.model.revision;
  const oskelde::Palette& palette = oskelde::current_palette();
  frame();
  ASSERT_TRUE(has("results_card"));
  EXPECT_FALSE(has("results_warning"));
  EXPECT_FALSE(has("results_stale"));

  // An edit: the note in place of the figures, until the model is back at the solved revision
  // (a new solve, or an undo).
  ++app->doc.model.revision;
  frame();
  EXPECT_TRUE(has("results_stale"));
  EXPECT_FALSE(has("results_card"));
  // Making the revisions equal again is all the panel looks at, so this takes the place of a new
  // solve.
  app->doc.results_revision = app->doc.model.revision;
  frame();
  EXPECT_FALSE(has("results_stale"));
  EXPECT_TRUE(has("results_card"));

  // A case solved without the load on a loose joint: the warning above the card, and its safety
  // factor never green.
  app->doc.results->cases[case_id].uncarried_force = 1118.0;
  // A force the solver could not carry is a property of the case, not of the segment, so the
  // figures stay and a warning joins them.
  frame();
  EXPECT_TRUE(has("results_warning"));
  ASSERT_TRUE(has("results_card"));
  // Screen y grows downwards, so the warning lies above the card when its bottom edge has the
  // smaller value.
  EXPECT_LT(inspector_items().at("results_warning").max.y,
            inspector_items().at("results_card").min.y);
  SegmentExtremes e;
  e.min_safety_factor = 6.96;
  // The last argument marks a case with load left out. It lowers 6.96 from entry 33 to the middle
  // colour 35, while 0.5 keeps the colour of a failing factor.
  EXPECT_EQ(segment_result_texts(e, 0.0, true)[2].color, std::optional(palette[35]));
  EXPECT_EQ(inspector_safety_color(0.5, true), palette[29]);
  EXPECT_EQ(inspector_safety_color(6.96, false), palette[33]);
  // With nothing active the segment has no result, and the warning still says why.
  app->doc.results->cases[case_id].elements = {std::nullopt};
  app->doc.results->cases[case_id].no_active_element = true;
  frame();
  EXPECT_TRUE(has("results_warning"));
  EXPECT_TRUE(has("results_none"));
}

}  // namespace
}  // namespace talvorn::app
