/*
 * Checks how the loads of a case become nodal forces and per-element fixed-end forces on small
 * beams whose values can be worked out by hand. A model is meshed, its elements are prepared, and
 * both go with the activity flags and the case into `case_load_vector`. The force vector holds six
 * values per mesh node, three forces then three moments, with the segment's end nodes ahead of the
 * interior ones. The mesh and prepared elements are snapshots, so a model edit reaches them only
 * through a rebuild.
 */
#include "talvorn/core/solver/loads.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "solve_chain.hpp"

namespace talvorn::testing {
namespace {

struct Beam {
  Frame f;
  // Model ids, used to address loads; results are indexed by mesh position instead, where `a` is
  // node 0 and `b` node 1.
  Id a = 0, b = 0, s = 0;
  FeMesh mesh;
  PreparedElements prepared;
  explicit Beam(std::uint32_t n) {
    a = f.node(0, 0, 0);
    b = f.node(1000, 0, 0);
    s = f.add_beam(a, b, n);
    refresh();
  }
  void refresh() {
    mesh = build_fe_mesh(f.model);
    // Dereferenced unchecked, so the model must be one whose elements can be prepared.
    prepared = *prepare_elements(f.model, mesh);
  }
  CaseLoads loads(const LoadCase& lc) const {
    return case_load_vector(f.model, mesh, prepared, element_activity(f.model, mesh, lc), lc);
  }
};

TEST(CaseLoadVector, GlobalUniformLoadOverFourElements) {
  Beam beam(4);
  LoadCase lc;
  lc.loads = {Distributed{beam.s, {0, 0, -1000}, LoadFrame::Global}};
  const CaseLoads l = beam.loads(lc);
  // End nodes of the segment get -125 N, the three interior nodes -250 N; moments cancel inside.
  const std::size_t end_a = 0, end_b = 1;
  EXPECT_DOUBLE_EQ(l.forces[6 * end_a + 2], -125.0);
  EXPECT_DOUBLE_EQ(l.forces[6 * end_b + 2], -125.0);
  // Each interior node takes 125 N from both neighbouring elements, and their end moments +m and
  // -m cancel.
  for (std::size_t k = 2; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(l.forces[6 * k + 2], -250.0);
    EXPECT_NEAR(l.forces[6 * k + 4], 0.0, 1e-9);
  }
  const double m = 250.0 * 250.0 / 12.0;  // |wz|·L²/12 with w = -1 N/mm
  EXPECT_NEAR(l.forces[6 * end_a + 4], m, 1e-9);
  EXPECT_NEAR(l.forces[6 * end_b + 4], -m, 1e-9);
  for (std::size_t e = 0; e < 4; ++e) {
    // Must stop the test here if empty, since the next lines dereference it. Entries 0 to 5 belong
    // to the element's first end, 6 to 11 to its second.
    ASSERT_TRUE(l.fixed_end[e]);
    EXPECT_DOUBLE_EQ((*l.fixed_end[e])[2], -125.0);
    EXPECT_NEAR((*l.fixed_end[e])[4], m, 1e-9);
    EXPECT_NEAR((*l.fixed_end[e])[10], -m, 1e-9);
  }
}

TEST(CaseLoadVector, OneElementAndSplitLoadsAgree) {
  Beam one(1);
  LoadCase lc;
  lc.loads = {Distributed{one.s, {0, 0, -1000}, LoadFrame::Global}};
  const CaseLoads l1 = one.loads(lc);
  EXPECT_DOUBLE_EQ(l1.forces[2], -500.0);
  EXPECT_DOUBLE_EQ(l1.forces[6 + 2], -500.0);

  Beam four(4);
  LoadCase whole, split;
  whole.loads = {Distributed{four.s, {0, 0, -1000}, LoadFrame::Global}};
  split.loads = {Distributed{four.s, {0, 0, -500}, LoadFrame::Global},
                 Distributed{four.s, {0, 0, -500}, LoadFrame::Global}};
  // Exact equality is possible because halving these loads and adding the halves back loses
  // nothing in binary.
  const CaseLoads lw = four.loads(whole), ls = four.loads(split);
  EXPECT_EQ(lw.forces, ls.forces);
  EXPECT_EQ(lw.fixed_end, ls.fixed_end);
}

TEST(CaseLoadVector, LoadsThatChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Beam&, LoadCase&)> edit;
  };
  const Case cases[] = {
      {"deactivated in the case", [](Beam& b, LoadCase& lc) { lc.deactivated = {b.s}; }},
      {"disabled segment",
       [](Beam& b, LoadCase&) {
         // The flag is set before the rebuild so that the mesh and elements see it.
         b.f.model.segments.at(b.s).disabled = true;
         b.refresh();
       }},
      {"deleted segment", [](Beam& b, LoadCase&) { b.f.model.segments.erase(b.s); }},
      {"no loads at all", [](Beam&, LoadCase& lc) { lc.loads.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Beam beam(2);
    LoadCase lc;
    // Node 9999 is not in the model, so its force must vanish without an error.
    lc.loads = {Distributed{beam.s, {0, 0, -1000}, LoadFrame::Global}, NodalForce{9999, {1, 2, 3}}};
    c.edit(beam, lc);
    // Every element is passed as inactive, sized after the edit because a rebuild may change the
    // element count.
    const CaseLoads l = case_load_vector(beam.f.model, beam.mesh, beam.prepared,
                                         std::vector<bool>(beam.mesh.elements.size(), false), lc);
    for (double v : l.forces) EXPECT_EQ(v, 0.0);
    for (const auto& fe : l.fixed_end) EXPECT_FALSE(fe);
  }
}

TEST(CaseLoadVector, SelfWeightAndNodalLoads) {
  Beam beam(2);
  LoadCase lc;
  lc.self_weight = true;
  lc.loads = {NodalForce{beam.a, {1, 2, 3}}, NodalMoment{beam.b, {4, 5, 6}},
              NodalForce{beam.a, {1, 0, 0}}};
  const CaseLoads l = beam.loads(lc);
  const double a = beam.f.props().a;
  const double w = -9810.0 * 7.85e-9 * a;  // N/mm
  double total = 0.0;
  for (std::size_t k = 0; k < beam.mesh.nodes.size(); ++k) total += l.forces[6 * k + 2];
  // The 3.0 is the z part of the first nodal force on `a`; the rest is self-weight over 1000 mm.
  EXPECT_NEAR(total, w * 1000.0 + 3.0, 1e-12);
  // Forces on the same node add up: 1 + 1 along x.
  EXPECT_DOUBLE_EQ(l.forces[0], 2.0);
  EXPECT_DOUBLE_EQ(l.forces[1], 2.0);
  // Slot 6 + 4 is left out because self-weight adds its own end moment to the 5 applied there.
  EXPECT_DOUBLE_EQ(l.forces[6 + 3], 4.0);
  EXPECT_DOUBLE_EQ(l.forces[6 + 5], 6.0);
  // The library tube: about 24.13 N per metre.
  EXPECT_NEAR(-w * 1000.0, 24.13, 0.01);
}

TEST(CaseLoadVector, LocalLoadFollowsEachElementsAxes) {
  // Segments along +X and +Z: local y is +Y for the first, -Y for the vertical one (Auto).
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 0, 1000);
  const Id s1 = f.add_beam(a, b, 2), s2 = f.add_beam(b, c, 2);
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = *prepare_elements(f.model, mesh);
  LoadCase lc;
  // Each segment has two 500 mm elements carrying 50 N apiece, hence 25 N per element end.
  lc.loads = {Distributed{s1, {0, 100, 0}, LoadFrame::Local},
              Distributed{s2, {0, 100, 0}, LoadFrame::Local}};
  const CaseLoads l =
      case_load_vector(f.model, mesh, prepared, element_activity(f.model, mesh, lc), lc);
  double fy_total = 0.0;
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k) fy_total += l.forces[6 * k + 1];
  EXPECT_NEAR(fy_total, 100.0 - 100.0, 1e-9);
  EXPECT_NEAR(l.forces[6 * 0 + 1], 25.0, 1e-12);   // node a: first element end of s1
  EXPECT_NEAR(l.forces[6 * 2 + 1], -25.0, 1e-12);  // node c: last element end of s2
}

}  // namespace
}  // namespace talvorn::testing
