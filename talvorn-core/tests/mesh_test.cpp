/*
 * Checks how build_fe_mesh turns a Model into numbered nodes and elements. Model nodes come first,
 * in id order, followed by the interior nodes of each segment; the elements of a segment then
 * chain from its first end to its second through those nodes. node_index and segment_elements lead
 * from model ids back to mesh positions, and the copied revision tells whether the mesh still
 * matches the model.
 */
#include "talvorn/core/mesh.hpp"

#include <gtest/gtest.h>

namespace talvorn {
namespace {

TEST(FeMesh, EmptyModelKeepsRevision) {
  Model m;
  m.revision = 42;
  const FeMesh mesh = build_fe_mesh(m);
  EXPECT_TRUE(mesh.nodes.empty());
  EXPECT_TRUE(mesh.elements.empty());
  EXPECT_TRUE(mesh.node_index.empty());
  EXPECT_TRUE(mesh.segment_elements.empty());
  EXPECT_EQ(mesh.revision, 42u);
}

TEST(FeMesh, NumbersModelNodesFirstThenInteriorNodesInSegmentOrder) {
  Model m;
  // Leaving gaps between the ids shows that a mesh index is a rank in id order, not an id: nodes
  // 5, 9 and 12 become 0, 1 and 2.
  m.next_id = 5;
  const Id a = add_node(m, {0, 0, 0});  // 5
  m.next_id = 9;
  const Id b = add_node(m, {3, 0, 0});  // 9
  m.next_id = 12;
  const Id c = add_node(m, {3, 6, 0});  // 12
  const Id lone = add_node(m, {7, 7, 7});
  const Id s1 = add_segment(m, a, b);
  m.segments.at(s1).subdivisions = 3;
  const Id s2 = add_segment(m, b, c);
  m.segments.at(s2).subdivisions = 2;
  m.segments.at(s2).disabled = true;  // meshed like any other

  const FeMesh mesh = build_fe_mesh(m);
  EXPECT_EQ(mesh.node_index.at(a), 0u);
  EXPECT_EQ(mesh.node_index.at(b), 1u);
  EXPECT_EQ(mesh.node_index.at(c), 2u);
  EXPECT_EQ(mesh.node_index.at(lone), 3u);
  // Four model nodes, then one interior node fewer than elements on each segment: 3 - 1 = 2 for s1
  // and 2 - 1 = 1 for s2.
  ASSERT_EQ(mesh.nodes.size(), 4u + 2u + 1u);
  EXPECT_EQ(mesh.nodes[4], (Vec3{1, 0, 0}));
  EXPECT_EQ(mesh.nodes[5], (Vec3{2, 0, 0}));
  EXPECT_EQ(mesh.nodes[6], (Vec3{3, 3, 0}));

  ASSERT_EQ(mesh.elements.size(), 5u);
  // Each row gives the start and end parameters, the two node indices and the segment. s1 runs 0,
  // 4, 5, 1: it leaves its first end, passes the interior nodes and finishes on its second end.
  const std::vector<MeshElement> want{{0.0, 1.0 / 3.0, 0, 4, s1},
                                      {1.0 / 3.0, 2.0 / 3.0, 4, 5, s1},
                                      {2.0 / 3.0, 1.0, 5, 1, s1},
                                      {0.0, 0.5, 1, 6, s2},
                                      {0.5, 1.0, 6, 2, s2}};
  EXPECT_EQ(mesh.elements, want);
  EXPECT_EQ(mesh.segment_elements.at(s1), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(mesh.segment_elements.at(s2), (std::vector<std::size_t>{3, 4}));
  for (const MeshElement& e : mesh.elements) EXPECT_NE(e.n1, 3u) << "lone node is untouched";
}

TEST(FeMesh, SubdivisionCountsFromTheSegment) {
  struct Case {
    std::uint32_t subdivisions;
    std::size_t elements;
  };
  // A count of 0 is read as 1, and counts above k_max_subdivisions are cut down to it.
  for (const Case c :
       {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{k_max_subdivisions, k_max_subdivisions},
        Case{4'000'000'000u, k_max_subdivisions}}) {
    SCOPED_TRACE(c.subdivisions);
    Model m;
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {1, 0, 0});
    m.segments.at(add_segment(m, a, b)).subdivisions = c.subdivisions;
    const FeMesh mesh = build_fe_mesh(m);
    ASSERT_EQ(mesh.elements.size(), c.elements);
    EXPECT_EQ(mesh.nodes.size(), 2 + c.elements - 1);
    // Exact comparisons: the last parameter must be 1.0 itself, not a sum of steps that comes
    // close, and neighbours must share the same value with no gap.
    EXPECT_EQ(mesh.elements.front().t0, 0.0);
    EXPECT_EQ(mesh.elements.back().t1, 1.0);
    EXPECT_EQ(mesh.elements.front().n1, 0u);
    EXPECT_EQ(mesh.elements.back().n2, 1u);
    for (std::size_t i = 1; i < mesh.elements.size(); ++i) {
      EXPECT_EQ(mesh.elements[i].t0, mesh.elements[i - 1].t1);
      EXPECT_EQ(mesh.elements[i].n1, mesh.elements[i - 1].n2);
    }
  }
}

TEST(FeMesh, ClosedSegmentAndMissingEndNode) {
  Model m;
  const Id a = add_node(m, {1, 2, 3});
  const Id loop = add_segment(m, a, a);
  m.segments.at(loop).subdivisions = 3;
  const Id broken = add_segment(m, a, 999);
  const FeMesh mesh = build_fe_mesh(m);
  ASSERT_EQ(mesh.segment_elements.at(loop).size(), 3u);
  // Both ends are the same node, so the interior nodes coincide with it too. The broken segment
  // must add no node, or it would be checked here as well.
  for (std::size_t k = 1; k < mesh.nodes.size(); ++k) EXPECT_EQ(mesh.nodes[k], (Vec3{1, 2, 3}));
  // A segment that cannot be placed is kept in the map with no element.
  EXPECT_TRUE(mesh.segment_elements.at(broken).empty());
  EXPECT_EQ(mesh.elements.size(), 3u);
}

TEST(FeMesh, EditMakesTheMeshStale) {
  Model m;
  add_node(m, {0, 0, 0});
  const FeMesh mesh = build_fe_mesh(m);
  add_node(m, {1, 0, 0});
  EXPECT_NE(mesh.revision, m.revision);
}

}  // namespace
}  // namespace talvorn
