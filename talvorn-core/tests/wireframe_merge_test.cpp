/*
 * Tests the path from raw polylines to a connected frame: import_wireframe welds points into nodes
 * and turns steps into segments, link_nearby_segments then joins members that cross or nearly
 * touch, and find_overlapping_segments reports those lying along each other. All three work with
 * the weld tolerance stored in the model. The spatial grid and the pair sweep are also tested
 * directly, because their results must equal those of a comparison of all pairs. Nodes and
 * segments draw ids from one counter, which is how expected ids such as 3 and 6 follow from the
 * order of creation.
 */
#include "talvorn/core/wireframe_merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "../src/segment_pairs.hpp"
#include "../src/spatial_hash.hpp"

namespace talvorn {
namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// Existing nodes get ids 1, 2, 3 and so on in the order given, which the tests rely on when they
// name nodes by number.
Model model_with(double tolerance, const std::vector<Vec3>& nodes = {}) {
  Model m;
  m.settings.weld_tolerance = tolerance;
  for (const Vec3& p : nodes) add_node(m, p);
  return m;
}

std::size_t steps_of(const std::vector<std::vector<Vec3>>& lines) {
  std::size_t n = 0;
  // A line of n points has n - 1 steps. The test for empty matters because size() is unsigned, and
  // 0 - 1 would wrap to a huge count.
  for (const std::vector<Vec3>& l : lines) n += l.empty() ? 0 : l.size() - 1;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Welding and segment counts

struct ImportCase {
  const char* name;
  double tolerance;
  // Nodes already in the model before the import; they are not counted as created.
  std::vector<Vec3> existing;
  std::vector<std::vector<Vec3>> lines;
  std::vector<Vec3> isolated;
  std::uint64_t nodes_created;
  // Points that ended on a node which already existed or which another point created, so points =
  // created + merges.
  std::uint64_t node_merges;
  std::uint64_t segments_created;
  // Steps whose two ends were welded onto the same node.
  std::uint64_t degenerate;
  // Steps between two nodes that already have a segment, in either direction.
  std::uint64_t duplicates;
};

// In the first row four points give three nodes and one merge. In the chain row the outer points
// are 0.8 apart, more than the tolerance, yet they share a node through the one between them. Two
// existing nodes 0.3 apart stay separate even when a new point reaches both.
TEST(ImportWireframe, CountsOfWeldsAndSteps) {
  // Neighbouring doubles at this size are far more than 1e-9 apart, so equal values weld while the
  // next double down stays a node of its own.
  const double big = 1e300;
  const std::vector<ImportCase> cases = {
      {"ends 0.3 apart at 0.5 share a node", 0.5, {},
       {{{0, 0, 0}, {100, 0, 0}}, {{100.3, 0, 0}, {200, 0, 0}}}, {}, 3, 1, 2, 0, 0},
      {"ends 0.6 apart at 0.5 stay apart", 0.5, {},
       {{{0, 0, 0}, {100, 0, 0}}, {{100.6, 0, 0}, {200, 0, 0}}}, {}, 4, 0, 2, 0, 0},
      {"point 0.2 from an existing node welds onto it", 0.5, {{10, 10, 10}}, {},
       {{10.2, 10, 10}}, 0, 1, 0, 0, 0},
      {"chain of points 0.4 apart is one cluster", 0.5, {}, {},
       {{0, 0, 0}, {0.4, 0, 0}, {0.8, 0, 0}}, 1, 2, 0, 0, 0},
      {"welding crosses the zero cell boundary", 0.5, {}, {}, {{-0.2, 0, 0}, {0.2, 0, 0}}, 1, 1,
       0, 0, 0},
      // Both pairs lie at a computed distance of exactly 0.5 yet their cells are two apart.
      {"rounding residue below zero still welds at h", 0.5, {}, {}, {{-1e-17, 0, 0}, {0.5, 0, 0}},
       1, 1, 0, 0, 0},
      {"quotient just under a cell edge still welds at h", 0.5, {}, {},
       {{0, 0.49999999999999994, 0}, {0, 1.0, 0}}, 1, 1, 0, 0, 0},
      {"point between two close existing nodes", 0.5, {{0, 0, 0}, {0.3, 0, 0}},
       {{{0.15, 0, 0}, {100, 0, 0}}}, {}, 1, 1, 1, 0, 0},
      {"going back over the previous step", 0.5, {},
       {{{0, 0, 0}, {50, 0, 0}, {0, 0, 0}}}, {}, 2, 1, 1, 0, 1},
      {"a reversed copy of a line is a duplicate", 0.5, {},
       {{{0, 0, 0}, {50, 0, 0}}, {{50.1, 0, 0}, {0.1, 0, 0}}}, {}, 2, 2, 1, 0, 1},
      {"step 0.1 long is degenerate", 0.5, {}, {{{0, 0, 0}, {0.1, 0, 0}}}, {}, 1, 1, 0, 1, 0},
      {"polyline of one point", 0.5, {}, {{{5, 5, 5}}}, {}, 1, 0, 0, 0, 0},
      {"empty polyline", 0.5, {}, {{}}, {}, 0, 0, 0, 0, 0},
      {"nothing given", 0.5, {{0, 0, 0}}, {}, {}, 0, 0, 0, 0, 0},
      {"tolerance 0 welds within 1e-9 only", 0.0, {}, {},
       {{0, 0, 0}, {5e-10, 0, 0}, {1e-8, 0, 0}}, 2, 1, 0, 0, 0},
      {"tolerance NaN counts as 1e-9", k_nan, {}, {},
       {{0, 0, 0}, {5e-10, 0, 0}, {1e-8, 0, 0}}, 2, 1, 0, 0, 0},
      {"negative tolerance counts as 1e-9", -3.0, {}, {}, {{0, 0, 0}, {1e-3, 0, 0}}, 2, 0, 0, 0, 0},
      {"huge equal coordinates with a tiny tolerance weld", 0.0, {}, {},
       {{big, -big, 1}, {big, -big, 1}, {std::nextafter(big, 0.0), -big, 1}}, 2, 1, 0, 0, 0},
      {"coordinates past the integer range keep apart", 0.5, {}, {},
       {{1e19, 0, 0}, {2e19, 0, 0}, {-1e19, 0, 0}, {1e19, 0, 0}}, 3, 1, 0, 0, 0},
      {"points with NaN never weld", 0.5, {}, {{{k_nan, 0, 0}, {k_nan, 0, 0}}},
       {{0, k_nan, 0}}, 3, 0, 1, 0, 0},
      {"infinite points never weld", 0.5, {}, {},
       {{std::numeric_limits<double>::infinity(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0}},
       2, 0, 0, 0, 0},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = model_with(c.tolerance, c.existing);
    // Taken before the import, so that the final node count can be split into old and new.
    const std::size_t nodes_before = m.nodes.size();
    const ImportReport r = import_wireframe(m, c.lines, c.isolated, std::nullopt);
    std::size_t points = c.isolated.size();
    for (const std::vector<Vec3>& l : c.lines) points += l.size();
    EXPECT_EQ(r.points_imported, points);
    EXPECT_EQ(r.isolated_points, c.isolated.size());
    EXPECT_EQ(r.nodes_created, c.nodes_created);
    EXPECT_EQ(r.node_merges, c.node_merges);
    // Each point either makes a node or lands on one, so nothing is lost or counted twice.
    EXPECT_EQ(r.points_imported, r.nodes_created + r.node_merges);
    EXPECT_EQ(r.segments_created, c.segments_created);
    EXPECT_EQ(r.degenerate, c.degenerate);
    EXPECT_EQ(r.duplicates, c.duplicates);
    // The same balance for steps: each becomes a segment, is degenerate, or is a duplicate.
    EXPECT_EQ(r.segments_created + r.degenerate + r.duplicates, steps_of(c.lines));
    EXPECT_EQ(m.nodes.size(), nodes_before + r.nodes_created);
    EXPECT_EQ(m.segments.size(), r.segments_created);
    // The import by itself does no linking and no overlap search, so these fields stay empty.
    EXPECT_EQ(r.links + r.splits + r.end_merges, 0u);
    EXPECT_TRUE(r.overlaps.empty());
  }
}

TEST(ImportWireframe, SharedNodeSitsAtTheFirstPolylinesEnd) {
  Model m = model_with(0.5);
  const ImportReport r =
      import_wireframe(m, {{{0, 0, 0}, {100, 0, 0}}, {{100.3, 0, 0}, {200, 0, 0}}}, {},
                       "cadre.stp");
  ASSERT_EQ(r.nodes_created, 3u);
  // Nodes in the order of first appearance: 1 at the start, 2 at the shared end, 3 at the far end.
  EXPECT_EQ(m.nodes.at(2).pos, (Vec3{100, 0, 0}));
  ASSERT_EQ(m.segments.size(), 2u);
  // Ids 1 to 3 went to the nodes, so the segments start at 4: all nodes are created before the
  // first segment.
  const Segment& first = m.segments.at(4);
  const Segment& second = m.segments.at(5);
  EXPECT_EQ(first.a, 1u);
  EXPECT_EQ(first.b, 2u);
  EXPECT_EQ(second.a, 2u);
  EXPECT_EQ(second.b, 3u);
  EXPECT_EQ(first.source, "cadre.stp");
  EXPECT_EQ(second.subdivisions, 4u);
  EXPECT_EQ(m.revision, 5u);  // three nodes and two segments
  // Nodes 1 and 3 have one segment end each; the shared node 2 has two.
  EXPECT_EQ(r.dangling_ends, (std::vector<Id>{1, 3}));
}

TEST(ImportWireframe, ExistingNodesAreKeptWhereTheyAre) {
  Model m = model_with(0.5, {{0, 0, 0}, {0.3, 0, 0}, {50, 0, 0}});
  const Model before = m;
  // The point at 0.15 reaches both close nodes and goes to the lower id; the far end to node 3.
  const ImportReport r = import_wireframe(m, {{{0.15, 0, 0}, {50.2, 0, 0}}}, {}, std::nullopt);
  EXPECT_EQ(r.nodes_created, 0u);
  EXPECT_EQ(r.node_merges, 2u);
  // Welding onto a node does not pull it towards the imported point.
  EXPECT_EQ(m.nodes, before.nodes);
  ASSERT_EQ(m.segments.size(), 1u);
  const Segment& s = m.segments.begin()->second;
  EXPECT_EQ(s.a, 1u);
  EXPECT_EQ(s.b, 3u);
  EXPECT_FALSE(s.source.has_value());
}

TEST(ImportWireframe, ExistingSegmentsCountAsDuplicatesInEitherDirection) {
  Model m = model_with(0.5, {{0, 0, 0}, {100, 0, 0}});
  // Runs from 2 to 1, against the direction of the imported line.
  add_segment(m, 2, 1);
  const ImportReport r = import_wireframe(m, {{{0.1, 0, 0}, {99.9, 0, 0}}}, {}, std::nullopt);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(r.segments_created, 0u);
  EXPECT_EQ(m.segments.size(), 1u);
}

TEST(ImportWireframe, ReimportCreatesNothing) {
  // Six steps in all: four round the square, the diagonal, and one of 0.05 that is degenerate. The
  // last line is a single point and has no step.
  const std::vector<std::vector<Vec3>> lines = {
      {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}},
      {{0, 0, 0}, {100, 100, 0}, {100, 100.05, 0}},
      {{50, 50, 50}},
  };
  const std::vector<Vec3> isolated = {{0, 0, 300}, {0.1, 0, 300}};
  Model m = model_with(0.5);
  const ImportReport first = import_wireframe(m, lines, isolated, "a.igs");
  const Model after_first = m;
  const ImportReport again = import_wireframe(m, lines, isolated, "a.igs");
  EXPECT_EQ(first.segments_created, 5u);
  EXPECT_EQ(first.degenerate, 1u);
  EXPECT_EQ(again.nodes_created, 0u);
  EXPECT_EQ(again.segments_created, 0u);
  // On the second run all eleven points find the nodes left by the first.
  EXPECT_EQ(again.node_merges, again.points_imported);
  EXPECT_EQ(again.degenerate, first.degenerate);
  // The five steps that became segments the first time are now duplicates of them.
  EXPECT_EQ(again.duplicates, first.segments_created + first.duplicates);
  EXPECT_EQ(m.nodes, after_first.nodes);
  EXPECT_EQ(m.segments, after_first.segments);
  // An import that adds nothing does not count as an edit.
  EXPECT_EQ(m.revision, after_first.revision);
  EXPECT_EQ(again.near_welds, first.near_welds);
  EXPECT_EQ(again.dangling_ends, first.dangling_ends);
}

TEST(ImportWireframe, IsolatedPointBecomesAFreeNode) {
  Model m = model_with(0.5);
  const ImportReport r = import_wireframe(m, {}, {{1, 2, 3}}, std::nullopt);
  EXPECT_EQ(r.nodes_created, 1u);
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes.begin()->second.pos, (Vec3{1, 2, 3}));
  EXPECT_TRUE(r.dangling_ends.empty());  // no segment at it
}

// Clusters must be the connected sets of the "within h" relation whatever the cell arithmetic: a
// lattice whose spacing is the tolerance itself puts many pairs at exactly h, where rounding of the
// cell quotient is at its worst.
TEST(ImportWireframe, WeldingMatchesAllPairsComparison) {
  // A fixed seed gives the same points on each run.
  std::mt19937_64 rng(7);
  for (const double h : {0.5, 0.1, 0.3, 1e-9, 7.3}) {
    SCOPED_TRACE(h);
    std::vector<Vec3> pts;
    std::uniform_int_distribution<int> cell(-6, 6);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    for (int k = 0; k < 400; ++k) {
      // Shifts x and y far from zero, so that the lattice positions carry rounding error relative
      // to h.
      const double off = 1000.0 * h;
      // 400 points on 13 x 13 x 13 sites: some coincide and many are direct neighbours at about h.
      Vec3 p{cell(rng) * h + off, cell(rng) * h - off, cell(rng) * h};
      // Every third point moves by up to 5 % of h along x, which puts some pairs just inside the
      // tolerance and others just outside.
      if (k % 3 == 0) p[0] += jitter(rng) * h;
      pts.push_back(p);
    }
    // All-pairs clustering.
    std::vector<std::size_t> parent(pts.size());
    // Each point starts as the root of its own cluster.
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parents up to the root, which is the lowest index in the cluster because of how the
    // roots are joined below.
    auto find = [&](std::size_t i) {
      while (parent[i] != i) i = parent[i];
      return i;
    };
    for (std::size_t i = 0; i < pts.size(); ++i) {
      for (std::size_t j = i + 1; j < pts.size(); ++j) {
        const double dx = pts[i][0] - pts[j][0], dy = pts[i][1] - pts[j][1],
                     dz = pts[i][2] - pts[j][2];
        // A distance of exactly h counts as touching.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= h) {
          const std::size_t a = find(i), b = find(j);
          // The higher root goes under the lower one. Linking roots, not the points themselves,
          // brings both whole clusters together.
          if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
      }
    }
    std::size_t clusters = 0;
    // A point that is its own root stands for one cluster, which must match one created node.
    for (std::size_t i = 0; i < pts.size(); ++i) clusters += find(i) == i ? 1 : 0;
    Model m = model_with(h);
    const ImportReport r = import_wireframe(m, {}, pts, std::nullopt);
    EXPECT_EQ(r.nodes_created, clusters);
  }
}

// ---------------------------------------------------------------------------------------------
// Near welds and dangling ends

TEST(ImportWireframe, NearWeldsLieBetweenTheToleranceAndFiveTimesIt) {
  struct Case {
    double d;
    bool reported;
  };
  // With a tolerance of 0.5 the reported range is above 0.5 and up to 2.5 inclusive: 0.5 itself
  // would weld and is left out, 0.5000001 and 2.5 are in, 2.6 is out.
  for (const Case c : {Case{1.0, true}, Case{2.5, true}, Case{2.6, false}, Case{0.5, false},
                       Case{0.4, false}, Case{0.5000001, true}}) {
    SCOPED_TRACE(c.d);
    Model m = model_with(0.5, {{0, 0, 0}, {c.d, 0, 0}});
    // Nothing is imported, so the pairs found lie among the nodes the model already had.
    const ImportReport r = import_wireframe(m, {}, {}, std::nullopt);
    if (c.reported) {
      ASSERT_EQ(r.near_welds.size(), 1u);
      EXPECT_EQ(r.near_welds[0], (NearWeld{1, 2, c.d}));
    } else {
      EXPECT_TRUE(r.near_welds.empty());
    }
    EXPECT_EQ(m.nodes.size(), 2u);  // existing nodes are never merged by the import
  }
}

TEST(ImportWireframe, NearWeldsAreOrderedByFirstNodeThenCell) {
  // Cells of 2.5 mm: node 1 and node 2 share cell 0, node 3 is in cell -1 and so comes first.
  Model m = model_with(0.5, {{0.5, 0, 0}, {2.0, 0, 0}, {-1.0, 0, 0}});
  const ImportReport r = import_wireframe(m, {}, {}, std::nullopt);
  // Nodes 2 and 3 are 3.0 apart, beyond the 2.5 limit, so only the two pairs with node 1 remain.
  ASSERT_EQ(r.near_welds.size(), 2u);
  EXPECT_EQ(r.near_welds[0].a, 1u);
  EXPECT_EQ(r.near_welds[0].b, 3u);
  EXPECT_DOUBLE_EQ(r.near_welds[0].distance, 1.5);
  EXPECT_EQ(r.near_welds[1], (NearWeld{1, 2, 1.5}));
}

TEST(ImportWireframe, DanglingEndsAreNodesWithOneSegmentEnd) {
  // This node takes id 1. The bar then gets 2, 3 and 4, the stem's foot 5 and the isolated point
  // 6; the stem's start welds onto 3.
  Model m = model_with(0.5, {{0, 0, -100}});
  // A T: the stem's foot and the bar's two ends dangle; the junction has three ends.
  const ImportReport r = import_wireframe(
      m, {{{-50, 0, 0}, {0, 0, 0}, {50, 0, 0}}, {{0, 0, 0}, {0, 50, 0}}}, {{9, 9, 9}},
      std::nullopt);
  // Node 1 (existing, no segment) and the isolated node are not dangling.
  EXPECT_EQ(r.dangling_ends, (std::vector<Id>{2, 4, 5}));
}

// ---------------------------------------------------------------------------------------------
// The grid itself

TEST(SpatialHash, HugeCoordinatesKeepTheirOwnCells) {
  // With a tiny cell every quotient lies far beyond the integer range; saturating them all would
  // gather every point into one cell and compare all pairs.
  std::vector<Vec3> pts;
  for (int i = 1; i <= 500; ++i) {
    // Neighbouring points are at least 1e20 apart, so with cells of 1e-9 none should be a
    // candidate for another.
    const double x = 1e20 * i;
    pts.push_back({x, -x, x * 3});
  }
  pts.push_back({k_nan, 0, 0});
  pts.push_back({0, std::numeric_limits<double>::infinity(), 0});
  const detail::SpatialHash grid(pts, 1e-9);
  for (std::size_t i = 0; i < 500; ++i) {
    std::vector<std::size_t> seen;
    grid.for_each_candidate(pts[i], [&](std::size_t j) { seen.push_back(j); });
    // A query at a stored point returns that point too, so a caller looking for neighbours has to
    // skip it.
    ASSERT_EQ(seen, (std::vector<std::size_t>{i}));
  }
  std::size_t visits = 0;
  // Index 500 is the point with NaN. The query from the origin must not reach it or the infinite
  // one either.
  grid.for_each_candidate(pts[500], [&](std::size_t) { ++visits; });
  grid.for_each_candidate({0, 0, 0}, [&](std::size_t) { ++visits; });
  EXPECT_EQ(visits, 0u);  // non-finite points are in no cell and find none
}

TEST(SpatialHash, AxisCellsAroundTheExactLimit) {
  const double cell = 0.5;
  // A power of two times 0.5 is exact in a double, so the limit can be tested on both sides with
  // no rounding.
  const double limit = 4611686018427387904.0 * cell;  // 2^62 cells
  // -0.2 / 0.5 is -0.4, and the cell is the floor, -1. Truncating to 0 would put both sides of
  // zero in one cell.
  EXPECT_EQ(detail::axis_cell(-0.2, cell), (detail::AxisCell{-1, false}));
  EXPECT_EQ(detail::axis_cell(0.7, cell), (detail::AxisCell{1, false}));
  EXPECT_FALSE(detail::axis_cell(std::nextafter(limit, 0.0), cell).exact);
  EXPECT_TRUE(detail::axis_cell(limit, cell).exact);
  EXPECT_TRUE(detail::axis_cell(-limit, cell).exact);
  // From the limit on, neighbouring doubles get different cells.
  EXPECT_NE(detail::axis_cell(limit, cell), detail::axis_cell(std::nextafter(limit, 1e300), cell));
  // Never fewer than three cells on the ordinary grid, one where cells are exact.
  EXPECT_EQ(detail::axis_range(0.2, cell).count, 3);
  EXPECT_EQ(detail::axis_range(0.2, cell).lo.value, -1);
  // Doubles at this limit are hundreds of units apart, far more than the cell of 0.5, so no other
  // value can be near and one cell is enough.
  EXPECT_EQ(detail::axis_range(limit, cell).count, 1);
  EXPECT_LE(detail::axis_range(std::nextafter(limit, 0.0), cell).count, 4);
  // A cell size so large that x ± cell overflows keeps the plain neighbours.
  EXPECT_EQ(detail::axis_range(1e308, 1e308).count, 3);
}


// ---------------------------------------------------------------------------------------------
// Linking

using Span = std::pair<Vec3, Vec3>;

/// A model holding one segment per span, in order; ends at exactly equal positions share a node
/// when `share` is set.
Model frame_of(const std::vector<Span>& spans, double tolerance = 0.5, bool share = true) {
  Model m = model_with(tolerance);
  // Looks for a node at exactly this position, with no tolerance, so ends 0.3 apart stay two nodes
  // for the linking to handle.
  auto node_at = [&](const Vec3& p) {
    if (share) {
      for (const auto& [id, node] : m.nodes) {
        if (node.pos == p) return id;
      }
    }
    return add_node(m, p);
  };
  for (const Span& s : spans) {
    // Two statements fix the order in which the ends get ids; as arguments of one call, their
    // order would be unspecified. Two spans with no common end thus give nodes 1 and 2, segment 3,
    // nodes 4 and 5, segment 6.
    const Id a = node_at(s.first);
    const Id b = node_at(s.second);
    add_segment(m, a, b);
  }
  return m;
}

// Finds a node whose coordinates each lie within the given distance of p and returns the number of
// segment ends there. No node at p and a node without segments both give 0.
std::size_t valence_at(const Model& m, const Vec3& p, double within = 1e-12) {
  for (const auto& [id, node] : m.nodes) {
    if (std::abs(node.pos[0] - p[0]) <= within && std::abs(node.pos[1] - p[1]) <= within &&
        std::abs(node.pos[2] - p[2]) <= within) {
      const auto v = node_valence(m);
      const auto it = v.find(id);
      return it == v.end() ? 0 : it->second;
    }
  }
  return 0;
}

struct LinkCase {
  const char* name;
  std::vector<Span> spans;
  // In the order links, splits, end merges: {1, 2, 0} is one link that cut two segments.
  LinkReport expected;
  std::size_t segments_after;
  std::size_t nodes_after;
  /// Where the joint made by the link sits, and how many segment ends meet there (0: not checked).
  Vec3 joint{};
  std::size_t joint_valence = 0;
};

// The counts follow from the cuts. A crossing adds two nodes and merges them into one, so 4 + 2 -
// 1 = 5 nodes and 2 + 2 = 4 segments. A brace end cuts only the chord: 4 + 1 - 1 = 4 nodes and 3
// segments. Parallel twins stop after one merge, because they then share a node and are left
// alone.
TEST(LinkNearbySegments, LinkCases) {
  const std::vector<LinkCase> cases = {
      {"crossing in the middles", {{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0}, {0, 50, 0}}},
       {1, 2, 0}, 4, 5, {0, 0, 0}, 4},
      {"crossing with a 0.3 gap meets halfway",
       {{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0.3}, {0, 50, 0.3}}},
       {1, 2, 0}, 4, 5, {0, 0, 0.15}, 4},
      {"crossing with a gap of exactly the tolerance",
       {{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0.5}, {0, 50, 0.5}}},
       {1, 2, 0}, 4, 5, {0, 0, 0.25}, 4},
      {"crossing with a 0.6 gap stays apart",
       {{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0.6}, {0, 50, 0.6}}},
       {0, 0, 0}, 2, 4},
      {"brace end against a chord (chord first)",
       {{{-50, 0, 0}, {50, 0, 0}}, {{10, 0.2, 0}, {10, 50, 0}}},
       {1, 1, 0}, 3, 4, {10, 0.2, 0}, 3},
      {"brace end against a chord (brace first)",
       {{{10, 50, 0}, {10, 0.2, 0}}, {{-50, 0, 0}, {50, 0, 0}}},
       {1, 1, 0}, 3, 4, {10, 0.2, 0}, 3},
      {"ends 0.4 apart are merged", {{{0, 0, 0}, {100, 0, 0}}, {{100, 0.4, 0}, {100, 100, 0}}},
       {1, 0, 1}, 2, 3, {100, 0, 0}, 2},
      {"collinear ends 0.4 apart are merged",
       {{{0, 0, 0}, {100, 0, 0}}, {{200, 0, 0}, {100.4, 0, 0}}},
       {1, 0, 1}, 2, 3, {100, 0, 0}, 2},
      {"segments sharing a node are left alone",
       {{{0, 0, 0}, {100, 0, 0}}, {{0, 0, 0}, {100, 0.3, 0}}}, {0, 0, 0}, 2, 3},
      {"parallel twins merge their first ends only",
       {{{0, 0, 0}, {100, 0, 0}}, {{0, 0.3, 0}, {100, 0.3, 0}}}, {1, 0, 1}, 2, 3, {0, 0, 0}, 2},
      {"one segment across three", {{{-100, 0, 0}, {100, 0, 0}}, {{-50, -10, 0}, {-50, 10, 0}},
       {{0, -10, 0}, {0, 10, 0}}, {{50, -10, 0}, {50, 10, 0}}},
       {3, 6, 0}, 10, 11, {50, 0, 0}, 4},
      {"no segments", {}, {0, 0, 0}, 0, 0},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = frame_of(c.spans);
    const LinkReport r = link_nearby_segments(m);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(m.segments.size(), c.segments_after);
    EXPECT_EQ(m.nodes.size(), c.nodes_after);
    // Rows that expect no joint, or do not check it, leave the valence at 0.
    if (c.joint_valence) {
      EXPECT_EQ(valence_at(m, c.joint), c.joint_valence);
    }
    // Linking again finds nothing more: every link it made is now a shared node.
    EXPECT_EQ(link_nearby_segments(m), (LinkReport{}));
  }
}

TEST(LinkNearbySegments, CrossingSplitsBothAndMovesTheJointToTheMidpoint) {
  Model m = frame_of({{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0.3}, {0, 50, 0.3}}});
  // A value set before the cut, to check that the new piece takes it over.
  m.segments.at(3).subdivisions = 6;
  const std::uint64_t rev = m.revision;
  link_nearby_segments(m);
  // Two splits (node and segment each), then the merge of the second cut into the first.
  EXPECT_EQ(m.revision, rev + 5);
  // Cuts: node 7 and segment 8 on segment 3, node 9 and segment 10 on segment 6; 9 merged into 7.
  ASSERT_TRUE(m.nodes.contains(7));
  EXPECT_FALSE(m.nodes.contains(9));
  EXPECT_EQ(m.nodes.at(7).pos, (Vec3{0, 0, 0.15}));
  // After a cut the old id keeps the half at the segment's start, and the new id takes the half
  // that runs to the old end.
  EXPECT_EQ(m.segments.at(3).b, 7u);
  EXPECT_EQ(m.segments.at(8).a, 7u);
  EXPECT_EQ(m.segments.at(8).subdivisions, 6u);
  EXPECT_EQ(m.segments.at(6).b, 7u);
  EXPECT_EQ(m.segments.at(10).a, 7u);
  EXPECT_EQ(m.segments.at(10).b, 5u);
}

TEST(LinkNearbySegments, TJunctionKeepsTheBraceEnd) {
  Model m = frame_of({{{-50, 0, 0}, {50, 0, 0}}, {{10, 0.2, 0}, {10, 50, 0}}});
  link_nearby_segments(m);
  // The chord is cut at the foot of the perpendicular, then the cut is welded to the brace end.
  EXPECT_EQ(m.nodes.at(4).pos, (Vec3{10, 0.2, 0}));
  // The chord still runs from node 1 to node 2, now in two pieces through node 4. The joint is at
  // the brace end itself and not halfway, unlike a crossing of two middles.
  EXPECT_EQ(m.segments.at(3).a, 1u);
  EXPECT_EQ(m.segments.at(3).b, 4u);
  EXPECT_EQ(m.segments.at(8).a, 4u);
  EXPECT_EQ(m.segments.at(8).b, 2u);
}

TEST(LinkNearbySegments, EndMergeKeepsTheLowerId) {
  Model m = frame_of({{{0, 0, 0}, {100, 0, 0}}, {{100, 0.4, 0}, {100, 100, 0}}});
  // On the node that is about to disappear; the sensor has to move to node 2 with the segment.
  m.sensors.push_back({"capteur", 4});
  link_nearby_segments(m);
  EXPECT_FALSE(m.nodes.contains(4));
  EXPECT_EQ(m.nodes.at(2).pos, (Vec3{100, 0, 0}));
  EXPECT_EQ(m.segments.at(6).a, 2u);
  EXPECT_EQ(m.sensors[0].node, 2u);
}

TEST(LinkNearbySegments, StopsAfterThirtyTwoPasses) {
  // Each pass can link the long bar only once, to the next rung along it.
  std::vector<Span> spans = {{{-1000, 0, 0}, {1000, 0, 0}}};
  for (int k = 0; k < 40; ++k) {
    // The rungs run from -900 to 855 in steps of 45, so all forty cross the bar well inside its
    // ends.
    const double x = -900.0 + 45.0 * k;
    spans.push_back({{x, -10, 0}, {x, 10, 0}});
  }
  Model m = frame_of(spans);
  const LinkReport r = link_nearby_segments(m);
  // 32 passes with one link each, and two cuts per link. The remaining 8 rungs are linked by a
  // second call, so a stopped run leaves a model that can be continued.
  EXPECT_EQ(r, (LinkReport{32, 64, 0}));
  EXPECT_EQ(link_nearby_segments(m), (LinkReport{8, 16, 0}));
}

TEST(LinkNearbySegments, SegmentsWithoutGeometryTakeNoPart) {
  Model m = frame_of({{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0}, {0, 50, 0}}});
  // A segment naming a node that is not there, and segments with non-finite positions.
  const Id ghost = add_node(m, {0, 0, 0});
  add_segment(m, ghost, 9999);
  const Id lost = add_segment(m, ghost, ghost + 1000);
  // Erased straight from the map, because delete_node would take the segments at the node along
  // and leave nothing to test.
  m.nodes.erase(ghost);
  const Id p = add_node(m, {k_nan, 0, 0});
  const Id q = add_node(m, {0, 0, 1});
  add_segment(m, p, q);
  const Id u = add_node(m, {-std::numeric_limits<double>::infinity(), 0, 0});
  const Id v = add_node(m, {std::numeric_limits<double>::infinity(), 0, 0});
  add_segment(m, u, v);
  const LinkReport r = link_nearby_segments(m);
  // Only the ordinary crossing is linked; the segments without usable positions neither join in
  // nor cause a throw.
  EXPECT_EQ(r, (LinkReport{1, 2, 0}));
  EXPECT_TRUE(m.segments.contains(lost));
  EXPECT_TRUE(find_overlapping_segments(m).empty());
}

// Crowded little frames: members on a coarse lattice shaken by about the tolerance, zero-length
// members and members looping on one node. Linking must never reach a segment it already cut or
// deleted, and must leave a model whose segments all end at nodes.
TEST(LinkNearbySegments, CrowdedFramesStayConsistent) {
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> lattice(0, 3);
  std::uniform_real_distribution<double> shake(-0.4, 0.4);
  // Lattice points 10 apart, on two levels in z, each shaken by up to 0.4 per axis. Two points on
  // the same site can thus land within the tolerance of 0.5 or just beyond it.
  auto point = [&] {
    return Vec3{lattice(rng) * 10.0 + shake(rng), lattice(rng) * 10.0 + shake(rng),
                (lattice(rng) % 2) * 10.0 + shake(rng)};
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Model m = model_with(0.5);
    for (int k = 0; k < 25; ++k) {
      const Id a = add_node(m, point());
      // k = 0, 11 and 22 give a loop on one node; k = 7, 14 and 21 give two nodes at the same
      // position. The loop is tested first, so k = 0 does not count as the second kind.
      const Id b = k % 11 == 0 ? a : add_node(m, k % 7 == 0 ? m.nodes.at(a).pos : point());
      add_segment(m, a, b);
    }
    LinkReport r;
    ASSERT_NO_THROW(r = link_nearby_segments(m));
    // One link cuts at most its two segments and merges at most one pair of ends.
    EXPECT_LE(r.splits, 2 * r.links);
    EXPECT_LE(r.end_merges, r.links);
    for (const auto& [id, seg] : m.segments) {
      // Follows from each cut and merge redirecting the segments before a node goes.
      EXPECT_TRUE(m.nodes.contains(seg.a) && m.nodes.contains(seg.b)) << id;
    }
    ASSERT_NO_THROW(find_overlapping_segments(m));
  }
}

// ---------------------------------------------------------------------------------------------
// Overlaps

struct OverlapCase {
  const char* name;
  std::vector<Span> spans;
  // False keeps coincident ends as separate nodes, so overlap has to be found from positions and
  // not from shared ids.
  bool share;
  std::vector<SegmentOverlap> expected;
};

// A common length within the tolerance of 0.5 is not reported, so 0.4 passes and 0.6 is listed.
// Sideways, 0.5 still counts as lying along the other and 0.6 does not. With a shared end the
// second span adds one node only, which makes its segment 5 instead of 6.
TEST(FindOverlappingSegments, OverlapCases) {
  const std::vector<OverlapCase> cases = {
      {"same ends, four nodes", {{{0, 0, 0}, {100, 0, 0}}, {{100, 0, 0}, {0, 0, 0}}}, false,
       {{3, 6, 100}}},
      {"too short to take part", {{{0, 0, 0}, {0.4, 0, 0}}, {{0, 0, 0}, {0.4, 0, 0}}}, false, {}},
      {"end to end on one line", {{{0, 0, 0}, {100, 0, 0}}, {{100, 0, 0}, {200, 0, 0}}}, true, {}},
      {"overlap of 0.4", {{{0, 0, 0}, {100, 0, 0}}, {{99.6, 0, 0}, {200, 0, 0}}}, true, {}},
      {"overlap of 0.6", {{{0, 0, 0}, {100, 0, 0}}, {{99.4, 0, 0}, {200, 0, 0}}}, true,
       {{3, 6, 100 - 99.4}}},
      {"lying along a longer one from a shared end",
       {{{0, 0, 0}, {100, 0, 0}}, {{0, 0, 0}, {40, 0, 0}}}, true, {{3, 5, 40}}},
      {"parallel 0.5 apart", {{{0, 0, 0}, {100, 0, 0}}, {{10, 0.5, 0}, {90, 0.5, 0}}}, true,
       {{3, 6, 80}}},
      {"parallel 0.6 apart", {{{0, 0, 0}, {100, 0, 0}}, {{10, 0.6, 0}, {90, 0.6, 0}}}, true, {}},
      {"crossing is no overlap", {{{-50, 0, 0}, {50, 0, 0}}, {{0, -50, 0}, {0, 50, 0}}}, true, {}},
      {"ordered by first then second id",
       {{{0, 0, 0}, {100, 0, 0}}, {{0, 0, 5}, {100, 0, 5}}, {{0, 0.1, 0}, {100, 0.1, 0}},
        {{0, 0.1, 5}, {100, 0.1, 5}}},
       true, {{3, 9, 100}, {6, 12, 100}}},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Model m = frame_of(c.spans, 0.5, c.share);
    const auto found = find_overlapping_segments(m);
    // The sizes must match before both lists are read by the same index.
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].a, c.expected[k].a);
      EXPECT_EQ(found[k].b, c.expected[k].b);
      EXPECT_NEAR(found[k].length, c.expected[k].length, 1e-9);
    }
  }
}

// Linking merges the first ends and leaves the far ends 0.3 apart, so the twins remain two
// segments almost on top of each other. The overlap search has to report them although they share
// a node.
TEST(FindOverlappingSegments, ParallelTwinsAfterLinkingOverlapFully) {
  Model m = frame_of({{{0, 0, 0}, {100, 0, 0}}, {{0, 0.3, 0}, {100, 0.3, 0}}});
  EXPECT_EQ(link_nearby_segments(m), (LinkReport{1, 0, 1}));
  const auto found = find_overlapping_segments(m);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (SegmentOverlap{3, 6, 100}));
}


// ---------------------------------------------------------------------------------------------
// Nearby segment pairs: the sweep must hand out exactly the pairs, and in exactly the order, of the
// loop over all pairs, early stops included, or linking would depend on how pairs were found.

TEST(NearbyBoxPairs, SameVisitsAsThePairwiseLoop) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> coord(0.0, 200.0);
  std::uniform_real_distribution<double> len(0.0, 30.0);
  const double inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<detail::Box> boxes;
    for (int k = 0; k < 150; ++k) {
      // Even rounds start each box at the same height, which packs them closer together; odd
      // rounds spread them in z as well.
      const Vec3 a{coord(rng), coord(rng), round % 2 ? coord(rng) : 5.0};
      // The second corner lies below the first in y, so box_of has to sort the corners for itself.
      Vec3 b{a[0] + len(rng), a[1] - len(rng), a[2] + len(rng)};
      // A few boxes get a NaN, an infinite side or no extent at all, so that the sweep's ordering
      // meets them among ordinary ones.
      if (k % 37 == 3) b[1] = k_nan;
      if (k % 41 == 5) b[0] = inf;
      if (k % 43 == 7) b = a;
      boxes.push_back(detail::box_of(a, b));
    }
    boxes.push_back(boxes[10]);  // equal low sides
    // Records the visits in order. The limit decides which method runs, so one lambda can drive
    // both with the same callback.
    auto record = [&](std::size_t limit) {
      std::vector<std::pair<std::size_t, std::size_t>> seen;
      detail::for_each_nearby_pair(
          boxes, 0.5,
          [&](std::size_t i, std::size_t j) {
            seen.emplace_back(i, j);
            // The answer depends on the two indices alone, so both methods are told to stop at the
            // same places.
            return (i * 7 + j * 13) % 5 != 0;  // stop some i early
          },
          limit);
      return seen;
    };
    // 151 boxes make at most 11325 pairs, far below 2^22, so the list of pairs fits and the sweep
    // is used.
    const auto swept = record(std::size_t{1} << 22);
    const auto looped = record(0);  // too many pairs for the list: the pairwise loop
    EXPECT_EQ(swept, looped);
    // Two empty lists would also be equal, so there must be some visits to compare.
    EXPECT_FALSE(swept.empty());
  }
}

TEST(NearbyBoxPairs, BoxesWithNaNMeetNothing) {
  const detail::Box nan_box = detail::box_of({k_nan, 0, 0}, {1, 0, 0});
  // A comparison with NaN is false, so a minimum or maximum can depend on which side the NaN
  // stands. Both orders of the corners are covered for that reason.
  const detail::Box reversed = detail::box_of({1, 0, 0}, {k_nan, 0, 0});
  const detail::Box plain = detail::box_of({0, 0, 0}, {2, 0, 0});
  EXPECT_FALSE(detail::boxes_near(nan_box, plain, 0.5));
  EXPECT_FALSE(detail::boxes_near(reversed, plain, 0.5));
  const auto pairs = detail::nearby_box_pairs({nan_box, plain, reversed, plain}, 0.5);
  // The result is optional, so it must hold a list before it is dereferenced.
  ASSERT_TRUE(pairs.has_value());
  // The plain box stands at indices 1 and 3 and meets only its own copy; the pair is given with
  // the lower index first.
  EXPECT_EQ(*pairs, (std::vector<detail::IndexPair>{{1, 3}}));
}

}  // namespace
}  // namespace talvorn
