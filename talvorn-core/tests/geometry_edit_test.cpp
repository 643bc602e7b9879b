/*
 * Exercises the edits that cut, join, place and extend bars in a Model. A typical test notes
 * next_id and revision, runs one edit, then predicts the new ids from next_id and checks
 * positions, copied properties and the rise of the revision. Refusals are checked by comparing the
 * whole Model with a copy taken just before the call, so a half-done edit also fails. The fixtures
 * Bar and Extend supply a base model, and their table loops work on a fresh copy or a fresh model
 * in each row, which keeps ids and revisions the same from row to row.
 */
#include "talvorn/core/geometry_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "edit_test_support.hpp"

namespace talvorn {
namespace {

using edit_testing::add_nodes;
using edit_testing::case_deactivating;

// The tolerance is absolute and applies to each coordinate separately. It suits positions that
// come out of an interpolation or a projection, where the last bits may differ from the round
// numbers written in the tests.
void expect_near(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "coordinate " << k;
}

// One cut at a quarter of the length, on a segment whose properties were set by hand, so that a
// property lost on either part shows up. The first part keeps the id s; the new node and the
// second part take the next two ids.
TEST(SplitSegment, IdsPropertiesDeactivationAndRevision) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 40, -8}});
  const Id s = add_segment(m, n[0], n[1]);
  Segment& seg = m.segments.at(s);
  seg.subdivisions = 6;
  seg.section = 50;
  seg.material = 51;
  seg.orientation = RefVector{{0, 0, 1}};
  seg.source = "import";
  seg.disabled = true;
  seg.rigid = true;
  // This case both deactivates s and loads it: the deactivation must spread to the new part, while
  // the load entry must keep naming s.
  LoadCase c = case_deactivating({s});
  c.loads = {Distributed{s, {0, 0, -100}, LoadFrame::Global}};
  const Id cid = add_load_case(m, c);
  const Id untouched = add_load_case(m, case_deactivating({}));
  m.configurations = {Configuration{"allégée", {s}}, Configuration{"autre", {}}};
  // Read once the setup is complete, so that k is the very next id to be handed out: the cut node
  // gets k and the second part k + 1.
  const Id k = m.next_id;
  const auto rev = m.revision;

  const auto node = split_segment(m, s, 0.25);
  ASSERT_EQ(node, k);
  EXPECT_EQ(m.next_id, k + 2);
  EXPECT_EQ(m.revision, rev + 2);
  // A quarter of the way from (0, 0, 0) to (100, 40, -8): 0.25 * 100 = 25, 0.25 * 40 = 10 and 0.25
  // * -8 = -2.
  expect_near(m.nodes.at(k).pos, {25, 10, -2});
  const Segment& first = m.segments.at(s);
  const Segment& second = m.segments.at(k + 1);
  EXPECT_EQ(first.a, n[0]);
  EXPECT_EQ(first.b, k);
  EXPECT_EQ(second.a, k);
  EXPECT_EQ(second.b, n[1]);
  for (const Segment* part : {&first, &second}) {
    // The count is copied, not shared out: both parts have 6 elements, so the original length now
    // carries 12.
    EXPECT_EQ(part->subdivisions, 6u);
    EXPECT_EQ(part->section, Id{50});
    EXPECT_EQ(part->material, Id{51});
    EXPECT_EQ(part->orientation, (BeamOrientation{RefVector{{0, 0, 1}}}));
    EXPECT_EQ(part->source, "import");
    EXPECT_TRUE(part->disabled && part->rigid);
  }
  EXPECT_EQ(m.cases.at(cid).deactivated, (std::set<Id>{s, k + 1}));
  EXPECT_TRUE(m.cases.at(untouched).deactivated.empty());
  ASSERT_EQ(m.cases.at(cid).loads.size(), 1u);
  EXPECT_EQ(std::get<Distributed>(m.cases.at(cid).loads[0]).segment, s);
  EXPECT_EQ(std::get<Distributed>(m.cases.at(cid).loads[0]).f, Vec3({0, 0, -100}));
  // The study's variant removes the whole member, not half of it.
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{s, k + 1}));
  EXPECT_TRUE(m.configurations[1].deactivated.empty());
}

// The parameter 1.5 on a 10 mm segment puts the node at x = 15, past the end b. A caller that
// needs the cut to lie inside the segment must limit the parameter itself.
TEST(SplitSegment, ParameterIsNotClamped) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {10, 0, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  const auto k = split_segment(m, s, 1.5);
  ASSERT_TRUE(k);
  expect_near(m.nodes.at(*k).pos, {15, 0, 0});
}

TEST(SplitSegment, RefusesMissingSegmentOrEndNode) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}});
  const Id dangling_b = add_segment(m, n[0], 900);
  const Id dangling_a = add_segment(m, 901, n[0]);
  // add_segment accepted ends that name no node (900 and 901), so the model really holds both
  // broken segments. The copy shows that a refused split leaves nothing behind, such as a node
  // added before the missing end was noticed.
  const Model before = m;
  for (Id s : {Id{777}, dangling_b, dangling_a}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(split_segment(m, s, 0.5));
    EXPECT_EQ(m, before);
  }
}

// A segment along x from (0,0,0) to (100,0,0) with the default 0.5 mm tolerance.
struct Bar : ::testing::Test {
  Model m;
  Id a = 0, b = 0, s = 0;
  void SetUp() override {
    a = add_node(m, {0, 0, 0});
    b = add_node(m, {100, 0, 0});
    s = add_segment(m, a, b);
  }
};

TEST_F(Bar, SplitAtProjectionCutsOnlyWellInsideTheSegment) {
  struct Row {
    const char* name;
    Vec3 node;
    std::optional<double> foot_x;  // where the cut lands, when there is one
  };
  const Row rows[] = {
      {"far off the segment, foot in the middle", {50, 800, -30}, 50.0},
      {"foot 0.3 mm from a", {0.3, 20, 0}, std::nullopt},
      {"foot 0.3 mm from b", {99.7, -20, 0}, std::nullopt},
      {"foot 0.6 mm from a", {0.6, 20, 0}, 0.6},
      {"foot before a", {-10, 5, 0}, std::nullopt},
      {"foot beyond b", {130, 5, 0}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model work = m;
    const Id n = add_node(work, row.node);
    const Model before = work;
    const auto cut = split_segment_at_projection(work, n, s);
    ASSERT_EQ(cut.has_value(), row.foot_x.has_value());
    if (!cut) {
      EXPECT_EQ(work, before);
      continue;
    }
    EXPECT_EQ(*cut, before.next_id);
    EXPECT_EQ(work.revision, before.revision + 2);
    expect_near(work.nodes.at(*cut).pos, {*row.foot_x, 0, 0});
    EXPECT_EQ(work.nodes.at(n).pos, row.node);  // the node stays put and unconnected
    for (const auto& [id, seg] : work.segments) EXPECT_TRUE(seg.a != n && seg.b != n);
  }
  const Model before = m;
  // The node a is an end of s, so its foot is that end itself and there is nothing to cut. The
  // next two calls name a missing node and a missing segment.
  EXPECT_FALSE(split_segment_at_projection(m, a, s));
  EXPECT_FALSE(split_segment_at_projection(m, 999, s));
  EXPECT_FALSE(split_segment_at_projection(m, a, 999));
  EXPECT_EQ(m, before);
}

// The parameter is limited here, unlike in split_segment: on this 100 mm bar 0 and -3 both land at
// x = 0.1 and 1 lands at 99.9, so neither part gets zero length.
TEST_F(Bar, MoveNodeOntoSegmentClampsAndJoins) {
  struct Row {
    double t;
    double x;
  };
  for (const Row row : {Row{0.0, 0.1}, Row{1.0, 99.9}, Row{0.4, 40.0}, Row{-3.0, 0.1}}) {
    SCOPED_TRACE(row.t);
    Model work = m;
    const Id n = add_node(work, {30, 30, 30});
    const Id far = add_node(work, {30, 60, 30});
    // The node already carries a segment and a support. Both must still refer to n after the move,
    // which is why n keeps its id and the cut node is the one that disappears.
    const Id own = add_segment(work, n, far);
    LoadCase c;
    c.supports = {Support{n, {}}};
    const Id cid = add_load_case(work, c);
    const Model before = work;

    ASSERT_TRUE(move_node_onto_segment(work, n, s, row.t));
    // The split accounts for two steps of the revision and the rest of the move for one. Two ids
    // are used up, even though the node that took the first of them is gone at the end.
    EXPECT_EQ(work.revision, before.revision + 3);
    EXPECT_EQ(work.next_id, before.next_id + 2);
    expect_near(work.nodes.at(n).pos, {row.x, 0, 0});
    EXPECT_FALSE(work.nodes.contains(before.next_id));  // the cut was merged into n
    EXPECT_EQ(work.segments.at(s).b, n);
    EXPECT_EQ(work.segments.at(before.next_id + 1).a, n);
    EXPECT_EQ(work.segments.at(before.next_id + 1).b, b);
    EXPECT_EQ(work.segments.at(own).a, n);
    EXPECT_EQ(work.cases.at(cid).supports[0].node, n);
  }
  const Model before = m;
  // A segment's own end cannot be moved onto it: one of the two parts would then start and end at
  // the same node.
  EXPECT_FALSE(move_node_onto_segment(m, a, s, 0.5));
  EXPECT_FALSE(move_node_onto_segment(m, b, s, 0.5));
  EXPECT_FALSE(move_node_onto_segment(m, 999, s, 0.5));
  const Id lone = add_node(m, {5, 5, 5});
  // Adding the lone node is itself an edit, so a second snapshot is needed. The last check shows
  // that the revision rose by that one step and by none of the refused calls.
  const Model with_lone = m;
  EXPECT_FALSE(move_node_onto_segment(m, lone, 999, 0.5));
  EXPECT_EQ(m, with_lone);
  EXPECT_EQ(before.revision + 1, with_lone.revision);
}

// Three outcomes: a node within the tolerance is reused, otherwise a nearby segment is cut if the
// foot is well inside it, otherwise a free node is added.
TEST_F(Bar, AddNodeAtReusesCutsOrAdds) {
  using Kind = NodePlacement::Kind;
  // Whether the point cuts the segment or stands alone, the node is the first object created, so
  // both outcomes expect the same id k.
  const Id k = m.next_id;
  struct Row {
    const char* name;
    Vec3 p;
    Kind kind;
    Id node;            // expected node id
    Vec3 placed;        // where that node sits
    unsigned revision;  // rise of the revision counter
  };
  // In the third row the point is about 0.54 mm from a (the root of 0.09 + 0.2025), too far to
  // reuse it. The segment is only 0.45 mm away, but its foot is too close to a to cut, so a new
  // node is placed exactly at the point.
  const Row rows[] = {
      {"0.4 mm from a node", {0.4, 0, 0}, Kind::Existing, a, {0, 0, 0}, 0},
      {"0.4 mm from the middle", {50, 0.4, 0}, Kind::OnSegment, k, {50, 0, 0}, 2},
      {"near the segment but its foot 0.3 mm from a",
       {0.3, 0.45, 0},
       Kind::New,
       k,
       {0.3, 0.45, 0},
       1},
      {"far from everything", {50, 5, 0}, Kind::New, k, {50, 5, 0}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model work = m;
    const NodePlacement got = add_node_at(work, row.p);
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.node, row.node);
    EXPECT_EQ(got.segment, row.kind == Kind::OnSegment ? s : 0);
    expect_near(work.nodes.at(got.node).pos, row.placed);
    EXPECT_EQ(work.revision - m.revision, row.revision);
  }
}

TEST(AddNodeAt, PicksTheNearestSegmentAndNeverCutsShortOnes) {
  using Kind = NodePlacement::Kind;
  Model m;
  // Both segments are within 0.5 mm of the point (50, 0.4, 0): the lower one at 0.4 and the upper
  // one at 0.2. The nearer one must win although it was added second.
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}, {0, 0.6, 0}, {100, 0.6, 0}});
  add_segment(m, n[0], n[1]);
  const Id upper = add_segment(m, n[2], n[3]);
  const NodePlacement got = add_node_at(m, {50, 0.4, 0});
  EXPECT_EQ(got.kind, Kind::OnSegment);
  EXPECT_EQ(got.segment, upper);

  Model tiny;
  // On a 0.9 mm segment even the middle is only 0.45 mm from each end, so no cut can keep the
  // margin. The end nodes are about 0.54 mm from the point, so neither is reused.
  const auto t = add_nodes(tiny, {{0, 0, 0}, {0.9, 0, 0}});
  add_segment(tiny, t[0], t[1]);
  EXPECT_EQ(add_node_at(tiny, {0.45, 0.3, 0}).kind, Kind::New);

  Model empty;
  // In an empty model the first id handed out is 1, and the segment field stays 0 when nothing was
  // cut.
  EXPECT_EQ(add_node_at(empty, {1, 2, 3}), (NodePlacement{Kind::New, 1, 0}));
}

// The horizontal bar's free end (100,0,0) aims at the vertical target x = 200.
struct Extend : ::testing::Test {
  Model m;
  Id q = 0, n = 0, h = 0, target = 0;
  void SetUp() override {
    q = add_node(m, {0, 0, 0});
    n = add_node(m, {100, 0, 0});
    h = add_segment(m, q, n);
    const Id c = add_node(m, {200, -50, 0});
    const Id d = add_node(m, {200, 50, 0});
    target = add_segment(m, c, d);
  }
};

TEST_F(Extend, CutsTheTargetAndProlongsTheSegment) {
  // The bar is tried in both directions, because the prolongation must run the same way as the bar
  // it continues: from n to k normally, from k to n when n is the bar's start.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    Model work = m;
    Segment& bar = work.segments.at(h);
    if (reversed) std::swap(bar.a, bar.b);
    bar.section = 40;
    bar.material = 41;
    bar.orientation = Roll{0.3};
    bar.rigid = true;
    bar.disabled = true;
    bar.subdivisions = 9;
    const Model before = work;

    const auto got = extend_segment_to(work, n, target);
    ASSERT_TRUE(got);
    // Ids are taken in a fixed order: k for the cut node, k + 1 for the second part of the target,
    // k + 2 for the prolongation. The revision rises by four, so it does not simply count the new
    // objects.
    const Id k = before.next_id;
    EXPECT_EQ(got->node, k);
    EXPECT_EQ(got->segment, k + 2);
    EXPECT_EQ(work.revision, before.revision + 4);
    expect_near(work.nodes.at(k).pos, {200, 0, 0});
    EXPECT_EQ(work.segments.at(target).b, k);
    const Segment& prolongation = work.segments.at(k + 2);
    EXPECT_EQ(prolongation.a, reversed ? k : n);
    EXPECT_EQ(prolongation.b, reversed ? n : k);
    EXPECT_EQ(prolongation.section, Id{40});
    EXPECT_EQ(prolongation.material, Id{41});
    EXPECT_EQ(prolongation.orientation, BeamOrientation{Roll{0.3}});
    EXPECT_TRUE(prolongation.rigid);
    // The bar was disabled before the call, yet its prolongation is active: this flag is not
    // inherited, while rigid is.
    EXPECT_FALSE(prolongation.disabled);
    EXPECT_EQ(prolongation.subdivisions, 4u);  // the meshing rule, not the bar's count
    EXPECT_EQ(prolongation.source, "prolongement du segment " + std::to_string(h));
  }
}

TEST_F(Extend, RefusesWhenNothingAimsAtTheInterior) {
  struct Row {
    const char* name;
    Vec3 c, d;
  };
  // The bar's axis is the line y = 0, followed from x = 100 towards larger x. In the last row it
  // crosses x = 200 at y = 0, but that target only starts at y = 10.
  const Row rows[] = {
      {"parallel target", {200, 10, 0}, {300, 10, 0}},
      {"target behind the node", {-100, -50, 0}, {-100, 50, 0}},
      {"meeting 0.3 mm from the target's end", {200, -0.3, 0}, {200, 100, 0}},
      {"meeting beyond the target's end", {200, 10, 0}, {200, 100, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model work;
    const Id wq = add_node(work, {0, 0, 0});
    const Id wn = add_node(work, {100, 0, 0});
    add_segment(work, wq, wn);
    const Id c = add_node(work, row.c);
    const Id d = add_node(work, row.d);
    const Id g = add_segment(work, c, d);
    const Model before = work;
    EXPECT_FALSE(extend_segment_to(work, wn, g));
    EXPECT_EQ(work, before);
  }
  const Model before = m;
  EXPECT_FALSE(extend_segment_to(m, q, h));    // the node ends the target
  EXPECT_FALSE(extend_segment_to(m, n, 999));  // no target
  const Id lone = add_node(m, {100, 100, 0});
  const Model with_lone = m;
  EXPECT_FALSE(extend_segment_to(m, lone, target));  // no segment at the node
  EXPECT_EQ(m, with_lone);
  EXPECT_EQ(with_lone.revision, before.revision + 1);
}

TEST_F(Extend, TheBestAimedSegmentWinsOverALowerId) {
  // Rebuild with a skew segment at n that has the lower id.
  Model work;
  // Prolonged from (0, 0, 50) through (100, 0, 0), this segment reaches x = 200 at z = -50 and
  // passes 50 mm from the target, while the straight one meets it exactly.
  const Id skew_end = add_node(work, {0, 0, 50});
  const Id wn = add_node(work, {100, 0, 0});
  const Id skew = add_segment(work, skew_end, wn);
  const Id wq = add_node(work, {0, 0, 0});
  const Id straight = add_segment(work, wq, wn);
  const Id c = add_node(work, {200, -300, 0});
  const Id d = add_node(work, {200, 300, 0});
  const Id g = add_segment(work, c, d);
  // Holds the premise of the test: if the straight segment had the lower id, simply taking the
  // first one found would pass as well.
  ASSERT_LT(skew, straight);
  const auto got = extend_segment_to(work, wn, g);
  ASSERT_TRUE(got);
  // The source text names the segment that was prolonged, which shows which of the two was chosen.
  EXPECT_EQ(work.segments.at(got->segment).source,
            "prolongement du segment " + std::to_string(straight));
  expect_near(work.nodes.at(got->node).pos, {200, 0, 0});
}

TEST(ExtendSegment, MeetingPointIsComputedFromTheUnitDirectionToTheLastBit) {
  // The bar's unit direction comes from dividing by its length; taking the reciprocal first moves
  // the meeting parameter by a few units in the last place for this skew pair.
  Model m;
  const Id q = add_node(m, {0, 0, 0});
  const Id n = add_node(m, {72, -93, 51});
  add_segment(m, q, n);
  const Vec3 c{258, 40, 81}, d{273, -100, -36};
  // C++ does not fix the order in which the two add_node calls run, so the ids of the ends may
  // vary. The ends themselves do not: a is at c and b is at d, and the test relies on nothing
  // else.
  const Id target = add_segment(m, add_node(m, c), add_node(m, d));
  const auto got = extend_segment_to(m, n, target);
  ASSERT_TRUE(got);
  // Position along the target, 0 at c and 1 at d, giving x = 258 + 0.6987 * 15, about 268.48. The
  // comparison below is exact, so changing how either the parameter or the interpolation is
  // computed can fail it.
  const double t = 0.69868090992480314;
  const Vec3& at = m.nodes.at(got->node).pos;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at[k], c[k] + t * (d[k] - c[k])) << k;
}

}  // namespace
}  // namespace talvorn
