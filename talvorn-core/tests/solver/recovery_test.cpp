/*
 * Checks how element forces, stresses, reactions, residuals and strain energy are recovered once a
 * load case is solved. Most tests build a small frame and a load case, pass both through
 * solve_case, and compare the result with hand-calculated beam statics. Two go below that helper:
 * one reruns the recovery alone on displacements already solved, the other builds the mesh,
 * prepared elements, activity, loads and dof map itself to feed in a bad vector. Results are
 * indexed by mesh element or mesh node, so the tests go through the mesh's maps to get from a
 * segment or node id to its entry.
 */
#include "talvorn/core/solver/recovery.hpp"

#include <gtest/gtest.h>

#include "solve_chain.hpp"

namespace talvorn::testing {
namespace {

TEST(Recovery, CantileverStationsStressesAndReaction) {
  Frame f(RoundTube{42.4, 2.5});
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0);
  const Id seg = f.add_beam(a, b, 1);
  LoadCase lc;
  lc.supports = {fixed(a)};
  lc.loads = {NodalForce{b, {0, 100, 0}}};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  const ElementResult& e = *s->result.elements[0];
  // End forces act on the element, station values are internal forces, so at the first end the
  // signs are opposite: -100 here against vy = +100 at station 0, and -100000 against mz =
  // +100000.
  EXPECT_NEAR(e.end_forces[1], -100.0, 1e-9);
  EXPECT_NEAR(e.end_forces[5], -100000.0, 1e-6);
  // The moment is the load times the remaining lever arm, 100 * (1000 - x): at station 1, x = 250
  // gives 75000, and the free end gives 0.
  const double mz[] = {100000, 75000, 50000, 25000, 0};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(e.stations[k].x, 250.0 * k);
    EXPECT_NEAR(e.stations[k].vy, 100.0, 1e-9);
    EXPECT_NEAR(e.stations[k].mz, mz[k], 1e-6);
    EXPECT_NEAR(e.stations[k].n, 0.0, 1e-9);
  }
  ASSERT_EQ(s->result.reactions.size(), 1u);
  const Reaction& r = s->result.reactions[0];
  EXPECT_EQ(r.node, a);
  const double want[] = {0, -100, 0, 0, 0, -100000};
  for (int d = 0; d < 6; ++d) EXPECT_NEAR(r.values[d], want[d], 1e-6);
  for (int i = 0; i < 3; ++i) {
    // The residual is what loads and reactions leave unbalanced; here +100 and -100 along y
    // cancel.
    EXPECT_NEAR(s->result.residual_force[i], 0.0, 1e-9);
    EXPECT_NEAR(s->result.residual_moment[i], 0.0, 1e-6);
  }
  // The library tube with fy = 355 MPa, at the root.
  const Station& root = e.stations[0];
  // Peak shear in a thin round tube is twice the mean, 2V/A. With 100 N this gives 0.638 MPa
  // beside 33.86 MPa of bending, and 355 / 33.88 gives the factor 10.48.
  const double sigma = 100000.0 / f.props().wy, tau = 2 * 100.0 / f.props().a;
  EXPECT_NEAR(root.sigma_vm, std::sqrt(sigma * sigma + 3 * tau * tau), 1e-9);
  EXPECT_NEAR(sigma, 33.86, 0.01);
  EXPECT_NEAR(tau, 0.638, 0.001);
  EXPECT_NEAR(root.sigma_vm, 33.88, 0.01);
  EXPECT_NEAR(root.safety_factor, 10.48, 0.01);
  EXPECT_EQ(s->result.max_stress_segment, seg);
  EXPECT_EQ(s->result.min_safety_segment, seg);
  EXPECT_DOUBLE_EQ(s->result.max_von_mises, root.sigma_vm);
  // The result holds a mesh node index here, not a model id, hence the lookup; reactions above
  // carry the model id.
  EXPECT_EQ(s->result.max_displacement_node, s->mesh.node_index.at(b));
}

TEST(Recovery, StressFormulasByShape) {
  // One station state pushed through each kind of section.
  struct Case {
    const char* name;
    SectionShape shape;
  };
  const Case cases[] = {{"round tube", RoundTube{60.0, 3.0}},
                        {"rectangular tube", RectTube{80.0, 40.0, 4.0}},
                        {"I beam", IBeam{100.0, 55.0, 4.1, 5.7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f(c.shape);
    const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0);
    f.add_beam(a, b, 1);
    LoadCase lc;
    lc.supports = {fixed(a)};
    // The transverse forces are chosen so that their resultant is 100 N (80 and 60), which makes
    // the root bending resultant 100000 N·mm.
    lc.loads = {NodalForce{b, {500, 80, -60}}, NodalMoment{b, {2000, 0, 0}}};
    const auto s = solve_case(f.model, lc);
    ASSERT_TRUE(s);
    const SectionProperties p = f.props();
    const Station& st = s->result.elements[0]->stations[0];
    EXPECT_NEAR(st.n, 500.0, 1e-9);
    EXPECT_NEAR(st.t, 2000.0, 1e-6);
    EXPECT_NEAR(st.sigma_axial, 500.0 / p.a, 1e-12);
    double sigma = 0, tau = 0;
    if (p.circular) {
      // A round section has no preferred bending axis, so the two moments, and likewise the two
      // shears, combine as vectors before the stress is taken.
      sigma = std::fabs(st.n / p.a) + std::hypot(st.my, st.mz) / p.wy;
      tau = std::fabs(st.t) / p.wt + 2 * std::hypot(st.vy, st.vz) / p.a;
    } else {
      // Other shapes are checked point by point with signed terms, since axial force and the two
      // bendings may add at one corner and cancel at another. The largest magnitude is then paired
      // with the largest shear, even if the two occur at different places.
      for (const auto& [y, z] : p.stress_points)
        sigma = std::max(sigma, std::fabs(st.n / p.a + st.my * z / p.iy - st.mz * y / p.iz));
      tau = std::fabs(st.t) / p.wt + std::max(std::fabs(st.vy) / p.asy, std::fabs(st.vz) / p.asz);
    }
    EXPECT_NEAR(st.sigma_vm, std::sqrt(sigma * sigma + 3 * tau * tau), 1e-9);
    // The factor is capped at 999, which applies once the stress falls below about 0.355 MPa and
    // also avoids an infinite value at zero stress.
    EXPECT_NEAR(st.safety_factor, std::min(355.0 / st.sigma_vm, 999.0), 1e-9);
  }
}

TEST(Recovery, NoLoadRigidAndIdleSupports) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 0, 100),
           lone = f.node(5, 5, 5);
  const Id s1 = f.add_beam(a, b, 2);
  const Id s2 = f.add_beam(b, c, 1);
  f.model.segments.at(s2).rigid = true;
  LoadCase lc;
  Support partial;
  partial.node = c;
  // Only the third translation is held, at a prescribed value of 0; the other five components stay
  // free.
  partial.dof[2] = 0.0;
  lc.supports = {fixed(a), fixed(lone), partial};
  auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->result.max_von_mises, 0.0);
  // With no stress anywhere, no segment is named as the most stressed, yet the lowest safety
  // factor still names one, at the cap.
  EXPECT_FALSE(s->result.max_stress_segment);
  EXPECT_EQ(s->result.min_safety_factor, 999.0);
  EXPECT_EQ(s->result.min_safety_segment, s1);
  // The lone node has no element: no reaction; the partial support reports 0 where free.
  ASSERT_EQ(s->result.reactions.size(), 2u);
  EXPECT_EQ(s->result.reactions[1].node, c);
  EXPECT_EQ(s->result.reactions[1].values[0], 0.0);

  // A load on the rigid link: internal forces carried, no stress.
  lc.loads = {NodalForce{c, {0, 50, 0}}, NodalForce{lone, {7, 0, 0}}};
  s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  const std::size_t rigid_el = s->mesh.segment_elements.at(s2)[0];
  for (const Station& st : s->result.elements[rigid_el]->stations) {
    EXPECT_EQ(st.sigma_axial, 0.0);
    EXPECT_EQ(st.sigma_vm, 0.0);
    EXPECT_EQ(st.safety_factor, 999.0);
  }
  // The magnitude is compared because the sign depends on how the vertical link's local axes are
  // oriented.
  EXPECT_NEAR(std::fabs(s->result.elements[rigid_el]->stations[0].vy), 50.0, 1e-6);
  // A force on a node no element touches stays in the residual.
  EXPECT_NEAR(s->result.residual_force[0], 7.0, 1e-6);
  EXPECT_NEAR(s->result.residual_force[1], 0.0, 1e-6);
}

TEST(Recovery, FullyFixedElementUnderUniformLoad) {
  Frame f(RoundTube{42.4, 2.5}, true);
  const double L = 1000.0, w = 2.0;
  const Id a = f.node(0, 0, 0), b = f.node(L, 0, 0);
  const Id seg = f.add_beam(a, b, 1);
  LoadCase lc;
  lc.supports = {fixed(a), fixed(b)};
  // The load vector holds the total force over the segment, w * L = 2000 N, not the force per
  // millimetre.
  lc.loads = {Distributed{seg, {0, w * L, 0}, LoadFrame::Local}};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  const ElementResult& e = *s->result.elements[0];
  // With both ends held the displacements are zero, so the end forces are just the fixed-end
  // forces of the load: 1000 N and about 166667 N·mm at each end.
  EXPECT_DOUBLE_EQ(e.end_forces[1], -w * L / 2);
  EXPECT_DOUBLE_EQ(e.end_forces[5], -w * L * L / 12);
  EXPECT_DOUBLE_EQ(e.end_forces[7], -w * L / 2);
  EXPECT_DOUBLE_EQ(e.end_forces[11], w * L * L / 12);
  for (int k = 0; k < 5; ++k) {
    const double x = e.stations[k].x;
    EXPECT_NEAR(e.stations[k].vy, w * (L / 2 - x), 1e-9);
  }
  EXPECT_NEAR(e.stations[0].mz, w * L * L / 12, 1e-6);
  EXPECT_NEAR(e.stations[2].mz, -w * L * L / 24, 1e-6);
  EXPECT_NEAR(e.stations[4].mz, w * L * L / 12, 1e-6);
  // The reactions carry the whole load.
  EXPECT_NEAR(s->result.reactions[0].values[1] + s->result.reactions[1].values[1], -w * L, 1e-9);
  // No end moves, so the energy is that of the fixed-fixed beam alone: h / 2.
  const SectionProperties p = f.props();
  // This is the integral of M²/(E·I) + V²/(G·As) along the span; the shear term belongs because
  // the frame is built with shear deformation on.
  const double h =
      w * w * std::pow(L, 5) / (720 * 210000.0 * p.iz) + w * w * L * L * L / (12 * f.g() * p.asy);
  EXPECT_NEAR(e.strain_energy, h / 2, 1e-12 * h);
}

TEST(Recovery, SegmentEnergyAndTies) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(-1000, 0, 0),
           d = f.node(0, 0, 1000);
  const Id s1 = f.add_beam(a, b, 2);
  const Id s2 = f.add_beam(a, c, 2);
  const Id s3 = f.add_beam(a, d, 1);
  LoadCase lc;
  lc.supports = {fixed(a)};
  // Mirror-image loads give the two arms equal stresses: the lower element index wins the tie.
  lc.loads = {NodalForce{b, {0, 100, 0}}, NodalForce{c, {0, -100, 0}}};
  // The third beam is switched off for this case only, so it must have no entry in the energy map
  // rather than an entry of zero.
  lc.deactivated = {s3};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->result.max_stress_segment, s1);
  const auto energy = segment_strain_energy(s->result.elements, s->mesh);
  EXPECT_EQ(energy.size(), 2u);
  EXPECT_FALSE(energy.contains(s3));
  EXPECT_NEAR(energy.at(s1), energy.at(s2), 1e-9 * energy.at(s1));
  EXPECT_NEAR(energy.at(s1) + energy.at(s2), s->result.strain_energy, 1e-9 * energy.at(s1));
  // An index beyond the list counts as absent.
  EXPECT_TRUE(segment_strain_energy({}, s->mesh).empty());
}

// A frame large enough for its elements to be recovered in runs on several threads, with
// uniform loads on some: every thread count gives the same results to the last bit, the sums
// over elements (reactions, energy) included.
TEST(Recovery, SameResultsOnEveryThreadCount) {
  Frame f;
  LoadCase lc;
  const int side = 12, storeys = 20;
  const GridTower tower = add_grid_tower(
      f, side, storeys, 900.0, 800.0, 700.0, lc, [&](int, int, int z, int axis, Id seg) {
        if (z == storeys && axis == 0)
          lc.loads.push_back(Distributed{seg, {0, 0, -300}, LoadFrame::Global});
      });
  lc.loads.push_back(NodalForce{tower.node(side - 1, side - 1, storeys), {400, -250, 0}});
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  ASSERT_GT(s->mesh.elements.size(), 8'000u);
  // Recovery takes one flat vector with six values per mesh node, so node 2's y translation sits
  // at 6 * 2 + 1 = 13. Reusing the solved displacements means any difference between runs comes
  // from recovery alone.
  std::vector<double> u(s->dofs.slots.size());
  for (std::size_t k = 0; k < s->mesh.nodes.size(); ++k)
    for (int d = 0; d < 6; ++d) u[6 * k + d] = s->result.displacements[k][d];
  const int before = linear_algebra_threads();
  std::vector<CaseResult> runs;
  // The single-threaded run comes first and serves as the baseline; 4 and 3 threads split the
  // elements at different places.
  for (const int threads : {1, 4, 3}) {
    set_linear_algebra_threads(threads);
    runs.push_back(recover_element_results(f.model, s->mesh, s->prepared, s->activity, lc, 1, u,
                                           s->loads, s->dofs));
  }
  // The thread count is a shared setting, so it is put back before the comparisons.
  set_linear_algebra_threads(before);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    // Equality is exact on purpose: floating-point sums depend on the order of addition, so a
    // grouping that followed the thread count would show up here.
    EXPECT_EQ(runs[i].elements, runs[0].elements);
    EXPECT_EQ(runs[i].reactions, runs[0].reactions);
    EXPECT_EQ(runs[i].strain_energy, runs[0].strain_energy);
    EXPECT_EQ(runs[i].residual_force, runs[0].residual_force);
    EXPECT_EQ(runs[i].residual_moment, runs[0].residual_moment);
    EXPECT_EQ(runs[i].min_safety_factor, runs[0].min_safety_factor);
    EXPECT_EQ(runs[i].max_stress_segment, runs[0].max_stress_segment);
  }
  // Guards against the runs agreeing merely because all of them are zero.
  EXPECT_GT(runs[0].strain_energy, 0.0);
}

TEST(Recovery, ShortDisplacementVectorIsAViolatedInvariant) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0);
  f.add_beam(a, b, 1);
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = *prepare_elements(f.model, mesh);
  LoadCase lc;
  const auto act = element_activity(f.model, mesh, lc);
  const DofMap map = number_dofs(mesh, lc, act);
  const CaseLoads loads = case_load_vector(f.model, mesh, prepared, act, lc);
  // Two nodes need 12 displacement values and only 6 are passed. The mismatch must raise a logic
  // error, as a broken precondition of the caller, instead of being reported as a failed solve.
  EXPECT_THROW((void)recover_element_results(f.model, mesh, prepared, act, lc, 1,
                                             std::vector<double>(6, 0.0), loads, map),
               std::logic_error);
}

}  // namespace
}  // namespace talvorn::testing
