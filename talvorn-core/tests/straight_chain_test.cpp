/*
 * Builds small node and segment models and checks which segments select_straight_chain gathers
 * from a starting one. The walk leaves through both ends and takes at each node the continuation
 * with the smallest bend, provided it lies within the tolerance in radians. The cases cover the
 * limit itself, ties, closed rings and segments without a usable direction.
 */
#include "talvorn/core/straight_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "edit_test_support.hpp"

namespace talvorn {
namespace {

using edit_testing::add_nodes;

// Turns from the +x axis within the xy plane and keeps z. After a segment along +x, the angle is
// therefore the bend itself.
Vec3 at_angle(const Vec3& from, double degrees, double length) {
  const double r = degrees * std::numbers::pi / 180.0;
  return {from[0] + length * std::cos(r), from[1] + length * std::sin(r), from[2]};
}

TEST(StraightChain, FollowsAlignedRunsBothWays) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {200, 100, 0}});
  const Id s1 = add_segment(m, n[1], n[0]);  // reversed on purpose
  const Id s2 = add_segment(m, n[1], n[2]);
  const Id branch = add_segment(m, n[2], n[4]);
  const Id s3 = add_segment(m, n[2], n[3]);
  m.segments.at(s3).disabled = true;  // followed like any other
  const auto chain = select_straight_chain(m, s2, k_straight_chain_tolerance);
  EXPECT_EQ(chain, (std::set<Id>{s1, s2, s3}));
  EXPECT_FALSE(chain.contains(branch));
  EXPECT_EQ(select_straight_chain(m, branch, k_straight_chain_tolerance), (std::set<Id>{branch}));
  // An unknown starting id gives an empty set, not an error.
  EXPECT_TRUE(select_straight_chain(m, 999, k_straight_chain_tolerance).empty());
}

TEST(StraightChain, BendLimit) {
  struct Row {
    double bend_degrees;
    bool followed;
  };
  // 34.9 and 35.1 enclose the limit set by k_straight_chain_tolerance.
  for (const Row row : {Row{0, true}, Row{30, true}, Row{34.9, true}, Row{35.1, false},
                        Row{40, false}, Row{90, false}}) {
    SCOPED_TRACE(row.bend_degrees);
    Model m;
    const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}});
    const Id c = add_node(m, at_angle({100, 0, 0}, row.bend_degrees, 80));
    const Id first = add_segment(m, n[0], n[1]);
    const Id bent = add_segment(m, n[1], c);
    const auto chain = select_straight_chain(m, first, k_straight_chain_tolerance);
    EXPECT_EQ(chain.contains(bent), row.followed);
  }
}

TEST(StraightChain, TieGoesToTheLowerIdAndOnlyOneContinuationIsFollowed) {
  Model m;
  // Both continuations bend by the same angle, about 11.3 degrees, one to each side.
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}, {200, 20, 0}, {200, -20, 0}});
  const Id start = add_segment(m, n[0], n[1]);
  const Id up = add_segment(m, n[1], n[2]);
  const Id down = add_segment(m, n[1], n[3]);
  EXPECT_EQ(select_straight_chain(m, start, k_straight_chain_tolerance), (std::set<Id>{start, up}));
  (void)down;
}

TEST(StraightChain, RingEndsWhereItMeetsItself) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  std::set<Id> all;
  // The modulo closes the ring, from node 3 back to node 0. The walk has to end at a segment it
  // already holds, or it would circle forever.
  for (int i = 0; i < 4; ++i) all.insert(add_segment(m, n[i], n[(i + 1) % 4]));
  // With a tolerance of 180 degrees every continuation qualifies.
  EXPECT_EQ(select_straight_chain(m, *all.begin(), std::numbers::pi), all);
}

// At 180 degrees no bend is too sharp, so what stops the walk is the missing node 4242 and the
// loop of zero length, which has no direction.
TEST(StraightChain, StopsAtMissingNodesAndLoops) {
  Model m;
  const auto n = add_nodes(m, {{0, 0, 0}, {100, 0, 0}});
  const Id s = add_segment(m, n[0], n[1]);
  const Id dangling = add_segment(m, n[1], 4242);
  const Id loop = add_segment(m, n[0], n[0]);
  EXPECT_EQ(select_straight_chain(m, s, std::numbers::pi), (std::set<Id>{s}));
  EXPECT_EQ(select_straight_chain(m, dangling, std::numbers::pi), (std::set<Id>{dangling}));
  EXPECT_EQ(select_straight_chain(m, loop, std::numbers::pi), (std::set<Id>{loop}));
}

TEST(StraightChain, CosineOfUnitDirectionsDecidesTheLimitToTheLastBit) {
  // The cosine of the bend from (54, 0, 0) to (43, 8, 13), taken from the two unit directions, is
  // exactly cos of this limit; dividing the dot product by the product of lengths instead comes out
  // one unit in the last place lower and would end the walk.
  const double limit = 0.34110851722231733;
  // The rest relies on this exact cosine, so a maths library that rounds otherwise stops the test
  // here.
  ASSERT_EQ(std::cos(limit), 0.9423844101856732);
  Model m;
  // The third node is (54, 0, 0) plus (43, 8, 13).
  const auto n = add_nodes(m, {{0, 0, 0}, {54, 0, 0}, {97, 8, 13}});
  const Id first = add_segment(m, n[0], n[1]);
  const Id bent = add_segment(m, n[1], n[2]);
  // A bend equal to the limit is still followed.
  EXPECT_EQ(select_straight_chain(m, first, limit), (std::set<Id>{first, bent}));
}

}  // namespace
}  // namespace talvorn
