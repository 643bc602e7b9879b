// The editing tools played with the pointer over whole frames: each click's effect on the model,
// the selection, the status line and the undo history.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <set>
#include <string>
#include <variant>

#include "talvorn/core/model.hpp"
#include "commands/edit_commands.hpp"
#include "commands/undo.hpp"
#include "viewport/view_state.hpp"
#include "viewport/viewport.hpp"
#include "viewport_driver.hpp"

namespace talvorn::app {
namespace {

using Tools = testing::ViewportDriver;

// Joints and segments are two separate selections: a click on one kind replaces that kind and
// leaves the other alone.
TEST_F(Tools, SelectClicksSetJointsAndSegmentsApart) {
  app->viewport.view.selected_segments = {s2};
  click_node(n4);
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{n4});
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{s2});  // a joint keeps the segments

  click_segment(s3);
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{s3});
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{n4});

  click(empty_spot(), /*ctrl=*/true);  // Ctrl on nothing changes nothing
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{s3});

  click(empty_spot());
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{n4});  // empty space keeps the joints
  // Changing the selection is not an edit of the model, so none of these clicks may leave an undo
  // step.
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(Tools, CtrlClickAddsOrRemovesTheWholeCandidateSet) {
  // The selection goes from `before` to `after` with one Ctrl+click; `tube` turns on the mode in
  // which a click takes the whole straight run, and `hidden` lists the segments that are not
  // shown.
  struct Case {
    const char* name;
    bool tube;
    std::set<Id> hidden;
    std::set<Id> before;
    std::set<Id> after;
  };
  // A Ctrl+click on s1: alone, or with its straight continuation s2 when the tube mode is on.
  const Case cases[] = {
      {"single, unselected: added", false, {}, {s3}, {s1, s3}},
      {"single, selected: removed", false, {}, {s1, s3}, {s3}},
      {"chain, none selected: both added", true, {}, {}, {s1, s2}},
      {"chain, one selected: the whole chain added", true, {}, {s2}, {s1, s2}},
      {"chain, all selected: all removed", true, {}, {s1, s2, s3}, {s3}},
      {"chain, hidden part never added", true, {s2}, {}, {s1}},
  };
  // The cases can share one model because the clicks change only the selection, and the three view
  // fields they depend on are set afresh each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->viewport.view.continuous_tube = c.tube;
    app->viewport.view.hidden_segments = c.hidden;
    app->viewport.view.selected_segments = c.before;
    // Aimed at the middle of s1, away from its end joints, so that the segment is picked and not a
    // joint.
    click_segment(s1, 0.5, /*ctrl=*/true);
    EXPECT_EQ(app->viewport.view.selected_segments, c.after);
  }
  // Without Ctrl the candidates replace the selection, hidden segments left out.
  app->viewport.view.continuous_tube = true;
  // The run is s1 and s2, but s1 is hidden, so a plain click on s2 selects s2 alone and drops s3.
  app->viewport.view.hidden_segments = {s1};
  app->viewport.view.selected_segments = {s3};
  click_segment(s2);
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{s2});
}

// Runs the same scenario for both tools: a click that cannot apply, one that does, undo and redo,
// and finally a click after the target case has gone.
TEST_F(Tools, SupportAndLoadToolsAddToTheirCaseOnceThenReturnToSelect) {
  for (const bool support : {true, false}) {
    SCOPED_TRACE(support ? "support" : "load");
    // The second pass must start without the first one's case and undo steps, since the sizes
    // below are counted from zero.
    app->doc.model.cases.clear();
    app->doc.undo_stack.clear();
    LoadCase lc;
    lc.name = "Cas 1";
    lc.deactivated = {s3};  // n4 ends only s3: nothing can act on it in this case
    const Id case_id = add_load_case(app->doc.model, lc);
    // Arming is a helper because a successful placement returns to Select, so the tool has to be
    // armed again for the deleted case.
    const auto arm = [&] {
      app->viewport.view.tool =
          support ? Tool{tool::AddSupport{case_id}} : Tool{tool::AddLoad{case_id}};
    };
    arm();
    // The click on a joint that is inactive in this case is turned down, yet the tool stays armed
    // so that another joint can be chosen.
    click_node(n4);
    EXPECT_EQ(tool_kind(app->viewport.view.tool),
              support ? ToolKind::AddSupport : ToolKind::AddLoad);
    EXPECT_TRUE(app->doc.undo_stack.empty());

    const Model before = app->doc.model;
    click_node(n1);
    EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);
    ASSERT_EQ(app->doc.undo_stack.size(), 1U);
    const LoadCase& c = app->doc.model.cases.at(case_id);
    if (support) {
      ASSERT_EQ(c.supports.size(), 1U);
      EXPECT_EQ(c.supports[0].node, n1);
      // An empty optional does not compare equal to 0.0, so this also proves that each degree of
      // freedom is held, not just that none has another value.
      for (const auto& dof : c.supports[0].dof) EXPECT_EQ(dof, 0.0);
      EXPECT_EQ(app->status, "Support (fixed) added at node " + std::to_string(n1) + ".");
    } else {
      ASSERT_EQ(c.loads.size(), 1U);
      EXPECT_EQ(std::get<NodalForce>(c.loads[0]), (NodalForce{n1, {0, 0, -1000}}));
      EXPECT_EQ(app->status, "Nodal load (−1000 N in Z) added at node " + std::to_string(n1) +
                                 " — edit the value in the Cases tab.");
    }
    // The revision has to go up with the edit; the last test in this group depends on it for
    // picking after a change made in place.
    EXPECT_GT(app->doc.model.revision, before.revision);
    const Model after = app->doc.model;
    undo(app->edit());
    // Only the cases are compared after undo and redo, so the check does not depend on what those
    // do to the revision.
    EXPECT_EQ(app->doc.model.cases, before.cases);
    redo(app->edit());
    EXPECT_EQ(app->doc.model.cases, after.cases);

    // The case is deleted while the tool is armed: a click says so and keeps no undo step.
    arm();
    app->doc.model.cases.erase(case_id);
    const Model without = app->doc.model;
    // The redo above has put a step back on the stack, so the expected size is taken here rather
    // than assumed to be zero.
    const std::size_t steps = app->doc.undo_stack.size();
    click_node(n1);
    EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);
    EXPECT_EQ(app->doc.undo_stack.size(), steps);
    EXPECT_EQ(app->doc.model, without);
    // Only the telling part of the message is checked, so the rest of its wording can change.
    EXPECT_NE(app->status.find("no longer exists"), std::string::npos) << app->status;
  }
}

// A joint holds at most one support per load case, while loads on the same joint pile up. The
// refusal must leave the model and both history stacks untouched.
TEST_F(Tools, ASecondSupportOnAJointIsRefusedWhileLoadsAddUp) {
  LoadCase lc;
  lc.name = "Cas 1";
  // A pinned support the user set up on n1, and a nodal force already there.
  lc.supports = {Support{n1, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}}};
  lc.loads = {NodalForce{n1, {0, 0, -500}}};
  const Id case_id = add_load_case(app->doc.model, lc);
  app->doc.redo_stack.push_back(app->doc.model);  // a redo step the refusal must not lose

  app->viewport.view.tool = tool::AddSupport{case_id};
  const Model before = app->doc.model;
  click_node(n1);
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);
  EXPECT_EQ(app->doc.model, before) << "the support set up on the joint stays as it was";
  EXPECT_TRUE(app->doc.undo_stack.empty());
  // A real edit empties the redo stack, so a surviving entry shows that the refused click did not
  // start one.
  EXPECT_EQ(app->doc.redo_stack.size(), 1U);
  EXPECT_EQ(app->status,
            "That joint already carries a support in this case — change or delete it in the "
            "Cases tab.");

  // Another case may hold its own support on the same joint; a load adds to the one there.
  LoadCase other;
  other.name = "Cas 2";
  other.supports = {Support{n2, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
  const Id other_id = add_load_case(app->doc.model, other);
  app->viewport.view.tool = tool::AddSupport{other_id};
  click_node(n1);
  // Two supports: the one set up on n2 and the one just placed on n1. The support that n1 has in
  // the first case does not count here.
  EXPECT_EQ(app->doc.model.cases.at(other_id).supports.size(), 2U);
  app->viewport.view.tool = tool::AddLoad{case_id};
  click_node(n1);
  EXPECT_EQ(app->doc.model.cases.at(case_id).loads.size(), 2U);
  EXPECT_EQ(app->doc.model.cases.at(case_id).supports.size(), 1U);
  // One step for the support in the second case and one for the load in the first; the refused
  // click added none.
  EXPECT_EQ(app->doc.undo_stack.size(), 2U);
}

TEST_F(Tools, DeleteNodesByTheNumberOfSegments) {
  struct Case {
    const char* name;
    Id node;
    std::string status;  // "{}" stands for the joint's id
    bool changes;
  };
  // The number of segments at the joint decides the outcome: none for n5, one for n4, three for
  // n2. Accepted deletions are undone at the end of their pass, so each case meets the same nodes
  // and segments.
  const Case cases[] = {
      {"isolated", n5, "Node {} deleted (isolated point).", true},
      {"one segment", n4, "Node {} deleted together with its segment.", true},
      {"three segments", n2, "Node linked to more than two segments — deletion refused.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Id node = c.node;
    const Model before = app->doc.model;
    // A redo step waiting: a refused deletion must leave it.
    app->doc.undo_stack.clear();
    app->doc.redo_stack = {before};
    app->viewport.view.selected_nodes = {node};
    app->viewport.view.tool = tool::DeleteNodes{};
    click_node(node);
    std::string status = c.status;
    // The refusal message has no placeholder, so the replacement has to be conditional.
    if (const std::size_t at = status.find("{}"); at != std::string::npos) {
      status.replace(at, 2, std::to_string(node));
    }
    EXPECT_EQ(app->status, status);
    // The joint is dropped from the selection in all three cases, even when the deletion itself is
    // refused.
    EXPECT_TRUE(app->viewport.view.selected_nodes.empty());
    EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::DeleteNodes);  // the tool stays
    if (c.changes) {
      EXPECT_FALSE(app->doc.model.nodes.contains(node));
      ASSERT_EQ(app->doc.undo_stack.size(), 1U);
      EXPECT_TRUE(app->doc.redo_stack.empty());
      undo(app->edit());
      EXPECT_EQ(app->doc.model.nodes, before.nodes);
      EXPECT_EQ(app->doc.model.segments, before.segments);
    } else {
      EXPECT_EQ(app->doc.model, before);
      EXPECT_TRUE(app->doc.undo_stack.empty());
      EXPECT_EQ(app->doc.redo_stack.size(), 1U);
    }
  }
  // Two segments: the joint goes and its segments become one.
  app->doc.redo_stack.clear();
  // None of the driver's joints has exactly two segments, so s3 is split first to make one.
  app->viewport.view.tool = tool::JointOnSegment{};
  click_segment(s3, 0.5);
  // The joint tool leaves the joint it created as the only selected one, which is how its id is
  // found.
  const Id middle = *app->viewport.view.selected_nodes.begin();
  app->viewport.view.tool = tool::DeleteNodes{};
  click_node(middle);
  EXPECT_FALSE(app->doc.model.nodes.contains(middle));
  // Only the start of the message is compared, because the test does not fix which segment the two
  // halves are merged into.
  EXPECT_EQ(app->status.rfind("Node " + std::to_string(middle) + " dissolved — segments merged "
                              "into ", 0),
            0U)
      << app->status;
}

// Fills the history to its limit, where recording one more step would push out the oldest. Taking
// that step back after a refusal would not recover the lost one, so a refused deletion must not
// touch the stack at all.
TEST_F(Tools, FullUndoHistoryKeepsItsOldestStepWhenADeletionIsRefused) {
  for (std::size_t i = 0; i < k_undo_limit; ++i) push_undo(app->edit());
  // Marks the oldest step with a recognisable revision; the size alone would not show that it had
  // been replaced.
  app->doc.undo_stack.front().revision = 12345;
  app->viewport.view.tool = tool::DeleteNodes{};
  click_node(n2);
  ASSERT_EQ(app->doc.undo_stack.size(), k_undo_limit);
  EXPECT_EQ(app->doc.undo_stack.front().revision, 12345U);
}

// s3 runs from n2 to n4 and is 1000 long in Z, so s = 0.3 means a joint at about Z = 300. At
// either end the click takes the existing joint and leaves the model and the history alone.
TEST_F(Tools, JointOnSegmentSplitsInsideAndTakesTheEndJointNearAnEnd) {
  app->doc.model.settings.weld_tolerance = 5.0;
  struct Case {
    double s;
    std::optional<Id> end;  // the end joint taken instead of a new one
  };
  const Case cases[] = {{0.0, n2}, {1.0, n4}, {0.5, std::nullopt}, {0.3, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    app->viewport.view.tool = tool::JointOnSegment{};
    const Model before = app->doc.model;
    // Taken anew for each case, because the checks count steps relative to what earlier cases left
    // on the stack.
    const std::size_t steps = app->doc.undo_stack.size();
    click_segment(s3, c.s);
    EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::JointOnSegment);
    ASSERT_EQ(app->viewport.view.selected_nodes.size(), 1U);
    const Id selected = *app->viewport.view.selected_nodes.begin();
    if (c.end) {
      EXPECT_EQ(selected, *c.end);
      EXPECT_EQ(app->doc.model, before);
      EXPECT_EQ(app->doc.undo_stack.size(), steps);
      EXPECT_EQ(app->status, "Point too close to an end — no joint created.");
      continue;
    }
    EXPECT_FALSE(before.nodes.contains(selected));
    EXPECT_EQ(app->status, "Joint " + std::to_string(selected) + " created on segment " +
                               std::to_string(s3) + ".");
    // The position comes from a click on a screen pixel, so it is only close to the aimed one: 290
    // to 310 is accepted for s = 0.3.
    EXPECT_NEAR(app->doc.model.nodes.at(selected).pos[2], 1000 * c.s, 10.0);
    ASSERT_EQ(app->doc.undo_stack.size(), steps + 1);
    const Model after = app->doc.model;
    undo(app->edit());
    EXPECT_EQ(app->doc.model.nodes, before.nodes);
    redo(app->edit());
    EXPECT_EQ(app->doc.model.nodes, after.nodes);
    // Leaves s3 in one piece again, so that the next case's parameter still refers to the whole
    // segment.
    undo(app->edit());
  }
}

// The number in a sensor's name is the count of sensors plus one at the time of the click, not the
// lowest free number.
TEST_F(Tools, SensorsAreNumberedByCountAndOnePerJoint) {
  app->viewport.view.tool = tool::Sensor{};
  click_node(n1);
  ASSERT_EQ(app->doc.model.sensors.size(), 1U);
  EXPECT_EQ(app->doc.model.sensors[0], (Sensor{"Sensor 1", n1}));
  EXPECT_EQ(app->status, "Sensor 1 placed on joint " + std::to_string(n1) + ".");
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);

  // The second click on the same joint changes only the status line: no sensor and no undo step.
  click_node(n1);
  EXPECT_EQ(app->status, "That joint already carries a sensor.");
  EXPECT_EQ(app->doc.model.sensors.size(), 1U);
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);

  // One sensor exists, so this one becomes "Sensor 2", and it is the one left after the erase
  // below.
  click_node(n3);
  // The first sensor goes: the next one is numbered by the count again, like the one left.
  app->doc.model.sensors.erase(app->doc.model.sensors.begin());
  click_node(n4);
  ASSERT_EQ(app->doc.model.sensors.size(), 2U);
  EXPECT_EQ(app->doc.model.sensors[1], (Sensor{"Sensor 2", n4}));
  // Unlike the support and load tools, this one stays armed, so sensors can be placed one after
  // another.
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Sensor);

  // The name is made in the language in force at the click. Two sensors exist, hence number 3, and
  // the names given earlier stay English.
  set_language_flag(0);
  click_node(n5);
  EXPECT_EQ(app->doc.model.sensors.back().name, "Capteur 3");
  undo(app->edit());
  EXPECT_EQ(app->doc.model.sensors.size(), 2U);
}

TEST_F(Tools, PullSegmentClickChoosesTheJointOfTheHandles) {
  app->viewport.view.tool = tool::PullSegment{};
  click_node(n4);
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{n4});
  // The click is not ignored: it clears the joint chosen before, so the handles have nothing to
  // act on.
  click_segment(s1);  // a segment is no joint
  EXPECT_TRUE(app->viewport.view.selected_nodes.empty());
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(Tools, ChosenPointsAreKeptBetweenClicksAndDroppedByEscape) {
  // The first point of a segment, and the joint to project or move, wait for the second click.
  app->viewport.view.tool = tool::AddSegment{};
  click_segment(s1, 0.5);
  // These pointers reach into the tool variant held by the view and are used only until the next
  // click; after that the tool is read again from the view.
  const auto* add = std::get_if<tool::AddSegment>(&app->viewport.view.tool);
  ASSERT_TRUE(add && add->first);
  const auto* first = std::get_if<PickSegment>(&*add->first);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, s1);
  EXPECT_NEAR(first->s, 0.5, 0.01);
  click(empty_spot());  // nothing under the click: still waiting
  EXPECT_TRUE(std::get<tool::AddSegment>(app->viewport.view.tool).first);
  // Escape drops the point and leaves the tool, wherever the pointer is.
  press_key(testing::k_key_escape, outside());
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);

  for (const bool perpendicular : {true, false}) {
    app->viewport.view.tool = tool::Project{perpendicular, std::nullopt};
    // A segment clicked before a joint has been chosen must not be stored or change the tool.
    click_segment(s1);  // a joint is wanted first
    EXPECT_EQ(app->viewport.view.tool, (Tool{tool::Project{perpendicular, std::nullopt}}));
    click_node(n5);
    EXPECT_EQ(app->viewport.view.tool, (Tool{tool::Project{perpendicular, n5}}));
  }
  app->viewport.view.tool = tool::MoveNode{};
  click_node(n5);
  EXPECT_EQ(app->viewport.view.tool, (Tool{tool::MoveNode{n5}}));

  // The chosen joint disappears (undo of its creation, another tool): the tool forgets it.
  app->doc.model.nodes.erase(n5);
  // No click is needed: drawing a frame is enough for the tool to notice that its joint is no
  // longer in the model.
  frame();
  EXPECT_EQ(app->viewport.view.tool, (Tool{tool::MoveNode{}}));
  // The same holds for a picked point: the tool is armed with a joint that has already been
  // erased, and one frame empties it.
  app->viewport.view.tool = tool::AddSegment{PickTarget{PickNode{n5, {}}}};
  frame();
  EXPECT_EQ(app->viewport.view.tool, (Tool{tool::AddSegment{}}));
}

TEST_F(Tools, SegmentProjectionAndMoveToolsRunTheirCommandOnTheSecondClick) {
  // A sixth joint, placed 500 above the line of s2, gives the projection something to drop.
  const Id n6 = add_node(app->doc.model, {1500, 0, 500});
  frame();
  // The clicks and the checks are stored as functions because they must run inside the loop, on
  // the model as it is at that moment. `after` is the tool expected afterwards, armed but with no
  // point chosen.
  struct Case {
    const char* name;
    Tool tool;
    std::function<void()> clicks;
    std::function<void()> check;
    Tool after;
  };
  const Case cases[] = {
      {"segment between two joints", tool::AddSegment{},
       [&] {
         click_node(n4);
         click_node(n5);
       },
       [&] {
         EXPECT_EQ(app->doc.model.segments.size(), 4U);
         // The containers are ordered by id and the newest id is the highest, so the last entry is
         // the one just added.
         const Segment& added = app->doc.model.segments.rbegin()->second;
         EXPECT_EQ(std::set<Id>({added.a, added.b}), std::set<Id>({n4, n5}));
       },
       tool::AddSegment{}},
      {"perpendicular projection", tool::Project{true, std::nullopt},
       [&] {
         click_node(n6);
         click_segment(s2, 0.2);
       },
       [&] {
         ASSERT_EQ(app->doc.model.nodes.size(), 7U);
         // The click at s = 0.2 only says which segment is meant. The new joint lies at the foot
         // of the perpendicular from n6, at X = 1500, wherever along s2 the click fell.
         EXPECT_EQ(app->doc.model.nodes.rbegin()->second.pos, (Vec3{1500, 0, 0}));
       },
       tool::Project{true, std::nullopt}},
      {"move onto a joint", tool::MoveNode{},
       [&] {
         click_node(n5);
         click_node(n4);
       },
       [&] { EXPECT_FALSE(app->doc.model.nodes.contains(n5)); }, tool::MoveNode{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->viewport.view.tool = c.tool;
    const Model before = app->doc.model;
    // Each command, although it takes two clicks, must leave exactly one undo step, so the count
    // starts from zero.
    app->doc.undo_stack.clear();
    c.clicks();
    c.check();
    EXPECT_EQ(app->viewport.view.tool, c.after);  // ready for the next one
    ASSERT_EQ(app->doc.undo_stack.size(), 1U) << app->status;
    const Model after = app->doc.model;
    undo(app->edit());
    EXPECT_EQ(app->doc.model.nodes, before.nodes);
    EXPECT_EQ(app->doc.model.segments, before.segments);
    redo(app->edit());
    EXPECT_EQ(app->doc.model.segments, after.segments);
    // Takes the edit back once more: the counts in the table, 4 segments and 7 joints, hold only
    // when each case starts from the same model.
    undo(app->edit());
    frame();
  }
}

// Hiding is a matter of the view and leaves no undo step; deleting edits the model, and the
// segment and its leftover joint go in a single step.
TEST_F(Tools, DeleteAndHideTheSelectionWithThePointerOverTheView) {
  app->viewport.view.selected_segments = {s3};
  press_key(testing::k_key_h, empty_spot());
  EXPECT_EQ(app->viewport.view.hidden_segments, std::set<Id>{s3});
  EXPECT_TRUE(app->doc.undo_stack.empty());

  app->viewport.view.hidden_segments.clear();
  app->viewport.view.selected_segments = {s3};
  press_key(testing::k_key_delete, empty_spot());
  EXPECT_FALSE(app->doc.model.segments.contains(s3));
  EXPECT_FALSE(app->doc.model.nodes.contains(n4));  // left without any segment
  ASSERT_EQ(app->doc.undo_stack.size(), 1U);
  undo(app->edit());
  EXPECT_TRUE(app->doc.model.segments.contains(s3));
}

TEST_F(Tools, ArmedToolsShowTheirInstructionInTheSelectionChip) {
  app->viewport.view.selected_segments = {s1};
  EXPECT_EQ(selection_chip_text(app->viewport_scope()),
            "Segment " + std::to_string(s1) + " selected · Ctrl+click to extend");
  // s1 is still selected here, so this shows that the prompt of an armed tool takes the place of
  // the selection text.
  app->viewport.view.tool = tool::Sensor{};
  EXPECT_EQ(selection_chip_text(app->viewport_scope()), tool_prompt(app->viewport.view));
  app->viewport.view.selected_segments.clear();
  EXPECT_TRUE(selection_chip_text(app->viewport_scope()));  // a chip even with nothing selected
}

TEST_F(Tools, ClicksFollowTheModelAsItStandsAfterEditsInPlace) {
  app->viewport.view.tool = tool::Sensor{};
  click_node(n1);  // the picking index now holds the model
  ASSERT_EQ(app->doc.model.sensors.size(), 1U);
  // A joint moved in place, as the inspector does (the revision goes up): picked where it went.
  const ImVec2 old_place = node_screen(n5);
  app->doc.model.nodes.at(n5).pos = {500, 0, 600};
  ++app->doc.model.revision;
  // Nothing is at the old place any more, so the sensor count must stay at 1.
  click(old_place);
  EXPECT_EQ(app->doc.model.sensors.size(), 1U);
  click_node(n5);
  ASSERT_EQ(app->doc.model.sensors.size(), 2U);
  EXPECT_EQ(app->doc.model.sensors[1].node, n5);
  // A joint removed without a new revision is not picked from the index left behind.
  const ImVec2 n3_place = node_screen(n3);
  app->doc.model.nodes.erase(n3);
  // The revision is left as it is on purpose: picking has to check its result against the model
  // and not rely on the revision alone.
  app->doc.model.segments.erase(s2);
  click(n3_place);
  EXPECT_EQ(app->doc.model.sensors.size(), 2U);
  app->viewport.view.tool = tool::JointOnSegment{};
  click(n3_place);
  // Splitting a segment would add one, so a count still at 2, for s1 and s3, shows that the erased
  // s2 was not picked either.
  EXPECT_EQ(app->doc.model.segments.size(), 2U);
}

}  // namespace
}  // namespace talvorn::app
