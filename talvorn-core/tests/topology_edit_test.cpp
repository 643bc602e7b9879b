/*
 * Exercises the edits that remove, merge or dissolve nodes and segments, and checks that what
 * refers to them follows: loads, supports, sensors, and the deactivation sets of load cases and
 * configurations. The revision counter serves as a trace of the work, since each elementary
 * deletion, creation or merge adds one. A refused merge or dissolve leaves the whole model equal
 * to its copy, revision included, whereas deleting an unknown id still counts as an edit. Each
 * test builds its own model, so ids can be followed by hand.
 */
#include "talvorn/core/topology_edit.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "edit_test_support.hpp"

namespace talvorn {
namespace {

using edit_testing::add_nodes;
using edit_testing::case_deactivating;
using Kind = DissolveOutcome::Kind;

TEST(DeleteSegment, RemovesItsLoadsAndDeactivationsButNotNodesOrNodalData) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  // A twin between the same nodes: references must be told apart by segment id, not by end nodes.
  const Id keep = add_segment(m, n[0], n[1]);
  LoadCase c = case_deactivating({s, keep});
  c.supports.push_back(Support{n[0], {}});
  // The load to be removed comes first, so the two survivors move up and their order can be
  // checked.
  c.loads = {Distributed{s, {1, 0, 0}, LoadFrame::Global}, NodalForce{n[1], {0, 0, 5}},
             Distributed{keep, {2, 0, 0}, LoadFrame::Local}};
  const Id cid = add_load_case(m, c);
  m.configurations.push_back(Configuration{"sans", {s, keep}});
  const auto rev = m.revision;

  delete_segment(m, s);
  EXPECT_EQ(m.revision, rev + 1);
  EXPECT_FALSE(m.segments.contains(s));
  EXPECT_EQ(m.nodes.size(), 2u);
  const LoadCase& after = m.cases.at(cid);
  EXPECT_EQ(after.deactivated, (std::set<Id>{keep}));
  EXPECT_EQ(after.supports.size(), 1u);
  ASSERT_EQ(after.loads.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<NodalForce>(after.loads[0]));
  EXPECT_EQ(std::get<Distributed>(after.loads[1]).segment, keep);
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{keep}));

  // Comparing against a copy with one more revision shows that an unknown id changes the counter
  // and nothing else.
  const Model before = m;
  delete_segment(m, 999);
  Model expected = before;
  ++expected.revision;
  EXPECT_EQ(m, expected);
}

TEST(DeleteNode, TakesItsSegmentsSupportsNodalLoadsAndSensors) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {50, 50, 0}});
  // The node to delete is the start of two segments and the end of one, so both ends have to be
  // searched.
  const Id s1 = add_segment(m, n[0], n[1]);
  const Id s2 = add_segment(m, n[2], n[0]);
  const Id s3 = add_segment(m, n[0], n[3]);
  const Id other = add_segment(m, n[1], n[2]);
  LoadCase c;
  c.supports = {Support{n[1], {}}, Support{n[0], {}}};
  // The two nodal loads go with the node, and the distributed one goes with segment s2. The force
  // on n[4] is the only load with no tie to the deleted node.
  c.loads = {NodalForce{n[0], {1, 0, 0}}, NodalMoment{n[0], {0, 1, 0}},
             Distributed{s2, {0, 0, 1}, LoadFrame::Global}, NodalForce{n[4], {3, 0, 0}}};
  const Id cid = add_load_case(m, c);
  m.sensors = {Sensor{"A", n[0]}, Sensor{"B", n[1]}};
  const auto rev = m.revision;

  delete_node(m, n[0]);
  EXPECT_EQ(m.revision, rev + 4);  // three segments, then the node
  EXPECT_FALSE(m.nodes.contains(n[0]));
  EXPECT_EQ(m.nodes.size(), 4u);
  EXPECT_EQ(m.segments.size(), 1u);
  EXPECT_TRUE(m.segments.contains(other));
  EXPECT_FALSE(m.segments.contains(s1) || m.segments.contains(s2) || m.segments.contains(s3));
  const LoadCase& after = m.cases.at(cid);
  ASSERT_EQ(after.supports.size(), 1u);
  EXPECT_EQ(after.supports[0].node, n[1]);
  ASSERT_EQ(after.loads.size(), 1u);
  EXPECT_EQ(std::get<NodalForce>(after.loads[0]).node, n[4]);
  ASSERT_EQ(m.sensors.size(), 1u);
  EXPECT_EQ(m.sensors[0].name, "B");

  const auto rev2 = m.revision;
  // An unknown node has no segments to take along, so just the single step for the node is
  // counted.
  delete_node(m, 12345);
  EXPECT_EQ(m.revision, rev2 + 1);
}

TEST(MergeNodes, MovesEverythingOntoKeepAndDropsCollapsedSegments) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {100, 0, 0}, {0, 100, 0}});
  const Id keep = n[0], remove = n[1];
  const Id joining = add_segment(m, keep, remove);  // becomes zero-length
  const Id from_remove = add_segment(m, remove, n[2]);
  const Id to_remove = add_segment(m, n[3], remove);
  const Id twin = add_segment(m, keep, n[2]);  // will join the same pair as from_remove
  LoadCase c;
  // The removed node's support is listed before that of the kept node, with 0.0 against 1.0 in the
  // first direction, so the value that remains tells which of the two survived.
  c.supports = {Support{n[3], {}}, Support{remove, {0.0, {}, {}, {}, {}, {}}},
                Support{keep, {1.0, {}, {}, {}, {}, {}}}};
  // Four loads become three: the distributed one disappears with the collapsed segment, and the
  // others keep their order.
  c.loads = {NodalForce{keep, {1, 0, 0}}, NodalForce{remove, {2, 0, 0}},
             NodalMoment{remove, {0, 0, 3}}, Distributed{joining, {1, 1, 1}, LoadFrame::Global}};
  c.deactivated = {joining, twin};
  const Id cid = add_load_case(m, c);
  m.sensors = {Sensor{"S", remove}};
  m.configurations.push_back(Configuration{"C", {joining, from_remove}});
  const Vec3 keep_pos = m.nodes.at(keep).pos;
  const auto rev = m.revision;

  merge_nodes(m, keep, remove);
  EXPECT_EQ(m.revision, rev + 2);  // one deleted segment, then the merge
  EXPECT_FALSE(m.nodes.contains(remove));
  // The kept node does not move towards the removed one.
  EXPECT_EQ(m.nodes.at(keep).pos, keep_pos);
  EXPECT_FALSE(m.segments.contains(joining));
  // One segment started at the removed node and the other ended there, so both ends must be
  // redirected.
  EXPECT_EQ(m.segments.at(from_remove).a, keep);
  EXPECT_EQ(m.segments.at(to_remove).b, keep);
  EXPECT_TRUE(m.segments.contains(twin));  // duplicates both stay
  const LoadCase& after = m.cases.at(cid);
  ASSERT_EQ(after.supports.size(), 2u);
  EXPECT_EQ(after.supports[0].node, n[3]);
  EXPECT_EQ(after.supports[1].node, keep);
  EXPECT_EQ(after.supports[1].dof[0], 0.0);  // the first one listed wins
  ASSERT_EQ(after.loads.size(), 3u);
  EXPECT_EQ(std::get<NodalForce>(after.loads[0]).node, keep);
  // The two forces now act on one node but stay separate entries; they are not added up.
  EXPECT_EQ(std::get<NodalForce>(after.loads[1]).node, keep);
  EXPECT_EQ(std::get<NodalMoment>(after.loads[2]).node, keep);
  EXPECT_EQ(after.deactivated, (std::set<Id>{twin}));
  EXPECT_EQ(m.sensors[0].node, keep);
  // The collapsed segment leaves the set, while the redirected one keeps its id and stays
  // deactivated.
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{from_remove}));
}

TEST(MergeNodes, RefusesWithoutTouchingRevision) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {1, 0, 0}});
  add_segment(m, n[0], n[1]);
  const Model before = m;
  // The three refusals: a node merged with itself, an unknown node to remove, and an unknown node
  // to keep.
  for (auto [keep, remove] :
       {std::pair{n[0], n[0]}, std::pair{n[0], Id{99}}, std::pair{Id{99}, n[1]}}) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{keep, remove}));
    merge_nodes(m, keep, remove);
    // Equality covers the revision, so a refused merge does not count as an edit.
    EXPECT_EQ(m, before);
  }
}

// Dissolving the middle node of a few small shapes. Nodes: 1 = (0,0,0) is always the one
// dissolved; the shapes name the other ends.
struct DissolveCase {
  const char* name;
  std::vector<std::pair<Id, Id>> segments;  // node indices into the fixed node list
  Kind kind;
  // One step per deleted segment, one for the node and one for a created segment. Joining costs 2
  // + 1 + 1 = 4.
  std::uint64_t revision_delta;
  std::size_t segments_after;
};

// Two segments are joined when they lead to two different far nodes. If both lead to the same one,
// the joined segment would start and end there, so they are removed with the node instead. A loop
// beside an ordinary segment is refused, but loops on their own go with the node.
TEST(DissolveNode, OutcomeAndRevisionByShape) {
  // Node indices: 0 is dissolved, 1 and 2 lie on either side, 3 is off to the side.
  const std::vector<DissolveCase> cases = {
      {"isolated", {}, Kind::RemovedIsolated, 1, 0},
      {"one segment", {{0, 1}}, Kind::RemovedWithSegments, 2, 0},
      {"two to one far node", {{0, 1}, {1, 0}}, Kind::RemovedWithSegments, 3, 0},
      {"two in line", {{1, 0}, {0, 2}}, Kind::Joined, 4, 1},
      {"three", {{0, 1}, {0, 2}, {0, 3}}, Kind::Refused, 0, 3},
      {"a lone loop", {{0, 0}}, Kind::RemovedWithSegments, 2, 0},
      {"loop and a segment", {{0, 0}, {0, 1}}, Kind::Refused, 0, 2},
      {"segment and a loop", {{0, 1}, {0, 0}}, Kind::Refused, 0, 2},
      {"two loops", {{0, 0}, {0, 0}}, Kind::RemovedWithSegments, 3, 0},
  };
  for (const DissolveCase& dc : cases) {
    SCOPED_TRACE(dc.name);
    Model m;
    const auto n = add_nodes(m, {{0, 0, 0}, {-100, 0, 0}, {150, 0, 0}, {0, 50, 0}});
    for (auto [a, b] : dc.segments) add_segment(m, n[a], n[b]);
    const Model before = m;
    const DissolveOutcome out = dissolve_node(m, n[0]);
    EXPECT_EQ(out.kind, dc.kind);
    // Both counters are unsigned; the difference is valid because the revision does not go down.
    EXPECT_EQ(m.revision - before.revision, dc.revision_delta);
    EXPECT_EQ(m.segments.size(), dc.segments_after);
    if (dc.kind == Kind::Refused)
      EXPECT_EQ(m, before);
    else
      EXPECT_FALSE(m.nodes.contains(n[0]));
    // A segment that still named the dissolved node would be caught here.
    for (const auto& [id, seg] : m.segments) {
      EXPECT_TRUE(m.nodes.contains(seg.a) && m.nodes.contains(seg.b)) << "segment " << id;
    }
  }
  // In a model without nodes the request is refused and the revision stays at 0.
  Model empty;
  EXPECT_EQ(dissolve_node(empty, 7).kind, Kind::Refused);
  EXPECT_EQ(empty.revision, 0u);
}

TEST(DissolveNode, JoinCarriesTheLowerSegmentAndSharedDeactivations) {
  Model m;
  const auto n = add_nodes(m, {{-100, 0, 0}, {0, 0, 0}, {150, 0, 0}});
  // This one leaves the middle node and the other arrives there, so the joined ends cannot be
  // taken from the same side of both.
  const Id s1 = add_segment(m, n[1], n[0]);  // lower id: runs from the middle to the left
  const Id s2 = add_segment(m, n[2], n[1]);
  Segment& first = m.segments.at(s1);
  first.subdivisions = 4;
  first.section = 77;
  first.material = 78;
  first.orientation = Roll{0.25};
  first.source = "fichier";
  first.rigid = true;
  // A different value on the higher id: the join has to keep 4, neither 6 nor the sum of 10.
  m.segments.at(s2).subdivisions = 6;
  // The joined segment is deactivated only where both halves were. With just one half off, it
  // comes out active.
  const Id both = add_load_case(m, case_deactivating({s1, s2}));
  const Id one = add_load_case(m, case_deactivating({s2}));
  LoadCase loaded;
  // A load on either half is dropped, not carried over to the joined segment.
  loaded.loads = {Distributed{s1, {1, 0, 0}, LoadFrame::Global}};
  const Id lid = add_load_case(m, loaded);
  m.configurations = {Configuration{"both", {s1, s2}}, Configuration{"one", {s1}}};
  // Read before the call: the joined segment takes the next free id.
  const Id expected_id = m.next_id;

  const DissolveOutcome out = dissolve_node(m, n[1]);
  ASSERT_EQ(out.kind, Kind::Joined);
  EXPECT_EQ(out.segment, expected_id);
  const Segment& j = m.segments.at(out.segment);
  EXPECT_EQ(j.a, n[0]);  // far end of s1
  EXPECT_EQ(j.b, n[2]);  // far end of s2
  EXPECT_EQ(j.subdivisions, 4u);
  EXPECT_EQ(j.section, Id{77});
  EXPECT_EQ(j.material, Id{78});
  EXPECT_EQ(j.orientation, BeamOrientation{Roll{0.25}});
  EXPECT_EQ(j.source, "fichier");
  EXPECT_TRUE(j.rigid);
  EXPECT_EQ(m.cases.at(both).deactivated, (std::set<Id>{out.segment}));
  EXPECT_TRUE(m.cases.at(one).deactivated.empty());
  EXPECT_TRUE(m.cases.at(lid).loads.empty());
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{out.segment}));
  EXPECT_TRUE(m.configurations[1].deactivated.empty());
}

TEST(DissolveNode, RefusesToJoinOntoAMissingFarNode) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}});
  add_segment(m, n[0], n[1]);
  add_segment(m, n[0], 4242);  // as a damaged file could hold
  // The far ends must be checked before anything is deleted, since a refusal has to leave both
  // segments in place.
  const Model before = m;
  EXPECT_EQ(dissolve_node(m, n[0]).kind, Kind::Refused);
  EXPECT_EQ(m, before);
}

}  // namespace
}  // namespace talvorn
