/*
 * Checks how segments get their element counts, from a mesh size when one is set and from the
 * default count otherwise. set_mesh_rule stores a new rule and updates the segments that still
 * matched the old one, while apply_mesh_rule_to_all overwrites hand-set counts too.
 */
#include "talvorn/core/mesh_rule.hpp"

#include <gtest/gtest.h>

#include "edit_test_support.hpp"

namespace talvorn {
namespace {

using edit_testing::add_nodes;

TEST(MeshRule, SetMeshRuleKeepsHandCounts) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {250, 0, 0}, {0, 400, 0}});
  const Id s1 = add_segment(m, n[0], n[1]);  // 250 mm, 4 by the rule
  const Id s2 = add_segment(m, n[0], n[2]);  // 400 mm, 4 by the rule
  const Id hand = add_segment(m, n[1], n[2]);
  // The old rule gives 4 here, so 7 is taken as set by hand and survives each rule change below.
  m.segments.at(hand).subdivisions = 7;
  const Id nowhere = add_segment(m, n[0], 4242);  // length 0 under the rule

  auto rev = m.revision;
  EXPECT_EQ(set_mesh_rule(m, 6, std::nullopt), 3u);
  EXPECT_EQ(m.revision, rev + 1);
  EXPECT_EQ(m.segments.at(s1).subdivisions, 6u);
  EXPECT_EQ(m.segments.at(hand).subdivisions, 7u);
  EXPECT_EQ(m.segments.at(nowhere).subdivisions, 6u);
  rev = m.revision;
  // Repeating the same rule changes no segment, yet the revision still rises.
  EXPECT_EQ(set_mesh_rule(m, 6, std::nullopt), 0u);
  EXPECT_EQ(m.revision, rev + 1);

  // At 100 mm per element, 250 mm gives 3, 400 mm gives 4 and a zero length gives the minimum of
  // 1.
  EXPECT_EQ(set_mesh_rule(m, 6, 100.0), 3u);
  EXPECT_EQ(m.segments.at(s1).subdivisions, 3u);
  EXPECT_EQ(m.segments.at(s2).subdivisions, 4u);
  EXPECT_EQ(m.segments.at(nowhere).subdivisions, 1u);
  EXPECT_EQ(m.settings.mesh_size, 100.0);

  // A size of 0 is stored, but the default count applies; 0 elements is read as 1.
  EXPECT_EQ(set_mesh_rule(m, 0, 0.0), 2u);  // the zero-length one already had 1
  EXPECT_EQ(m.settings.mesh_size, 0.0);
  EXPECT_EQ(m.settings.default_subdivisions, 1u);
  EXPECT_EQ(m.segments.at(s1).subdivisions, 1u);
  EXPECT_EQ(m.segments.at(s2).subdivisions, 1u);
  EXPECT_EQ(m.segments.at(hand).subdivisions, 7u);
}

TEST(MeshRule, ApplyToAllOverwritesEverything) {
  Model m;
  const auto rev = m.revision;
  apply_mesh_rule_to_all(m);
  EXPECT_EQ(m.revision, rev + 1);

  const auto n = add_nodes(m, {{0, 0, 0}, {250, 0, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  const Id nowhere = add_segment(m, n[0], 4242);
  m.segments.at(s).subdivisions = 13;
  // Written directly to the settings, so the counts stay as they were until the next call.
  m.settings.mesh_size = 100.0;
  apply_mesh_rule_to_all(m);
  EXPECT_EQ(m.segments.at(s).subdivisions, 3u);
  EXPECT_EQ(m.segments.at(nowhere).subdivisions, 1u);
}

}  // namespace
}  // namespace talvorn
