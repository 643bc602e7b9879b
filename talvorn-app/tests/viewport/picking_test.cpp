#include "viewport/picking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"

namespace talvorn::app {
namespace {

// A field of view of 90° and a viewport 1000 points high: at a depth of 1000 mm a joint is picked
// within 20 mm and a segment within 16 mm.
constexpr double k_fov = std::numbers::pi / 2.0;
constexpr double k_height = 1000.0;

PickRay down_at(double x, double y, double z = 1000.0) { return {{x, y, z}, {0.0, 0.0, -1.0}}; }

// Joints and segments in the plane z = 0:
//   1 (0,0) — 2 (1000,0) segment 11; joint 3 at the position of joint 2; joint 4 isolated;
//   5 (2000,1000) — 6 (3000,1000) segment 12 (hidden); two segments 13 and 14 over the same
//   joints 7 (0,-500) and 8 (1000,-500); segment 15 from 9 (0,-1000) to a deleted joint.
struct Frame {
  Model model;
  ViewState view;
  Frame() {
    const Id n1 = add_node(model, {0, 0, 0});
    const Id n2 = add_node(model, {1000, 0, 0});
    add_node(model, {1000, 0, 0});
    add_node(model, {0, 1000, 0});
    const Id n5 = add_node(model, {2000, 1000, 0});
    const Id n6 = add_node(model, {3000, 1000, 0});
    const Id n7 = add_node(model, {0, -500, 0});
    const Id n8 = add_node(model, {1000, -500, 0});
    const Id n9 = add_node(model, {0, -1000, 0});
    const Id n10 = add_node(model, {1000, -1000, 0});
    add_segment(model, n1, n2);
    view.hidden_segments.insert(add_segment(model, n5, n6));
    add_segment(model, n7, n8);
    add_segment(model, n7, n8);
    add_segment(model, n9, n10);
    model.nodes.erase(n10);
    EXPECT_EQ(model.segments.begin()->first, Id{11});
  }
};

TEST(PickingTest, PickTargetOnSmallFrame) {
  const Frame f;
  const PickIndex index(f.model);
  struct Case {
    std::string name;
    PickRay ray;
    PickTarget want;
  };
  const std::vector<Case> cases = {
      {"joint within 10 points", down_at(5, 12), PickNode{1, {0, 0, 0}}},
      {"joint wins over the segment under it", down_at(15, 3), PickNode{1, {0, 0, 0}}},
      {"two joints at one place: lower id", down_at(1000, 3), PickNode{2, {1000, 0, 0}}},
      {"segment within 8 points", down_at(500, 10), PickSegment{11, 0.5, {500, 0, 0}}},
      {"segment just outside 8 points", down_at(500, 16.5), PickNone{}},
      {"farther eye widens the tolerance", down_at(500, 25, 2000), PickSegment{11, 0.5, {500, 0, 0}}},
      {"nearer eye narrows it", down_at(500, 6, 300), PickNone{}},
      {"two segments over the same joints: lower id", down_at(250, -495), PickSegment{13, 0.25, {250, -500, 0}}},
      {"isolated joint", down_at(0, 1000), PickNode{4, {0, 1000, 0}}},
      {"hidden segment", down_at(2500, 1000), PickNone{}},
      {"joint of hidden segments only", down_at(2000, 1000), PickNone{}},
      {"segment with a missing end", down_at(500, -1000), PickNone{}},
      {"behind the eye", PickRay{{500, 0, -5}, {0, 0, -1}}, PickNone{}},
      {"nothing near", down_at(500, 500), PickNone{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick_target(f.model, f.view, c.ray, k_fov, k_height), c.want);
    EXPECT_EQ(index.pick_target(f.view, c.ray, k_fov, k_height), c.want);
  }
}

TEST(PickingTest, JointFilterSeesDisabledAndDeactivatedSegments) {
  Frame f;
  f.model.segments.at(11).disabled = true;
  const PickIndex index(f.model);
  const NodeFilter active = [&](Id id) { return node_is_active(f.model, nullptr, id); };
  const NodeFilter visible = [&](Id id) { return node_visible(f.model, f.view.hidden_segments, id); };
  // Joint 1 ends only the disabled segment: visible, but not active.
  EXPECT_EQ(pick_node(f.model, down_at(0, 0), k_fov, k_height, visible), Id{1});
  EXPECT_EQ(pick_node(f.model, down_at(0, 0), k_fov, k_height, active), std::nullopt);
  EXPECT_EQ(index.pick_node(down_at(0, 0), k_fov, k_height, active), std::nullopt);
  // Joint 7 ends two enabled segments; a hidden one does not make it inactive.
  f.view.hidden_segments.insert(13);
  EXPECT_EQ(pick_node(f.model, down_at(0, -500), k_fov, k_height, active), Id{7});
  EXPECT_TRUE(node_visible(f.model, f.view.hidden_segments, 7));
  f.view.hidden_segments.insert(14);
  EXPECT_FALSE(node_visible(f.model, f.view.hidden_segments, 7));
  EXPECT_FALSE(PickIndex(f.model).node_visible(f.view.hidden_segments, 7));
  // A disabled segment is still drawn and picked as a segment.
  EXPECT_EQ(pick_segment(f.model, down_at(500, 0), {}, k_fov, k_height), (SegmentHit{11, 0.5}));
}

TEST(PickingTest, RaySegmentClosest) {
  struct Case {
    std::string name;
    Vec3 o, d, a, b;
    RayApproach want;
  };
  const std::vector<Case> cases = {
      {"crossing", {500, 0, 1000}, {0, 0, -1}, {0, 0, 0}, {1000, 0, 0}, {0, 1000, 0.5}},
      {"skew", {0, 100, 50}, {1, 0, 0}, {500, 0, 0}, {500, 1000, 0}, {50, 500, 0.1}},
      {"past the end", {2000, 0, 10}, {0, 0, -1}, {0, 0, 0}, {1000, 0, 0}, {1000, 10, 1}},
      {"parallel, same way, before", {-100, 0, 10}, {1, 0, 0}, {0, 0, 0}, {1000, 0, 0},
       {10, 100, 0}},
      {"parallel, same way, along", {500, 0, 10}, {1, 0, 0}, {0, 0, 0}, {1000, 0, 0}, {10, 0, 0.5}},
      {"parallel, opposite way", {500, 0, 10}, {-1, 0, 0}, {0, 0, 0}, {1000, 0, 0}, {10, 500, 0}},
      {"degenerate segment", {0, 0, 10}, {0, 0, -1}, {3, 4, 0}, {3, 4, 0}, {5, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RayApproach r = ray_segment_closest(c.o, c.d, c.a, c.b);
    EXPECT_NEAR(r.distance, c.want.distance, 1e-9);
    EXPECT_NEAR(r.t, c.want.t, 1e-9);
    EXPECT_NEAR(r.s, c.want.s, 1e-9);
  }
}

// The index answers exactly as the plain search over the model, on random rays through a grid.
TEST(PickingTest, IndexAgreesWithPlainSearch) {
  Model m;
  std::vector<Id> ids;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) ids.push_back(add_node(m, {300.0 * i, 300.0 * j, 300.0 * k}));
  const auto at = [&](int i, int j, int k) { return ids[(k * 4 + j) * 4 + i]; };
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        if (i + 1 < 4) add_segment(m, at(i, j, k), at(i + 1, j, k));
        if (k + 1 < 3) add_segment(m, at(i, j, k), at(i, j, k + 1));
      }
  ViewState view;
  view.hidden_segments = {50, 55, 56, 78};  // segment ids follow the 48 joints
  const PickIndex index(m);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-200.0, 1100.0);
  int hits = 0;
  for (int n = 0; n < 2000; ++n) {
    const Vec3 eye{u(rng) * 3, -3000.0 + u(rng), u(rng) * 2};
    const Vec3 aim{u(rng), u(rng), u(rng) * 0.6};
    PickRay ray{eye, {aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]}};
    const double len = std::sqrt(ray.direction[0] * ray.direction[0] +
                                 ray.direction[1] * ray.direction[1] +
                                 ray.direction[2] * ray.direction[2]);
    for (double& c : ray.direction) c /= len;
    const PickTarget want = pick_target(m, view, ray, 0.8, 700.0);
    ASSERT_EQ(index.pick_target(view, ray, 0.8, 700.0), want) << "ray " << n;
    if (!std::holds_alternative<PickNone>(want)) ++hits;
  }
  EXPECT_GT(hits, 200);
}

TEST(PickingTest, DeformedElement) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {1000, 0, 0});
  const Id c = add_node(m, {2000, 0, 0});
  const Id s1 = add_segment(m, a, b);
  const Id s2 = add_segment(m, b, c);
  m.segments.at(s1).subdivisions = 2;
  m.segments.at(s2).subdivisions = 1;
  const FeMesh mesh = build_fe_mesh(m);
  ASSERT_EQ(mesh.elements.size(), 3U);
  CaseResult result;
  result.displacements.assign(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
  for (auto& d : result.displacements) d[1] = 1.0;  // every node moves 1 mm along y
  result.elements.assign(3, ElementResult{});
  // Scale 100: the deformed shape lies 100 mm off the undeformed one.
  const auto pick = [&](double x, double y, const std::set<Id>& hidden) {
    return pick_deformed_element(mesh, result, hidden, down_at(x, y), 100.0, k_fov, k_height);
  };
  EXPECT_EQ(pick(250, 100, {}), (ElementHit{0, 0.5}));
  EXPECT_EQ(pick(250, 0, {}), std::nullopt);
  EXPECT_EQ(pick(1500, 100, {}), (ElementHit{2, 0.5}));
  // A tie at the shared node goes to the lower element index.
  EXPECT_EQ(pick(1000, 100, {})->element, 1U);
  EXPECT_EQ(pick(1500, 100, {s2}), std::nullopt);
  result.elements[2].reset();
  EXPECT_EQ(pick(1500, 100, {}), std::nullopt);
}

// The deformed shape's index answers exactly as the plain search over the mesh: random rays
// through a grid of two-element segments moved by a varying field, with hidden segments, elements
// without a result row, two coincident segments (ties) and a zero-length element.
TEST(PickingTest, DeformedIndexAgreesWithPlainSearch) {
  Model m;
  std::vector<Id> ids;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) ids.push_back(add_node(m, {300.0 * i, 300.0 * j, 300.0 * k}));
  const auto at = [&](int i, int j, int k) { return ids[(k * 3 + j) * 4 + i]; };
  std::vector<Id> segments;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) {
        if (i + 1 < 4) segments.push_back(add_segment(m, at(i, j, k), at(i + 1, j, k)));
        if (k + 1 < 3) segments.push_back(add_segment(m, at(i, j, k), at(i, j, k + 1)));
      }
  segments.push_back(add_segment(m, at(0, 0, 0), at(1, 0, 0)));  // over the first one
  segments.push_back(add_segment(m, at(2, 2, 2), at(2, 2, 2)));  // zero length
  for (Id s : segments) m.segments.at(s).subdivisions = 2;
  const FeMesh mesh = build_fe_mesh(m);
  CaseResult result;
  result.displacements.resize(mesh.nodes.size());
  for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
    const Vec3& p = mesh.nodes[n];
    result.displacements[n] = {std::sin(p[2] / 400.0), 0.3 * std::cos(p[0] / 500.0),
                               -0.5 * std::sin(p[1] / 300.0), 0, 0, 0};
  }
  result.displacements.pop_back();  // a node without a row stays where it is
  result.elements.assign(mesh.elements.size(), ElementResult{});
  for (std::size_t e = 3; e < result.elements.size(); e += 7) result.elements[e].reset();
  result.elements.resize(result.elements.size() - 2);  // the last two elements have no row
  const std::set<Id> hidden = {segments[3], segments[10], segments[11]};

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-200.0, 1100.0);
  for (const double scale : {0.0, 40.0, 150.0}) {
    SCOPED_TRACE(scale);
    const DeformedPickIndex index(mesh, result, scale);
    int hits = 0;
    for (int n = 0; n < 1500; ++n) {
      const Vec3 eye{u(rng) * 3, -3000.0 + u(rng), u(rng) * 2};
      const Vec3 aim{u(rng), u(rng) * 0.7, u(rng) * 0.6};
      PickRay ray{eye, {aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]}};
      const double len = std::sqrt(ray.direction[0] * ray.direction[0] +
                                   ray.direction[1] * ray.direction[1] +
                                   ray.direction[2] * ray.direction[2]);
      for (double& c : ray.direction) c /= len;
      const std::optional<ElementHit> want =
          pick_deformed_element(mesh, result, hidden, ray, scale, 0.8, 700.0);
      ASSERT_EQ(index.pick(hidden, ray, 0.8, 700.0), want) << "ray " << n;
      if (want) ++hits;
    }
    EXPECT_GT(hits, 150);
  }
  // The tie between the two coincident segments goes to the lower element index, as in the plain
  // search.
  const Vec3 first_a = mesh.nodes[mesh.elements[0].n1];
  const PickRay down = down_at(first_a[0] + 75.0, first_a[1], first_a[2] + 1000.0);
  const std::optional<ElementHit> tie = DeformedPickIndex(mesh, result, 0.0).pick({}, down, k_fov,
                                                                                   k_height);
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->element, mesh.segment_elements.at(segments[0]).front());
}

TEST(PickingTest, PointSegmentDistance) {
  struct Case {
    std::array<float, 2> p, a, b;
    float want;
  };
  const std::vector<Case> cases = {
      {{5, 3}, {0, 0}, {10, 0}, 3},
      {{-3, 4}, {0, 0}, {10, 0}, 5},
      {{13, 4}, {0, 0}, {10, 0}, 5},
      {{3, 4}, {0, 0}, {0.0001F, 0}, 5},
  };
  for (const Case& c : cases) EXPECT_NEAR(point_segment_distance(c.p, c.a, c.b), c.want, 1e-4F);
}

}  // namespace
}  // namespace talvorn::app
