/*
 * Runs the edit commands on small models built by hand and checks what they leave behind: the
 * status text, the model, the undo and redo stacks and the view's selections. The fixture's
 * helpers write straight into the model, so the undo stack counts just what a test pushes through
 * push_undo or a command. Refusals are checked as closely as successes: they must leave the
 * model's content and the history as they were. Most commands go through app->edit(); later tests
 * reach them from the menu and the startup automation, and check that selections drop ids the
 * model has lost.
 */
#include "commands/edit_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "startup/automation.hpp"
#include "frame_update.hpp"
#include "panels/menus.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "test_support.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;

/// The model as it is, revision left out: what a restored model must equal.
Model without_revision(Model m) {
  // An undo or a refusal may hand back the same content under a later revision, so plain equality
  // would fail. The model is taken by value, so the caller's own keeps its revision.
  m.revision = 0;
  return m;
}

/// A new project in French; helpers build the model node by node.
class EditCommands : public AppFixture {
 protected:
  // The language is set again for every test because set_language_flag takes no app: a test that
  // chose English with 1 must not change the French texts that the next one expects.
  void SetUp() override {
    AppFixture::SetUp();
    create();
    set_language_flag(0);
  }

  Model& model() { return app->doc.model; }
  // Adds the node without push_undo, so building a model leaves no undo step. The returned id is
  // the one to use later; tests do not assume that ids start at a given number.
  Id node(double x, double y = 0.0, double z = 0.0) { return add_node(model(), {x, y, z}); }
  Id segment(Id a, Id b) { return add_segment(model(), a, b); }
  /// One earlier command that can be redone: the history then holds one redo step.
  void leave_one_redo_step() {
    // The snapshot is taken before the node at x = -5000 is added, so the undo removes that node
    // again and moves one step to the redo stack. The undo stack returns to its former size. A
    // failed ASSERT leaves just this helper; the calling test runs on.
    push_undo(app->edit());
    node(-5000.0);
    undo(app->edit());
    ASSERT_EQ(app->doc.redo_stack.size(), 1u);
  }
};

// Both stacks are checked because a snapshot taken too early would show in either: as one more
// undo step, or as a redo step lost to a command that changed nothing.
TEST_F(EditCommands, MovingANodeOntoItselfChangesNothingAndKeepsTheRedoStep) {
  const Id n = node(0.0);
  leave_one_redo_step();
  const Model before = model();
  const std::size_t undo_steps = app->doc.undo_stack.size();
  move_node_to_target(app->edit(), n, pick_point::Node{n});
  EXPECT_EQ(app->status, "Cible identique au nœud déplacé — rien à faire.");
  EXPECT_EQ(model(), before);
  EXPECT_EQ(app->doc.undo_stack.size(), undo_steps);
  EXPECT_EQ(app->doc.redo_stack.size(), 1u);
}

TEST_F(EditCommands, MergingANodeMovesItsSegmentsAndOneUndoBringsItBack) {
  // The counter is set by hand so that the two nodes get ids 5 and 9 and the status can be
  // compared with a fixed text.
  model().next_id = 5;
  const Id moved = node(0.0, 0.0, 0.0);
  model().next_id = 9;
  const Id kept = node(10.0, 0.0, 0.0);
  const Id far = node(0.0, 500.0, 0.0);
  const Id s = segment(moved, far);
  const Model before = model();
  move_node_to_target(app->edit(), moved, pick_point::Node{kept});
  EXPECT_EQ(app->status, "Nœud 5 fusionné dans le nœud 9.");
  EXPECT_FALSE(model().nodes.contains(moved));
  // The segment survives the merge under its own id; only its end a switches from 5 to 9. Deleting
  // and recreating it would lose whatever refers to s.
  EXPECT_EQ(model().segments.at(s).a, kept);
  ASSERT_EQ(app->doc.undo_stack.size(), 1u);
  undo(app->edit());
  EXPECT_EQ(without_revision(model()), without_revision(before));
}

TEST_F(EditCommands, MergingWithAMissingNodeIsRefusedWithoutUndoStep) {
  const Id n = node(0.0);
  const Model before = model();
  // n + 100 names no node. The missing id is tried first as the target, then as the node to move;
  // neither may change the model or leave a snapshot.
  move_node_to_target(app->edit(), n, pick_point::Node{n + 100});
  EXPECT_EQ(app->status, "Fusion impossible : nœud introuvable.");
  move_node_to_target(app->edit(), n + 100, pick_point::Node{n});
  EXPECT_EQ(model(), before);
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(EditCommands, MovingANodeOntoASegmentMakesItAJoint) {
  set_language_flag(1);
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  const Id free = node(300.0, 200.0);
  // The parameter decides the place, not the node's own position: 0.25 of the way from x = 0 to x
  // = 1000 is x = 250, although the node starts at x = 300 and its foot would be there.
  move_node_to_target(app->edit(), free, pick_point::OnSegment{s, 0.25});
  EXPECT_EQ(app->status, "Node " + std::to_string(free) + " moved onto segment " +
                             std::to_string(s) + ".");
  EXPECT_NEAR(model().nodes.at(free).pos[0], 250.0, 1e-9);
  EXPECT_NEAR(model().nodes.at(free).pos[1], 0.0, 1e-9);
  // The target is cut at the node: s keeps its id for the part that starts at a and now ends at
  // the moved node.
  EXPECT_EQ(model().segments.at(s).b, free);
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(EditCommands, MovingANodeOntoItsOwnSegmentIsRefusedWithoutUndoStep) {
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  // With a step already in the history, a refusal that removed one snapshot too many would show.
  // On an empty stack that mistake would go unseen.
  push_undo(app->edit());  // an earlier command
  const Model earlier = app->doc.undo_stack.back();
  const Model before = model();
  move_node_to_target(app->edit(), a, pick_point::OnSegment{s, 0.5});
  EXPECT_EQ(app->status, "Déplacement impossible (segment porteur du nœud ?).");
  EXPECT_EQ(model(), before);
  ASSERT_EQ(app->doc.undo_stack.size(), 1u);
  // The size alone would not tell the earlier snapshot from one left by the refused move, so the
  // content is compared too.
  EXPECT_EQ(app->doc.undo_stack.back(), earlier);
}

TEST_F(EditCommands, PerpendicularProjectionCutsTheTargetAtTheFoot) {
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  const Id above = node(400.0, 300.0);
  // Read before the call: the joint is the first thing the projection creates, so it takes this
  // id.
  const Id joint = model().next_id;
  project_node(app->edit(), above, s, true);
  EXPECT_EQ(app->status, "Nœud " + std::to_string(joint) + " créé sur le segment " +
                             std::to_string(s) + " (projection orthogonale).");
  ASSERT_TRUE(model().nodes.contains(joint));
  // The foot of (400, 300) on the X axis is (400, 0), well inside the target, so the target is cut
  // there.
  EXPECT_NEAR(model().nodes.at(joint).pos[0], 400.0, 1e-9);
  // The two segments are the halves of the target. A perpendicular projection adds no segment
  // between the projected node and its foot.
  EXPECT_EQ(model().segments.size(), 2u);
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(EditCommands, RefusedProjectionsLeaveNoUndoStep) {
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  // Above end a: the foot is the end itself.
  const Id over_end = node(0.0, 300.0);
  // Carried by a segment that points away from the target.
  const Id tail = node(500.0, 200.0);
  // The carrying segment runs from y = 200 up to y = 400, so extending it past tip leads away from
  // the target at y = 0. The line does cross the target, but behind the tip, and that does not
  // count.
  const Id tip = node(500.0, 400.0);
  segment(tail, tip);
  const struct {
    const char* name;
    Id node;
    bool perpendicular;
    std::string status;
  } cases[] = {
      {"foot at an end", over_end, true,
       "Projection orthogonale impossible : le pied tombe hors du segment cible (ou dessus/à "
       "ses extrémités)."},
      {"extension going away", tip, false,
       "Prolongement impossible : aucun segment porteur ne rejoint l'intérieur du segment cible "
       "vers l'avant."},
      {"extension of a free node", over_end, false,
       "Prolongement impossible : aucun segment porteur ne rejoint l'intérieur du segment cible "
       "vers l'avant."},
  };
  // One copy serves all the cases: as each refusal must leave the model equal to it, the next case
  // starts from the same state.
  const Model before = model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project_node(app->edit(), c.node, s, c.perpendicular);
    EXPECT_EQ(app->status, c.status);
    EXPECT_EQ(model(), before);
    EXPECT_TRUE(app->doc.undo_stack.empty());
  }
}

TEST_F(EditCommands, ExtensionJoinsTheCarryingSegmentToTheTarget) {
  set_language_flag(1);
  // The carrying segment runs along X from 0 to 100. Carried on past n, its line meets the target,
  // which stands at x = 300 from y = -50 to y = 50, at (300, 0).
  const Id a = node(0.0);
  const Id n = node(100.0);
  segment(a, n);
  const Id low = node(300.0, -50.0);
  const Id high = node(300.0, 50.0);
  const Id target = segment(low, high);
  project_node(app->edit(), n, target, false);
  ASSERT_EQ(app->doc.undo_stack.size(), 1u);
  // The new joint sits where the line of the carrying segment crosses the target.
  std::optional<Id> joint;
  for (const auto& [id, record] : model().nodes) {
    // The joint is found by its position, so the test does not depend on the order in which the
    // command hands out ids. The limit on y leaves out low and high, which share x = 300.
    if (std::abs(record.pos[0] - 300.0) < 1e-9 && std::abs(record.pos[1]) < 1e-9) joint = id;
  }
  ASSERT_TRUE(joint);
  std::optional<Id> link;
  for (const auto& [id, record] : model().segments) {
    // The link must run from the projected node to the joint; the opposite direction would not be
    // found here.
    if (record.a == n && record.b == *joint) link = id;
  }
  ASSERT_TRUE(link);
  EXPECT_EQ(app->status, "Node " + std::to_string(n) + " extended to node " +
                             std::to_string(*joint) + " created on segment " +
                             std::to_string(target) + ", joining segment " +
                             std::to_string(*link) + ".");
}

TEST_F(EditCommands, HidingTheSelectionTouchesOnlyTheView) {
  const Id n0 = node(0.0);
  const Id n1 = node(100.0);
  const Id n2 = node(200.0);
  const Id n3 = node(300.0);
  const std::set<Id> three{segment(n0, n1), segment(n1, n2), segment(n2, n3)};
  // An id hidden earlier, which need not name a segment: hiding has to add to this set, not
  // replace it.
  app->viewport.view.hidden_segments = {999};
  app->viewport.view.selected_segments = three;
  const Model before = model();
  hide_selected_segments(app->edit());
  EXPECT_EQ(app->status, "3 segments cachés (« Montrer tout » dans l'inspecteur pour les "
                         "rétablir).");
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  std::set<Id> hidden = three;
  hidden.insert(999);
  EXPECT_EQ(app->viewport.view.hidden_segments, hidden);
  // Hiding changes the view alone, so it takes no undo step. Undo would otherwise spend a step on
  // something the model does not hold.
  EXPECT_EQ(model(), before);
  EXPECT_TRUE(app->doc.undo_stack.empty());

  set_language_flag(1);
  // This segment is hidden already, yet the status reports 1: the count is the size of the
  // selection, not the number of newly hidden segments. The wording has no singular form.
  app->viewport.view.selected_segments = {*three.begin()};
  hide_selected_segments(app->edit());
  EXPECT_EQ(app->status, "1 segments hidden (“Show all” in the inspector to restore them).");
}

TEST_F(EditCommands, CommandsOnAnEmptySelectionDoNothing) {
  // The segment lies at z = 100, off the xOy plane, so a mirror that took an empty selection to
  // mean the whole model would create images and fail the test.
  const Id a = node(0.0, 0.0, 100.0);
  const Id b = node(100.0, 0.0, 100.0);
  segment(a, b);
  leave_one_redo_step();
  const Model before = model();
  // A marker text: a command with nothing selected must not even write a status.
  app->status = "avant";
  hide_selected_segments(app->edit());
  delete_selected_segments(app->edit());
  mirror_selection(app->edit(), MirrorPlane::Xy);
  EXPECT_EQ(app->status, "avant");
  EXPECT_EQ(model(), before);
  EXPECT_TRUE(app->doc.undo_stack.empty());
  EXPECT_EQ(app->doc.redo_stack.size(), 1u);
  EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
}

TEST_F(EditCommands, DeletingTheOnlySegmentRemovesBothNodesAndTheirSupports) {
  const Id n1 = node(0.0);
  const Id n2 = node(1000.0);
  const Id s = segment(n1, n2);
  LoadCase c;
  c.name = "G";
  // The case refers to both nodes and to the segment, so deleting the segment must also clear two
  // supports, a load on the segment and a load on a node. An entry left behind would name
  // something that is gone.
  c.supports = {Support{n1, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, Support{n2, {0.0, 0.0, 0.0}}};
  c.loads = {Distributed{s, {0, 0, -100}, LoadFrame::Global}, NodalForce{n2, {0, 0, -50}}};
  const Id case_id = add_load_case(model(), c);
  // Copied after the load case is added, so the comparison after the undo covers the supports and
  // loads as well as the geometry.
  const Model before = model();
  app->viewport.view.selected_segments = {s};
  delete_selected_segments(app->edit());
  EXPECT_EQ(app->status, "1 segments supprimés.");
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  EXPECT_TRUE(model().segments.empty());
  EXPECT_FALSE(model().nodes.contains(n1));
  EXPECT_FALSE(model().nodes.contains(n2));
  // The load case itself stays, emptied; at() would throw if it had been removed.
  EXPECT_TRUE(model().cases.at(case_id).supports.empty());
  EXPECT_TRUE(model().cases.at(case_id).loads.empty());
  ASSERT_EQ(app->doc.undo_stack.size(), 1u);
  undo(app->edit());
  EXPECT_EQ(without_revision(model()), without_revision(before));
}

TEST_F(EditCommands, DeletingKeepsNodesThatOtherSegmentsStillUse) {
  set_language_flag(1);
  const Id n1 = node(0.0);
  const Id n2 = node(1000.0);
  const Id n3 = node(2000.0);
  const Id n4 = node(3000.0);
  const Id lone = node(0.0, 500.0);
  // In the chain n1 to n4 the two outer segments go. n1 and n4 lose their last segment and go with
  // them, while n2 and n3 are still held by the middle one: five nodes less two leaves three.
  const Id first = segment(n1, n2);
  const Id second = segment(n2, n3);
  const Id third = segment(n3, n4);
  // Ids that name nothing count in the status but change nothing else.
  app->viewport.view.selected_segments = {first, third, 12345};
  delete_selected_segments(app->edit());
  EXPECT_EQ(app->status, "3 segments deleted.");
  EXPECT_EQ(model().segments.size(), 1u);
  EXPECT_TRUE(model().segments.contains(second));
  EXPECT_EQ(model().nodes.size(), 3u);
  EXPECT_TRUE(model().nodes.contains(n2) && model().nodes.contains(n3));
  // Only the ends of deleted segments are candidates for removal, so a node that had no segment to
  // begin with is kept.
  EXPECT_TRUE(model().nodes.contains(lone)) << "a joint that was no end of a deleted segment";
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(EditCommands, MirroringSegmentsLyingInThePlaneLeavesNoUndoStep) {
  set_language_flag(1);
  // Both nodes have z = 0, so each is its own image in the xOy plane and the mirrored segment
  // would be the segment itself.
  const Id a = node(0.0);
  const Id b = node(100.0, 50.0);
  const Id s = segment(a, b);
  app->viewport.view.selected_segments = {s};
  const Model before = model();
  mirror_selection(app->edit(), MirrorPlane::Xy);
  EXPECT_EQ(app->status, "Mirror xOy — nothing to do (segments lying in the plane).");
  EXPECT_EQ(model(), before);
  EXPECT_TRUE(app->doc.undo_stack.empty());
  // A mirror that does its work selects the images; one with nothing to do must leave the
  // selection alone.
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{s}));
}

TEST_F(EditCommands, MirrorCreatesImagesThenUpdatesThem) {
  const Id a = node(0.0, 0.0, 0.0);
  // b and c at z = 200 get images at z = -200, while a is used by both sides. That gives 3 + 2 = 5
  // nodes and 2 + 2 = 4 segments.
  const Id b = node(100.0, 0.0, 200.0);
  const Id c = node(200.0, 0.0, 200.0);
  const Id first = segment(a, b);
  const Id second = segment(b, c);
  app->viewport.view.selected_segments = {first, second};
  mirror_selection(app->edit(), MirrorPlane::Xy);
  // Node a lies in the plane and is shared; b and c get images.
  EXPECT_EQ(app->status, "Symétrie xOy : 2 segments créés, 2 nœuds créés.");
  EXPECT_EQ(model().segments.size(), 4u);
  EXPECT_EQ(model().nodes.size(), 5u);
  std::set<Id> images;
  for (const auto& [id, record] : model().segments) {
    if (id != first && id != second) images.insert(id);
  }
  // The selection moves from the originals to the images, which is why the originals have to be
  // selected again before the second mirror.
  EXPECT_EQ(app->viewport.view.selected_segments, images);
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);

  // Mirroring the originals again finds their images already there.
  app->viewport.view.selected_segments = {first, second};
  mirror_selection(app->edit(), MirrorPlane::Xy);
  EXPECT_EQ(app->status,
            "Symétrie xOy : 2 segments images déjà présents — propriétés transférées.");
  EXPECT_EQ(model().segments.size(), 4u);
  EXPECT_EQ(app->viewport.view.selected_segments, images);
  // Passing properties on to existing images counts as a change and takes its own undo step, even
  // though no node or segment is added.
  EXPECT_EQ(app->doc.undo_stack.size(), 2u);
}

TEST_F(EditCommands, PlaneNamesFollowTheMirrorPlane) {
  // No coordinate is zero, so the segment lies in none of the three planes and each mirror has an
  // image to make.
  const Id a = node(10.0, 20.0, 30.0);
  const Id b = node(40.0, 50.0, 60.0);
  const Id s = segment(a, b);
  const struct {
    MirrorPlane plane;
    const char* prefix;
  } cases[] = {
      {MirrorPlane::Xy, "Symétrie xOy : "},
      {MirrorPlane::Xz, "Symétrie xOz : "},
      {MirrorPlane::Yz, "Symétrie yOz : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Set again in each turn because the mirror before it left its image selected. The images stay
    // in the model from one case to the next.
    app->viewport.view.selected_segments = {s};
    mirror_selection(app->edit(), c.plane);
    // rfind with position 0 returns 0 only when the status starts with the prefix; the counts
    // after it do not matter here.
    EXPECT_EQ(app->status.rfind(c.prefix, 0), 0u) << app->status;
  }
}

TEST_F(EditCommands, ARefusalWithAFullHistoryKeepsTheOldestSnapshot) {
  const Id a = node(0.0);
  const Id b = node(100.0);
  const Id s = segment(a, b);
  // Fills the history exactly to its limit. Each turn adds a node after its snapshot, so no two
  // snapshots are equal and a lost or shifted one shows in the comparison.
  for (std::size_t i = 0; i < k_undo_limit; ++i) {
    push_undo(app->edit());
    node(-1000.0 - static_cast<double>(i));
  }
  const std::vector<Model> history = app->doc.undo_stack;
  ASSERT_EQ(history.size(), k_undo_limit);
  app->viewport.view.selected_segments = {s};
  mirror_selection(app->edit(), MirrorPlane::Xy);  // lies in the plane: refused
  // The whole stack is compared, not its size. At the limit, a snapshot pushed for the refused
  // command would drive out the oldest one, and removing it afterwards would not bring that one
  // back.
  EXPECT_EQ(app->doc.undo_stack, history);
  move_node_to_target(app->edit(), a, pick_point::OnSegment{s, 0.5});  // its own segment: refused
  EXPECT_EQ(app->doc.undo_stack, history);
  create_segment_between(app->edit(), pick_point::Node{a}, pick_point::Node{b});  // exists: refused
  EXPECT_EQ(app->doc.undo_stack, history);
}

TEST_F(EditCommands, PickPointsResolveToJointsWithinTheWeldTolerance) {
  // On the 1000 mm segment a parameter step of 0.0005 is 0.5 mm, which still counts as the end,
  // while 0.0006 is 0.6 mm and gets a joint of its own.
  model().settings.weld_tolerance = 0.5;
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  // Its end b + 100 names no node, so no position can be worked out along it and the pick gives
  // nothing.
  const Id dangling = segment(a, b + 100);
  // Read after all the nodes and segments are made: the id that a new joint would take.
  const Id k = model().next_id;
  const struct {
    const char* name;
    PickPoint point;
    std::optional<Id> joint;
    bool splits;
  } cases[] = {
      {"0.5 mm from a", pick_point::OnSegment{s, 0.0005}, a, false},
      {"0.5 mm from b", pick_point::OnSegment{s, 0.9995}, b, false},
      {"before a", pick_point::OnSegment{s, -0.2}, a, false},
      {"beyond b", pick_point::OnSegment{s, 1.2}, b, false},
      {"0.6 mm from a", pick_point::OnSegment{s, 0.0006}, k, true},
      {"an existing joint", pick_point::Node{b}, b, false},
      {"a missing joint", pick_point::Node{b + 100}, std::nullopt, false},
      {"a missing segment", pick_point::OnSegment{s + 100, 0.5}, std::nullopt, false},
      {"a segment without its end node", pick_point::OnSegment{dangling, 0.5}, std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resolving can cut a segment, so each case works on a copy. This also keeps k the right id
    // for the case that splits.
    Model m = model();
    EXPECT_EQ(resolve_pick_point(m, c.point), c.joint);
    EXPECT_EQ(m.segments.size(), model().segments.size() + (c.splits ? 1 : 0));
    if (!c.splits) {
      // Without a split the model must be equal in full, revision included, whether the point was
      // found or not.
      EXPECT_EQ(m, model());
    }
  }
}

TEST_F(EditCommands, ASegmentFromAPointAtTheVeryEndOfAnotherStartsAtItsJoint) {
  model().settings.weld_tolerance = 0.5;
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  const Id other = node(0.0, 800.0);
  // The first point is 0.5 mm from a and resolves to a, so no joint uses up an id and the new
  // segment gets this one.
  const Id id = model().next_id;
  create_segment_between(app->edit(), pick_point::OnSegment{s, 0.0005}, pick_point::Node{other});
  EXPECT_EQ(app->status, "Segment " + std::to_string(id) + " créé entre les nœuds " +
                             std::to_string(a) + " et " + std::to_string(other) + ".");
  EXPECT_EQ(model().nodes.size(), 3u) << "no joint made 0.5 mm from a";
  ASSERT_TRUE(model().segments.contains(id));
  const Segment& made = model().segments.at(id);
  EXPECT_EQ(made.a, a);
  EXPECT_EQ(made.b, other);
  EXPECT_EQ(made.source, "manual");
  EXPECT_FALSE(made.section);
  // The new segment runs from (0, 0) to (0, 800), so its element count must be the one the
  // settings give for 800 mm.
  EXPECT_EQ(made.subdivisions, subdivisions_for_length(model().settings, 800.0));
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(EditCommands, ASegmentBetweenTwoSlidingPointsCutsBothSegments) {
  set_language_flag(1);
  // The two node calls may run in either order, so their ids are not relied on. The segment still
  // starts at x = 0, as each result goes to its own parameter.
  const Id s1 = segment(node(0.0), node(1000.0));
  const Id s2 = segment(node(0.0, 500.0), node(1000.0, 500.0));
  const Id j1 = model().next_id;
  // Each cut uses two ids, one for the joint and one for the second half. If the counter stands at
  // 20, the first cut takes 20 and 21, the second 22 and 23, and the joining segment gets 24.
  const Id j2 = j1 + 2;
  const Id id = j2 + 2;
  create_segment_between(app->edit(), pick_point::OnSegment{s1, 0.5},
                         pick_point::OnSegment{s2, 0.25});
  EXPECT_EQ(app->status, "Segment " + std::to_string(id) + " created between nodes " +
                             std::to_string(j1) + " and " + std::to_string(j2) + ".");
  // Four halves and the joining segment make five. One undo takes back both cuts and the segment
  // together, leaving the first two.
  EXPECT_EQ(model().segments.size(), 5u);
  EXPECT_NEAR(model().nodes.at(j2).pos[0], 250.0, 1e-9);
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
  undo(app->edit());
  EXPECT_EQ(model().segments.size(), 2u);
}

TEST_F(EditCommands, RefusedSegmentsRestoreTheModelAndLeaveNoUndoStep) {
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  const Id other = segment(node(0.0, 500.0), node(1000.0, 500.0));
  const std::string cancelled = "Segment déjà existant (ou points confondus) — annulé.";
  const std::string invalid = "Point invalide — segment non créé.";
  // Several of these refusals are known only after a first point has cut its segment, so the
  // command must put the model back, not just stop. A segment counts as existing in either
  // direction.
  const struct {
    const char* name;
    PickPoint p1;
    PickPoint p2;
    std::string status;
  } cases[] = {
      {"both on one segment", pick_point::OnSegment{s, 0.2}, pick_point::OnSegment{s, 0.7},
       "Les deux points sont sur le même segment — rien à créer."},
      {"the same joint twice", pick_point::Node{a}, pick_point::Node{a}, cancelled},
      {"existing segment", pick_point::Node{a}, pick_point::Node{b}, cancelled},
      {"existing segment reversed", pick_point::Node{b}, pick_point::Node{a}, cancelled},
      {"both ends of one segment", pick_point::OnSegment{s, 1e-7}, pick_point::Node{b},
       cancelled},
      // The cut made for the first point puts a segment from it to b, reached backwards here.
      {"reversed after a cut", pick_point::OnSegment{s, 0.5}, pick_point::Node{a}, cancelled},
      {"reversed duplicate of a cut", pick_point::Node{b}, pick_point::OnSegment{s, 0.5},
       cancelled},
      {"second point missing after a cut", pick_point::OnSegment{other, 0.5},
       pick_point::Node{b + 1000}, invalid},
      {"first point missing", pick_point::OnSegment{s + 1000, 0.5},
       pick_point::OnSegment{other, 0.5}, invalid},
  };
  leave_one_redo_step();
  const Model before = model();
  // Solved as it is: a refusal gives the same model back, its results with it.
  app->doc.results = StaticResults{};
  // Results are tied to the revision of the model they were solved for, so the test marks them
  // current before the refusals begin.
  app->doc.results_revision = model().revision;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because a refusal that restores the model may raise the revision;
    // it must never go down.
    const std::uint64_t revision = model().revision;
    create_segment_between(app->edit(), c.p1, c.p2);
    EXPECT_EQ(app->status, c.status);
    EXPECT_EQ(without_revision(model()), without_revision(before));
    EXPECT_GE(model().revision, revision);
    EXPECT_TRUE(app->doc.undo_stack.empty());
    // Even when the revision has risen, the results must still count as current: the model they
    // belong to is back unchanged.
    EXPECT_TRUE(results_current(app->doc));
  }
}

TEST_F(EditCommands, ARestoredModelGetsARevisionItNeverHad) {
  const Id a = node(0.0);
  const Id b = node(1000.0);
  const Id s = segment(a, b);
  const std::uint64_t before = model().revision;
  // The cut raises the revision; the restored model must go past it, not back to it.
  create_segment_between(app->edit(), pick_point::Node{b}, pick_point::OnSegment{s, 0.5});
  EXPECT_GT(model().revision, before + 2);
}

TEST_F(EditCommands, ToolPromptsFollowTheToolAndItsState) {
  set_language_flag(1);
  // The tools that work in two steps appear once with their first pick empty and once with it
  // filled, since that alone changes the prompt. Once its node is chosen, the projection uses one
  // prompt for both kinds.
  const struct {
    Tool tool;
    std::optional<std::string> prompt;
  } cases[] = {
      {tool::Select{}, std::nullopt},
      {tool::AddSupport{}, "Click a node to add the support (Escape to cancel)"},
      {tool::AddLoad{}, "Click a node to add the load (Escape to cancel)"},
      {tool::AddSegment{},
       "Segment creation — click the 1st point: a node or a sliding point on a segment (Escape "
       "to leave)"},
      {tool::AddSegment{PickTarget{}}, "Segment creation — click the 2nd point (Escape to leave)"},
      {tool::DeleteNodes{},
       "Node deletion — click the nodes to delete: 1 segment → both removed, 2 segments → merged, "
       "more → refused (Escape to leave)"},
      {tool::Project{true, std::nullopt},
       "⊥ projection — click the node to project (Escape to leave)"},
      {tool::Project{false, std::nullopt},
       "Extension projection — click the node to project (Escape to leave)"},
      {tool::Project{true, Id{3}},
       "Projection — click the target segment (a joint will be created)"},
      {tool::Project{false, Id{3}},
       "Projection — click the target segment (a joint will be created)"},
      {tool::MoveNode{}, "Node move — click the node to move (Escape to leave)"},
      {tool::MoveNode{Id{3}}, "Move — click the target: a node (merge) or a point on a segment"},
      {tool::PullSegment{},
       "Pull a segment — click a joint, then drag an X, Y or Z handle (Ctrl: 10 mm steps, Escape "
       "to leave)"},
      {tool::JointOnSegment{},
       "Joint on a segment — click a segment where the joint goes (Escape to leave)"},
      {tool::Sensor{}, "Sensor — click the joint to monitor (Escape to leave)"},
  };
  for (const auto& c : cases) {
    // Entries for the same tool share an index; the expected prompt in the failure text tells them
    // apart.
    SCOPED_TRACE(static_cast<int>(c.tool.index()));
    app->viewport.view.tool = c.tool;
    EXPECT_EQ(tool_prompt(app->viewport.view), c.prompt);
  }
}

TEST_F(EditCommands, ToolPromptsInFrench) {
  app->viewport.view.tool = tool::MoveNode{Id{3}};
  EXPECT_EQ(tool_prompt(app->viewport.view),
            "Déplacement — cliquer la cible : un nœud (fusion) ou un point sur un segment");
  app->viewport.view.tool = tool::Project{true, std::nullopt};
  EXPECT_EQ(tool_prompt(app->viewport.view),
            "Projection ⊥ — cliquer le nœud à projeter (Échap pour quitter)");
}

TEST_F(EditCommands, IdSetsOfTheModel) {
  const Id a = node(0.0);
  const Id b = node(100.0);
  const Id c = node(200.0);
  node(300.0);  // no segment ends here
  const Id first = segment(a, b);
  const Id second = segment(b, c);
  // used_node_ids reads the ends of the segments and does not look them up, so c + 1000 is in its
  // result although no such node exists.
  const Id third = segment(c, c + 1000);  // its far end names no node
  model().segments.at(first).section = 70;
  model().segments.at(third).section = 70;
  model().segments.at(second).section = 71;
  // This segment has no section and adds nothing to the section ids; 70, used by two segments,
  // appears once.
  const Id plain = segment(a, c);
  EXPECT_EQ(used_node_ids(model()), (std::set<Id>{a, b, c, c + 1000}));
  EXPECT_EQ(referenced_section_ids(model()), (std::set<Id>{70, 71}));
  // The hidden ids are taken away from the segments of the model, so 4242, which names none, has
  // no effect.
  EXPECT_EQ(unhidden_segment_ids(model(), {second, 4242}), (std::set<Id>{first, third, plain}));
  EXPECT_TRUE(used_node_ids(Model{}).empty());
  EXPECT_TRUE(referenced_section_ids(Model{}).empty());
}

TEST_F(EditCommands, RemeshingKeepsHandSetCountsAndAlwaysReports) {
  model().settings.default_subdivisions = 4;
  model().settings.mesh_size.reset();
  const Id ruled = segment(node(0.0), node(1000.0));
  const Id by_hand = segment(node(0.0, 500.0), node(1000.0, 500.0));
  // The count itself tells the two apart: 4 is what the settings give, so this segment follows
  // them, while 9 does not match and is taken as set by hand.
  model().segments.at(ruled).subdivisions = 4;
  model().segments.at(by_hand).subdivisions = 9;
  remesh_all_segments(app->edit(), 6, std::nullopt);
  EXPECT_EQ(app->status, "Maillage mis à jour : 1 segment(s) redécoupé(s). Les subdivisions "
                         "réglées à la main sont conservées.");
  EXPECT_EQ(model().segments.at(ruled).subdivisions, 6u);
  EXPECT_EQ(model().segments.at(by_hand).subdivisions, 9u);
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);

  set_language_flag(1);
  // A 250 mm element length gives the 1000 mm segment 4 elements again.
  remesh_all_segments(app->edit(), 6, 250.0);
  EXPECT_EQ(app->status,
            "Mesh updated: 1 segment(s) re-subdivided. Subdivisions set by hand are kept.");
  EXPECT_EQ(model().segments.at(ruled).subdivisions, 4u);
  remesh_all_segments(app->edit(), 6, 250.0);
  EXPECT_EQ(app->status.rfind("Mesh updated: 0 segment(s)", 0), 0u) << app->status;
  // The third call changes no segment but still reports and takes an undo step, so three calls
  // leave three steps.
  EXPECT_EQ(app->doc.undo_stack.size(), 3u);
}

TEST_F(EditCommands, TheEditMenuDeletesAndHidesTheSelection) {
  const Id a = node(0.0);
  const Id b = node(100.0);
  const Id c = node(200.0);
  const Id first = segment(a, b);
  const Id second = segment(b, c);
  // The commands are fetched before anything is selected, so they must read the selection when
  // they are called.
  const MenuCommands commands = shell_menu_commands(*app);
  app->viewport.view.selected_segments = {first};
  commands.hide_selected_segments();
  EXPECT_EQ(app->viewport.view.hidden_segments, (std::set<Id>{first}));
  app->viewport.view.selected_segments = {second};
  commands.delete_selected_segments();
  EXPECT_FALSE(model().segments.contains(second));
  // c was held by the deleted segment alone, while b is still an end of the first. The single undo
  // step comes from the deletion; hiding took none.
  EXPECT_FALSE(model().nodes.contains(c));
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(EditCommands, SelectionsForgetWhatTheModelNoLongerHolds) {
  // n1 — s1 — n2 — s2 — n3 along X; each case removes some of it, or brings some back.
  struct Ids {
    Id n1, n2, n3, s1, s2;
  };
  struct Case {
    const char* name;
    // Sets the selections, then changes the model.
    std::function<void(AppState&, const Ids&)> act;
    // The expected sets depend only on the ids passed in, so plain function pointers do. The
    // action needs std::function because the last case captures one_frame.
    std::set<Id> (*segments)(const Ids&);
    std::set<Id> (*nodes)(const Ids&);
    std::set<Id> (*hidden)(const Ids&);
  };
  // Runs one whole update between NewFrame and Render, as ImGui requires, so that checks made once
  // per frame get their turn.
  const auto one_frame = [this] {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
  };
  const Case cases[] = {
      {"deleting a segment takes its lone joint out of the joint selection",
       [](AppState& a, const Ids& i) {
         // n1 ends only s1 and goes with it; n2 is kept by s2 and so stays selected.
         a.viewport.view.selected_segments = {i.s1};
         a.viewport.view.selected_nodes = {i.n1, i.n2};
         a.viewport.view.tool = tool::MoveNode{i.n1};
         delete_selected_segments(a.edit());
       },
       [](const Ids&) { return std::set<Id>{}; }, [](const Ids& i) { return std::set<Id>{i.n2}; },
       [](const Ids&) { return std::set<Id>{}; }},
      {"undoing a deletion then redoing it",
       [](AppState& a, const Ids& i) {
         a.viewport.view.selected_segments = {i.s2};
         delete_selected_segments(a.edit());
         // The undo brings s2 and n3 back so that they can be selected and hidden; the redo then
         // removes them again and must clean the selections itself, as no frame runs.
         undo(a.edit());
         a.viewport.view.selected_segments = {i.s1, i.s2};
         a.viewport.view.selected_nodes = {i.n3, i.n1};
         a.viewport.view.hidden_segments = {i.s2};
         a.viewport.view.tool = tool::MoveNode{i.n3};
         redo(a.edit());
       },
       [](const Ids& i) { return std::set<Id>{i.s1}; },
       [](const Ids& i) { return std::set<Id>{i.n1}; }, [](const Ids&) { return std::set<Id>{}; }},
      {"an edit in place, seen by the next frame",
       [&one_frame](AppState& a, const Ids& i) {
         a.viewport.view.selected_segments = {i.s1, i.s2};
         a.viewport.view.selected_nodes = {i.n1, i.n3};
         a.viewport.view.hidden_segments = {i.s1};
         a.viewport.view.tool = tool::MoveNode{i.n1};
         // Changes the model directly, with no command that could clean the selections. The next
         // frame has to notice that n1 and s1 are gone.
         ASSERT_EQ(dissolve_node(a.doc.model, i.n1).kind,
                   DissolveOutcome::Kind::RemovedWithSegments);
         one_frame();
       },
       [](const Ids& i) { return std::set<Id>{i.s2}; },
       [](const Ids& i) { return std::set<Id>{i.n3}; }, [](const Ids&) { return std::set<Id>{}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new project for each case, so nodes, history and selections of the one before do not carry
    // over.
    create();
    app->windows.splash_open = false;
    Ids ids{};
    ids.n1 = node(0.0);
    ids.n2 = node(1000.0);
    ids.n3 = node(2000.0);
    ids.s1 = segment(ids.n1, ids.n2);
    ids.s2 = segment(ids.n2, ids.n3);
    c.act(*app, ids);
    EXPECT_EQ(app->viewport.view.selected_segments, c.segments(ids));
    EXPECT_EQ(app->viewport.view.selected_nodes, c.nodes(ids));
    EXPECT_EQ(app->viewport.view.hidden_segments, c.hidden(ids));
    // The move tool stays active and forgets only its chosen node, so the user can pick another.
    const auto* move = std::get_if<tool::MoveNode>(&app->viewport.view.tool);
    ASSERT_NE(move, nullptr);
    EXPECT_FALSE(move->node) << "the joint chosen for the move is gone";
  }
}

TEST_F(EditCommands, ASegmentCreatedAfterAnUndoIsNeitherSelectedNorHidden) {
  const Id a = node(0.0);
  const Id b = node(1000.0);
  segment(a, b);
  // An import-like command creates a joint and a segment; the user selects and hides them.
  push_undo(app->edit());
  const Id c = node(2000.0);
  const Id created = segment(b, c);
  app->viewport.view.selected_segments = {created};
  app->viewport.view.selected_nodes = {c};
  app->viewport.view.hidden_segments = {created};
  // The selections must be cleaned here, while the ids name nothing. Once the ids are used again,
  // a stale entry looks just like a valid one.
  undo(app->edit());
  // The undo gave the id counter back: the next joint and segment take the same ids.
  push_undo(app->edit());
  const Id again_node = node(0.0, 1000.0);
  const Id again = segment(a, again_node);
  // If the ids were not handed out again, the checks below would pass without proving anything, so
  // the test stops here.
  ASSERT_EQ(again_node, c);
  ASSERT_EQ(again, created);
  EXPECT_FALSE(app->viewport.view.selected_segments.contains(again));
  EXPECT_FALSE(app->viewport.view.selected_nodes.contains(again_node));
  EXPECT_FALSE(app->viewport.view.hidden_segments.contains(again))
      << "the new segment would be invisible";
  // Delete acts on the new segment only when the user selects it.
  app->viewport.view.selected_segments.insert(again);
  delete_selected_segments(app->edit());
  EXPECT_FALSE(model().segments.contains(again));
  // The segment between a and b is left: the deletion took only the one selected by hand.
  EXPECT_EQ(model().segments.size(), 1u);
}

TEST_F(EditCommands, StartupMirrorMirrorsTheNamedSegments) {
  const Id a = node(0.0, 100.0);
  const Id b = node(100.0, 100.0);
  const Id c = node(200.0, 100.0);
  const Id first = segment(a, b);
  segment(b, c);
  AutomationVariables vars;
  // The text is the plane, a colon and the id of the segment to mirror.
  vars.mirror = "XZ:" + std::to_string(first);
  apply_startup_automation(*app, vars);
  // Only the named segment is mirrored. Both its nodes lie at y = 100, off the xOz plane, so each
  // needs an image at y = -100 and none is shared.
  EXPECT_EQ(app->status, "Symétrie xOz : 1 segments créés, 2 nœuds créés.");
  ASSERT_EQ(app->viewport.view.selected_segments.size(), 1u);
  const Segment& image = model().segments.at(*app->viewport.view.selected_segments.begin());
  EXPECT_NEAR(model().nodes.at(image.a).pos[1], -100.0, 1e-9);
  EXPECT_NEAR(model().nodes.at(image.b).pos[1], -100.0, 1e-9);
}

}  // namespace
}  // namespace talvorn::app
