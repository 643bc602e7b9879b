/*
 * Checks mirror_segments, which reflects listed segments in a coordinate plane. The end nodes are
 * handled first: an image point reuses an existing node within the tolerance or gets a new one.
 * The segment between the two image nodes is then created, or updated if it is already there, or
 * skipped when it would be a point or the source itself. Running the same mirror twice must
 * therefore add nothing, and several tests compare whole models to prove it.
 */
#include "talvorn/core/mirror.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "edit_test_support.hpp"

namespace talvorn {
namespace {

using edit_testing::add_nodes;
using edit_testing::case_deactivating;

TEST(Mirror, CreatesImageNodesThenTheImageSegment) {
  Model m;
  const auto n = add_nodes(m, {{100, 0, 0}, {200, 0, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  Segment& src = m.segments.at(s);
  src.section = 30;
  src.material = 31;
  src.subdivisions = 7;
  src.source = "import";
  src.rigid = true;
  const Id k = m.next_id;
  const auto rev = m.revision;

  const MirrorReport r = mirror_segments(m, {s}, MirrorPlane::Yz);
  // The fields are, in order: ids created, ids updated, segments created, nodes created, segments
  // updated, segments skipped.
  EXPECT_EQ(r, (MirrorReport{{k + 2}, {}, 1, 2, 0, 0}));
  // Two new nodes account for two steps, and the rest of the edit for one.
  EXPECT_EQ(m.revision, rev + 3);
  EXPECT_EQ(m.nodes.at(k).pos, (Vec3{-100, 0, 0}));
  EXPECT_EQ(m.nodes.at(k + 1).pos, (Vec3{-200, 0, 0}));
  // Starting from a copy of the source and changing only the ends makes the comparison cover every
  // other compared field, including the source text.
  Segment expected = m.segments.at(s);
  expected.a = k;
  expected.b = k + 1;
  EXPECT_EQ(m.segments.at(k + 2), expected);
}

TEST(Mirror, SecondMirrorUpdatesTheImageInsteadOfCreatingOne) {
  Model m;
  m.configurations.push_back(Configuration{"c", {}});
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 50, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  const MirrorReport first = mirror_segments(m, {s}, MirrorPlane::Xz);
  ASSERT_EQ(first.created.size(), 1u);
  EXPECT_EQ(first.nodes_created, 1u);  // the origin is shared
  const Id image = first.created[0];
  EXPECT_EQ(m.segments.at(image).a, n[0]);

  // Change the source and the image's own text between the two calls.
  Segment& src = m.segments.at(s);
  // These changes must reach the image: the section and the disabled flag as they are, the
  // reference vector with its y reversed. The text in source belongs to the image and is kept.
  src.section = 99;
  src.orientation = RefVector{{1, 2, 3}};
  src.disabled = true;
  m.segments.at(image).source = "image";
  // The two cases start out opposite, one deactivating only the image and the other only the
  // source. After the update the image must follow the source in both, so it is removed from the
  // first set and added to the second.
  const Id active_case = add_load_case(m, case_deactivating({image}));
  const Id dead_case = add_load_case(m, case_deactivating({s}));
  m.configurations[0].deactivated = {s};
  const auto nodes = m.nodes.size();
  const auto segments = m.segments.size();
  const auto rev = m.revision;

  const MirrorReport again = mirror_segments(m, {s}, MirrorPlane::Xz);
  EXPECT_EQ(again, (MirrorReport{{}, {image}, 0, 0, 1, 0}));
  // An update counts as one step, however many fields were passed on.
  EXPECT_EQ(m.revision, rev + 1);
  EXPECT_EQ(m.nodes.size(), nodes);
  EXPECT_EQ(m.segments.size(), segments);
  const Segment& img = m.segments.at(image);
  EXPECT_EQ(img.section, Id{99});
  EXPECT_EQ(img.orientation, (BeamOrientation{RefVector{{1, -2, 3}}}));
  EXPECT_TRUE(img.disabled);
  EXPECT_EQ(img.source, "image");
  EXPECT_FALSE(m.cases.at(active_case).deactivated.contains(image));
  EXPECT_TRUE(m.cases.at(dead_case).deactivated.contains(image));
  // The study's configuration is left as the user made it.
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{s}));
}

TEST(Mirror, SecondMirrorLeavesTheStudyConfigurationsAlone) {
  // One diagonal and its image: a variant may remove either, both or none of them, and mirroring
  // the diagonal again (to pass on a new section) must not change which.
  Model m;
  const auto n = add_nodes(m, {{100, 0, 0}, {300, 0, 200}});
  const Id s = add_segment(m, n[0], n[1]);
  const MirrorReport first = mirror_segments(m, {s}, MirrorPlane::Yz);
  ASSERT_EQ(first.created.size(), 1u);
  const Id image = first.created[0];
  // The four possible states of the pair: source only, image only, both, neither. A rule that
  // copied the source's state to the image would alter the first two.
  const std::vector<std::set<Id>> sets{{s}, {image}, {s, image}, {}};
  for (const auto& set : sets) m.configurations.push_back(Configuration{"c", set});
  m.segments.at(s).section = 77;

  const MirrorReport again = mirror_segments(m, {s}, MirrorPlane::Yz);
  EXPECT_EQ(again.updated, std::vector<Id>{image});
  EXPECT_EQ(m.segments.at(image).section, Id{77});
  for (std::size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.configurations[i].deactivated, sets[i]);
  }
}

TEST(Mirror, AFrameMirroredTwiceIsUpdatedNotDuplicated) {
  // A portal standing on the plane x = 0 with a post in the plane itself.
  Model m;
  const auto n =
      add_nodes(m, {{0, 0, 0}, {0, 0, 500}, {400, 0, 0}, {400, 0, 500}, {400, 300, 500}});
  const std::vector<Id> frame = {add_segment(m, n[0], n[1]), add_segment(m, n[0], n[2]),
                                 add_segment(m, n[2], n[3]), add_segment(m, n[1], n[3]),
                                 add_segment(m, n[3], n[4])};
  // The first two nodes lie on x = 0 and are their own images, so only the other three get new
  // nodes. Four of the five segments have an image distinct from themselves.
  const MirrorReport first = mirror_segments(m, frame, MirrorPlane::Yz);
  EXPECT_EQ(first.segments_created, 4u);
  EXPECT_EQ(first.nodes_created, 3u);
  EXPECT_EQ(first.skipped, 1u);  // the post in the plane
  const Model after_first = m;

  const MirrorReport second = mirror_segments(m, frame, MirrorPlane::Yz);
  EXPECT_EQ(second, (MirrorReport{{}, first.created, 0, 0, 4, 1}));
  Model expected = after_first;
  // Updating four segments in one call raises the revision once, and nothing else in the model may
  // differ, the ids included.
  ++expected.revision;
  EXPECT_EQ(m, expected);
}

TEST(Mirror, OrientationImageByPlane) {
  struct Row {
    MirrorPlane plane;
    BeamOrientation in, out;
  };
  // A reference vector changes sign only along the axis normal to the plane, so Xz reverses y. A
  // roll angle is reversed whatever the plane, since a reflection turns the sense of rotation
  // round, and Auto has nothing to reflect.
  const Row rows[] = {
      {MirrorPlane::Xz, RefVector{{1, 2, 3}}, RefVector{{1, -2, 3}}},
      {MirrorPlane::Xy, RefVector{{1, 2, 3}}, RefVector{{1, 2, -3}}},
      {MirrorPlane::Yz, RefVector{{1, 2, 3}}, RefVector{{-1, 2, 3}}},
      {MirrorPlane::Xy, Roll{0.5}, Roll{-0.5}},
      {MirrorPlane::Xz, Roll{0.5}, Roll{-0.5}},
      {MirrorPlane::Yz, Roll{0.5}, Roll{-0.5}},
      {MirrorPlane::Yz, Auto{}, Auto{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.plane));
    Model m;
    // Both nodes are well away from all three planes, so each row creates an image distinct from
    // its source.
    const auto n = add_nodes(m, {{10, 20, 30}, {40, 50, 60}});
    const Id s = add_segment(m, n[0], n[1]);
    m.segments.at(s).orientation = row.in;
    const MirrorReport r = mirror_segments(m, {s}, row.plane);
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_EQ(m.segments.at(r.created[0]).orientation, row.out);
  }
}

TEST(Mirror, WeldingSharingAndSkipping) {
  // A V of two segments sharing (200,0,0): that node gets one image.
  {
    Model m;
    const auto n = add_nodes(m, {{100, 0, 0}, {200, 0, 0}, {200, 100, 0}});
    const Id s1 = add_segment(m, n[0], n[1]);
    const Id s2 = add_segment(m, n[1], n[2]);
    const MirrorReport r = mirror_segments(m, {s1, s2}, MirrorPlane::Yz);
    EXPECT_EQ(r.nodes_created, 3u);
    EXPECT_EQ(r.segments_created, 2u);
    // The first image ends on the very node where the second begins, so the V stays connected.
    EXPECT_EQ(m.segments.at(r.created[0]).b, m.segments.at(r.created[1]).a);
  }
  // Within the tolerance of the plane a node is its own image.
  {
    Model m;
    const auto n = add_nodes(m, {{0.3, 0, 0}, {100, 0, 0}});
    const Id s = add_segment(m, n[0], n[1]);
    const MirrorReport r = mirror_segments(m, {s}, MirrorPlane::Yz);
    EXPECT_EQ(r.nodes_created, 1u);
    // The image point at x = -0.3 is 0.6 mm from the node, beyond the 0.5 mm tolerance, so what
    // counts here is the node's distance to the plane. The node is not moved onto the plane
    // either.
    EXPECT_EQ(m.segments.at(r.created[0]).a, n[0]);
    EXPECT_EQ(m.nodes.at(n[0]).pos, (Vec3{0.3, 0, 0}));
  }
  // A segment lying in the plane is skipped; an unknown id is counted nowhere; nothing changes.
  {
    Model m;
    const auto n = add_nodes(m, {{0, 0, 0}, {0, 100, 0}});
    const Id s = add_segment(m, n[0], n[1]);
    const Model before = m;
    const MirrorReport r = mirror_segments(m, {s, 999, s}, MirrorPlane::Yz);
    // s is listed twice and counted twice in the skipped total, which counts list entries rather
    // than distinct segments.
    EXPECT_EQ(r, (MirrorReport{{}, {}, 0, 0, 0, 2}));
    EXPECT_EQ(m, before);
  }
  // Two ends whose images weld to one node: the image is a point, skipped, but its node stays.
  {
    Model m;
    const auto n = add_nodes(m, {{100, 0, 0}, {100.1, 0, 0}});
    const Id s = add_segment(m, n[0], n[1]);
    const auto rev = m.revision;
    const MirrorReport r = mirror_segments(m, {s}, MirrorPlane::Yz);
    // The images fall at x = -100 and x = -100.1. The first creates a node and the second, 0.1 mm
    // away, welds to it.
    EXPECT_EQ(r, (MirrorReport{{}, {}, 0, 1, 0, 1}));
    // Fits the other totals in these tests: one step for each new node plus one for the call.
    EXPECT_EQ(m.revision, rev + 2);
  }
}

TEST(Mirror, WeldsToTheFirstNodeFoundInScanOrderNotTheNearest) {
  Model m;
  // Image point (-100,0,0); cells are 0.5 mm wide, the x offset −1 is scanned first.
  const auto n = add_nodes(m, {{-99.8, 0, 0}, {-100.3, 0, 0}, {100, 0, 0}, {200, 0, 0}});
  const Id s = add_segment(m, n[2], n[3]);
  const MirrorReport r = mirror_segments(m, {s}, MirrorPlane::Yz);
  ASSERT_EQ(r.created.size(), 1u);
  // The first node is nearer (0.2 mm against 0.3 mm) and has the lower id, but the second lies in
  // the cell at offset -1, which is scanned earlier. Changing the scan order or the cell width can
  // change which nodes get connected.
  EXPECT_EQ(m.segments.at(r.created[0]).a, n[1]);
}

TEST(Mirror, DeactivationFollowsTheSource) {
  Model m;
  const auto n = add_nodes(m, {{100, 0, 0}, {200, 0, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  const Id in_case = add_load_case(m, case_deactivating({s}));
  const Id other = add_load_case(m, case_deactivating({}));
  m.configurations = {Configuration{"sans", {s}}, Configuration{"vide", {}}};
  const MirrorReport r = mirror_segments(m, {s}, MirrorPlane::Yz);
  ASSERT_EQ(r.created.size(), 1u);
  const Id image = r.created[0];
  EXPECT_TRUE(m.cases.at(in_case).deactivated.contains(image));
  EXPECT_FALSE(m.cases.at(other).deactivated.contains(image));
  // A newly created image does join the configurations that remove its source, unlike an updated
  // one, whose configurations are left alone.
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<Id>{s, image}));
  EXPECT_TRUE(m.configurations[1].deactivated.empty());
}

TEST(Mirror, SegmentsEndingNowhereAndUnknownPlanesChangeNothing) {
  Model m;
  const auto n = add_nodes(m, {{100, 0, 0}});
  const Id dangling = add_segment(m, n[0], 4242);
  // Neither end exists, so there is no node to reflect: the call reports nothing, and does not
  // count the segment as skipped.
  const Id loop_free = add_segment(m, 4243, 4244);
  const Model before = m;
  const MirrorReport r = mirror_segments(m, {loop_free}, MirrorPlane::Yz);
  EXPECT_EQ(r, MirrorReport{});
  EXPECT_EQ(m, before);
  // The existing end still gets its image (it may serve another segment of the list).
  const MirrorReport r2 = mirror_segments(m, {dangling}, MirrorPlane::Yz);
  EXPECT_EQ(r2, (MirrorReport{{}, {}, 0, 1, 0, 0}));
  // No image segment was added: the model still holds only the two it started with.
  for (const auto& [id, seg] : m.segments) EXPECT_TRUE(id == dangling || id == loop_free);

  Model plain;
  const auto p = add_nodes(plain, {{100, 0, 0}, {200, 0, 0}});
  const Id s = add_segment(plain, p[0], p[1]);
  const Model plain_before = plain;
  // The value 7 names none of the planes. The call returns an empty report before touching the
  // model, although the segment itself could be mirrored.
  EXPECT_EQ(mirror_segments(plain, {s}, static_cast<MirrorPlane>(7)), MirrorReport{});
  EXPECT_EQ(plain, plain_before);
}

}  // namespace
}  // namespace talvorn
