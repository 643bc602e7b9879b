/*
 * Checks the in-memory model and the number helpers it builds on, without reading or writing a
 * project file. Tests of the model build a small one through the adders, change its records
 * directly, then ask the query functions about the result. Because the adders hand out ids from
 * one counter starting at 1, later steps can write ids as literals, so the order of the add calls
 * matters. The last two tests pin the conversion of doubles to integers and to text, including
 * NaN, infinities and values at the limits of a type.
 */
#include "talvorn/core/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "talvorn/core/numeric.hpp"
#include "talvorn/core/section.hpp"

namespace talvorn {
namespace {

TEST(Model, NewModelHasItsDefaults) {
  const Model m;
  EXPECT_EQ(m.format_version, 2u);
  EXPECT_EQ(m.next_id, 1u);
  EXPECT_EQ(m.revision, 0u);
  EXPECT_TRUE(m.nodes.empty() && m.segments.empty() && m.sections.empty() && m.materials.empty() &&
              m.cases.empty() && m.sensors.empty() && m.configurations.empty());
  EXPECT_EQ(m.settings.weld_tolerance, 0.5);
  EXPECT_EQ(m.settings.arc_sagitta, 1.0);
  EXPECT_EQ(m.settings.default_subdivisions, 4u);
  EXPECT_FALSE(m.settings.mesh_size.has_value());
  EXPECT_TRUE(m.settings.shear_deformation);
  EXPECT_EQ(m.settings.gravity, (Vec3{0, 0, -9810}));
  EXPECT_FALSE(m.settings.default_material.has_value());
}

TEST(Model, IdsRunAcrossKindsAndEachAdderRaisesRevisionByOne) {
  Model m;
  EXPECT_EQ(add_node(m, {0, 0, 0}), 1u);
  EXPECT_EQ(m.revision, 1u);
  EXPECT_EQ(add_node(m, {1000, 0, 0}), 2u);
  EXPECT_EQ(add_segment(m, 1, 2), 3u);
  EXPECT_EQ(m.revision, 3u);
  EXPECT_EQ(add_section(m, Section{"s", RoundBar{10}, {}, {}}), 4u);
  EXPECT_EQ(add_material(m, default_materials()[1]), 5u);
  EXPECT_EQ(add_load_case(m, LoadCase{}), 6u);
  EXPECT_EQ(m.revision, 6u);
  // The counter holds the id the next adder will return. Six additions of four other kinds besides
  // nodes have used 1 to 6, so it stands at 7, and erasing record 6 does not move it back.
  EXPECT_EQ(m.next_id, 7u);
  // A deleted highest id is never handed out again.
  m.cases.erase(6);
  EXPECT_EQ(add_node(m, {0, 1, 0}), 7u);
}

TEST(Model, CopiesAreIndependent) {
  Model m;
  add_node(m, {0, 0, 0});
  Model copy = m;
  add_node(copy, {1, 0, 0});
  EXPECT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.revision, 1u);
  EXPECT_EQ(copy.revision, 2u);
}

TEST(Model, MeshingRule) {
  struct Case {
    std::optional<double> mesh_size;
    std::uint32_t default_subdivisions;
    double length;
    std::uint32_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // With a usable mesh size the count is length / mesh_size rounded up: 100 / 25 gives 4, while
  // 100.0001 / 25 gives 5. A mesh size of 0, 1e-9 or NaN counts as unset and default_subdivisions
  // applies, but 1e-6 is still used. Results stay within 1 to 1000: an infinite length gives 1000,
  // and a zero, negative or NaN length, or a default of 0, gives 1.
  const Case cases[] = {
      {25.0, 4, 100, 4},      {25.0, 4, 100.0001, 5}, {30.0, 4, 30000, 1000},
      {25.0, 4, 0, 1},        {1e-9, 7, 100, 7},      {0.0, 7, 100, 7},
      {{}, 0, 100, 1},        {{}, 4, 100, 4},        {nan, 3, 100, 3},
      {25.0, 4, nan, 1},      {25.0, 4, -50, 1},      {1e-6, 4, inf, 1000},
      {1e-6, 4, 1e300, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    ModelSettings s;
    s.mesh_size = c.mesh_size;
    s.default_subdivisions = c.default_subdivisions;
    EXPECT_EQ(subdivisions_for_length(s, c.length), c.expected);
  }
}

TEST(Model, AddSegmentUsesMeshRuleAndExistingDefaultMaterial) {
  Model m;
  m.settings.mesh_size = 25.0;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {100, 0, 0});
  const Id mat = add_material(m, default_materials()[0]);
  m.settings.default_material = mat;
  const Id s1 = add_segment(m, a, b);
  EXPECT_EQ(m.segments.at(s1).subdivisions, 4u);
  EXPECT_EQ(m.segments.at(s1).material, mat);
  // The setting still holds the erased id here. add_segment has to look the material up before
  // copying the id, otherwise the new segment would start with a dangling reference.
  m.materials.erase(mat);
  const Id s2 = add_segment(m, a, b);
  EXPECT_FALSE(m.segments.at(s2).material.has_value());
  // A missing end node gives length 0, hence one element, and creates no node.
  const Id s3 = add_segment(m, a, 999);
  EXPECT_EQ(m.segments.at(s3).subdivisions, 1u);
  EXPECT_EQ(segment_length(m, m.segments.at(s3)), 0.0);
  EXPECT_FALSE(m.nodes.contains(999));
}

TEST(Model, Queries) {
  Model m;
  EXPECT_FALSE(model_bounds(m));
  EXPECT_FALSE(nearest_node(m, {0, 0, 0}));
  const Id n1 = add_node(m, {1, 2, 3});
  auto box = model_bounds(m);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min, (Vec3{1, 2, 3}));
  EXPECT_EQ(box->max, (Vec3{1, 2, 3}));
  const Id n2 = add_node(m, {-1, 2, 5});
  // The NaN in y must not spread into the bounds. The node's x of 0 and z of 4 lie inside the box
  // of the other two nodes, so the box is the same as without it.
  const Id n3 = add_node(m, {0, std::nan(""), 4});
  box = model_bounds(m);
  EXPECT_EQ(box->min, (Vec3{-1, 2, 3}));
  EXPECT_EQ(box->max, (Vec3{1, 2, 5}));
  // Equal distances: the lower id wins; NaN distances never win.
  const auto near = nearest_node(m, {0, 2, 4});
  ASSERT_TRUE(near);
  EXPECT_EQ(near->id, n1);

  const Id s = add_segment(m, n1, n2);
  // A segment from a node to itself counts twice in the valence: n2 gets 1 from the first segment
  // and 2 from this one, hence 3. Disabled segments count as well, since `s` is disabled by the
  // time valence is taken.
  add_segment(m, n2, n2);
  LoadCase lc;
  lc.deactivated = {s};
  // A node is active while some segment touching it is neither disabled nor deactivated by the
  // given case. A null case means no deactivations, and n3, which has no segment, is inactive.
  EXPECT_TRUE(node_is_active(m, nullptr, n1));
  EXPECT_FALSE(node_is_active(m, &lc, n1));
  EXPECT_FALSE(node_is_active(m, nullptr, n3));
  m.segments.at(s).disabled = true;
  EXPECT_FALSE(node_is_active(m, nullptr, n1));
  const auto valence = node_valence(m);
  EXPECT_EQ(valence.at(n1), 1u);
  EXPECT_EQ(valence.at(n2), 3u);
  EXPECT_FALSE(valence.contains(n3));
}

TEST(Model, TotalMass) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {1000, 0, 0});
  Custom c;
  c.props.a = 100;
  const Id sec = add_section(m, Section{"c", c, {}, {}});
  Material steel = default_materials()[0];
  const Id mat = add_material(m, steel);
  const Id s = add_segment(m, a, b);
  m.segments.at(s).section = sec;
  m.segments.at(s).material = mat;
  // Area 100 times length 1000 is a volume of 100000, so the expected 0.785 corresponds to 7.85e-6
  // per unit of volume.
  EXPECT_NEAR(total_mass(m, {}), 0.785, 1e-12);
  // The second argument lists segments to leave out of the sum.
  EXPECT_EQ(total_mass(m, {s}), 0.0);
  m.segments.at(s).rigid = true;
  EXPECT_EQ(total_mass(m, {}), 0.0);
  m.segments.at(s).rigid = false;
  // A material linked to the section is not the segment's own.
  m.sections.at(sec).material = mat;
  m.segments.at(s).material.reset();
  EXPECT_EQ(total_mass(m, {}), 0.0);
  // A section id naming nothing counts as no section.
  m.segments.at(s).material = mat;
  m.sections.erase(sec);
  EXPECT_EQ(total_mass(m, {}), 0.0);
}

TEST(Model, EditTolerance) {
  ModelSettings s;
  EXPECT_EQ(edit_tolerance(s), 0.5);
  s.weld_tolerance = 0;
  // Zero and NaN both fall back to 1e-9, so callers get a positive tolerance to compare distances
  // with.
  EXPECT_EQ(edit_tolerance(s), 1e-9);
  s.weld_tolerance = std::nan("");
  EXPECT_EQ(edit_tolerance(s), 1e-9);
}

TEST(Numeric, SaturatingCast) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(saturating_cast<std::uint32_t>(std::nan("")), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(inf), 0xFFFFFFFFu);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.9), 0xFFFFFFFFu);
  EXPECT_EQ(saturating_cast<std::uint32_t>(7.9), 7u);
  EXPECT_EQ(saturating_cast<std::int64_t>(-inf), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::int64_t>(1e19), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-2.5), -2);
  // This double is exactly 2^64, one more than the type can hold. The largest uint64 itself rounds
  // up to 2^64 as a double, so a range check must treat equality as overflow.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), ~std::uint64_t{0});
}

TEST(Numeric, NumberForms) {
  struct Case {
    double v;
    const char* plain;
    const char* json;
  };
  // The plain form writes out all digits without an exponent. The JSON form keeps `.0` on whole
  // numbers and turns to an exponent at 1e16 and at 1e-6, while 9999999999999998 and 0.00001 are
  // still written out.
  const Case cases[] = {
      {42.4, "42.4", "42.4"},       {2.0, "2", "2.0"},
      {0.5, "0.5", "0.5"},          {7.85e-9, "0.00000000785", "7.85e-9"},
      {355.0, "355", "355.0"},      {1e16, "10000000000000000", "1e+16"},
      {0.00001, "0.00001", "0.00001"}, {-0.0, "-0", "-0.0"},
      {0.0, "0", "0.0"},            {-9810.0, "-9810", "-9810.0"},
      {1.5e20, "150000000000000000000", "1.5e+20"}, {1e-6, "0.000001", "1e-6"},
      {2.81e-9, "0.00000000281", "2.81e-9"}, {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(format_plain_shortest(c.v), c.plain);
    EXPECT_EQ(format_json_number(c.v), c.json);
  }
  // JSON has no notation for NaN or infinity, so the number is written as null.
  EXPECT_EQ(format_json_number(std::nan("")), "null");
  EXPECT_EQ(format_json_number(-std::numeric_limits<double>::infinity()), "null");
}

}  // namespace
}  // namespace talvorn
