#include "talvorn/core/geometry_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "edit_test_support.hpp"

namespace talvorn {
namespace {

using edit_testing::add_nodes;
using edit_testing::case_deactivating;

void expect_near(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "coordinate " << k;
}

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
  LoadCase c = case_deactivating({s});
  c.loads = {Distributed{s, {0, 0, -100}, LoadFrame::Global}};
  const Id cid = add_load_case(m, c);
  const Id untouched = add_load_case(m, case_deactivating({}));
  m.configurations = {Configuration{"allégée", {s}}, Configuration{"autre", {}}};
  const Id k = m.next_id;
  const auto rev = m.revision;

  const auto node = split_segment(m, s, 0.25);
  ASSERT_EQ(node, k);
  EXPECT_EQ(m.next_id, k + 2);
  EXPECT_EQ(m.revision, rev + 2);
  expect_near(m.nodes.at(k).pos, {25, 10, -2});
  const Segment& first = m.segments.at(s);
  const Segment& second = m.segments.at(k + 1);
  EXPECT_EQ(first.a, n[0]);
  EXPECT_EQ(first.b, k);
  EXPECT_EQ(second.a, k);
  EXPECT_EQ(second.b, n[1]);
  for (const Segment* part : {&first, &second}) {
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
  const Model before = m;
  for (Id s : {Id{777}, dangling_b, dangling_a}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(split_segment(m, s, 0.5));
    EXPECT_EQ(m, before);
  }
}

}  // namespace
}  // namespace talvorn
