// Whole static road on frames with closed-form answers, plus equilibrium and invariance checks.
#include <gtest/gtest.h>

#include <cmath>

#include "solve_chain.hpp"

namespace talvorn::testing {
namespace {

// The closed forms below use this as Young's modulus, so they hold only while the members built by
// Frame have the same modulus. The shear modulus, by contrast, is read from the frame through
// f.g().
constexpr double k_e = 210000.0;

// Force and moment residuals have different units, so each gets its own scale. Callers pass the
// size of the applied load and that load times a length, which makes rel a relative tolerance
// although the expected residual is zero.
void expect_balanced(const CaseResult& r, double force_scale, double moment_scale,
                     double rel = 1e-9) {
  for (int i = 0; i < 3; ++i) {
    expect_small(r.residual_force[i], force_scale, rel);
    expect_small(r.residual_moment[i], moment_scale, rel);
  }
}

// Cantilever of length L along +X fixed at x = 0; tip loads in both bending planes, torsion and
// axial, with shear deformation off and on.
TEST(StaticClosedForm, CantileverTipLoads) {
  const double L = 1200.0, P = 250.0, T = 4.0e4;
  for (bool shear : {false, true}) {
    SCOPED_TRACE(shear ? "shear on" : "shear off");
    Frame f(RectBar{60.0, 30.0}, shear);
    const Id a = f.node(0, 0, 0), b = f.node(L, 0, 0);
    f.add_beam(a, b, 4);
    const SectionProperties p = f.props();
    const double G = f.g();

    struct Case {
      const char* name;
      Load load;
      int dof;
      double want;
      int rot_dof;
      double want_rot;
    };
    // Under a tip load the shear force is P along the whole length, so shear adds P·L/(G·As) to
    // the deflection. Setting the term to zero when shear is off lets one table serve both passes.
    const double sy = shear ? P * L / (G * p.asy) : 0.0;
    const double sz = shear ? P * L / (G * p.asz) : 0.0;
    // Shear adds to the deflection but not to the rotation of the section, so want_rot has no
    // shear term. A force along +z lifts the tip with a negative rotation about y, hence the minus
    // sign. The torque and axial rows have no second quantity to check and repeat their own dof.
    const Case cases[] = {
        {"force along y", NodalForce{b, {0, P, 0}}, 1, P * L * L * L / (3 * k_e * p.iz) + sy, 5,
         P * L * L / (2 * k_e * p.iz)},
        {"force along z", NodalForce{b, {0, 0, P}}, 2, P * L * L * L / (3 * k_e * p.iy) + sz, 4,
         -P * L * L / (2 * k_e * p.iy)},
        {"torque", NodalMoment{b, {T, 0, 0}}, 3, T * L / (G * p.j), 3, T * L / (G * p.j)},
        {"axial pull", NodalForce{b, {P, 0, 0}}, 0, P * L / (k_e * p.a), 0, P * L / (k_e * p.a)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      LoadCase lc;
      lc.supports = {fixed(a)};
      lc.loads = {c.load};
      const auto s = solve_case(f.model, lc);
      ASSERT_TRUE(s);
      expect_rel(node_u(*s, b)[c.dof], c.want);
      expect_rel(node_u(*s, b)[c.rot_dof], c.want_rot);
      ASSERT_EQ(s->result.reactions.size(), 1u);
      // P·L = 3e5 is also the moment scale for the torque row, whose applied moment is 4e4.
      expect_balanced(s->result, P, P * L);
      // Strain energy equals the work of the load, W = F·u / 2.
      const double work = 0.5 * (c.dof == 3 ? T : P) * node_u(*s, b)[c.dof];
      expect_rel(s->result.strain_energy, work);
    }
  }
}

// Beam fixed at both ends, span L along +X: a point load at mid-span and a uniform load.
TEST(StaticClosedForm, FixedFixedBeam) {
  const double L = 2000.0, P = 1000.0, F = 3000.0;  // F: total uniform load
  for (bool shear : {false, true}) {
    SCOPED_TRACE(shear ? "shear on" : "shear off");
    Frame f(RoundTube{60.3, 4.0}, shear);
    // The segments meet at a node at mid-span, so the point load can be applied there and the
    // largest deflection read there.
    const Id a = f.node(0, 0, 0), m = f.node(L / 2, 0, 0), b = f.node(L, 0, 0);
    const Id s1 = f.add_beam(a, m, 3);
    const Id s2 = f.add_beam(m, b, 3);
    const SectionProperties p = f.props();
    // A vertical load bends the beam about y, yet iz and asy are used: a round tube has equal
    // properties about both axes. A section with unequal axes would need iy and asz here.
    const double EI = k_e * p.iz, GA = f.g() * p.asy;

    LoadCase point;
    point.supports = {fixed(a), fixed(b)};
    point.loads = {NodalForce{m, {0, 0, -P}}};
    auto s = solve_case(f.model, point);
    ASSERT_TRUE(s);
    // By symmetry each half carries a shear of P/2 over L/2, which gives the shear deflection
    // P·L/(4·GA).
    expect_rel(node_u(*s, m)[2], -(P * L * L * L / (192 * EI) + (shear ? P * L / (4 * GA) : 0.0)));
    for (const Reaction& r : s->result.reactions) {
      expect_rel(r.values[2], P / 2);
      // The two end moments have opposite signs, so only their size is compared: 1000 · 2000 / 8 =
      // 250000.
      expect_rel(std::fabs(r.values[4]), P * L / 8);
    }
    expect_balanced(s->result, P, P * L);

    LoadCase uniform;
    uniform.supports = {fixed(a), fixed(b)};
    // A Distributed load carries the total force on its segment, not a force per length. Half of F
    // on each half span gives 1500 / 1000 = 1.5 per unit length, the same as w = F / L = 3000 /
    // 2000.
    uniform.loads = {Distributed{s1, {0, 0, -F / 2}, LoadFrame::Global},
                     Distributed{s2, {0, 0, -F / 2}, LoadFrame::Global}};
    s = solve_case(f.model, uniform);
    ASSERT_TRUE(s);
    const double w = F / L;
    expect_rel(node_u(*s, m)[2],
               -(w * L * L * L * L / (384 * EI) + (shear ? w * L * L / (8 * GA) : 0.0)));
    for (const Reaction& r : s->result.reactions) {
      expect_rel(r.values[2], F / 2);
      // With w = 1.5 the end moments are 1.5 · 2000² / 12 = 500000, twice the mid-span moment
      // checked below.
      expect_rel(std::fabs(r.values[4]), w * L * L / 12);
    }
    // Moment at mid-span (last station of the element ending there) is wL²/24, sagging.
    const std::size_t last = s->mesh.segment_elements.at(s1).back();
    const Station& mid = s->result.elements[last]->stations[4];
    expect_rel(std::fabs(mid.my), w * L * L / 24);
    // The shear force vanishes at mid-span by symmetry, so it is measured against the total load
    // rather than against an expected value of zero.
    expect_small(mid.vz, F);
    expect_balanced(s->result, F, F * L);
  }
}

TEST(StaticClosedForm, SelfWeightCantilever) {
  const double L = 1500.0;
  for (bool shear : {false, true}) {
    SCOPED_TRACE(shear ? "shear on" : "shear off");
    Frame f(RoundTube{42.4, 2.5}, shear);
    const Id a = f.node(0, 0, 0), b = f.node(L, 0, 0);
    f.add_beam(a, b, 5);
    const SectionProperties p = f.props();
    LoadCase lc;
    lc.supports = {fixed(a)};
    lc.self_weight = true;
    const auto s = solve_case(f.model, lc);
    ASSERT_TRUE(s);
    // Weight per unit length is gravity times density times area. The test sets neither gravity
    // nor density, so both numbers must agree with what the model uses by default.
    const double w = 9810.0 * 7.85e-9 * p.a;
    expect_rel(node_u(*s, b)[2], -(w * L * L * L * L / (8 * k_e * p.iy) +
                                   (shear ? w * L * L / (2 * f.g() * p.asz) : 0.0)));
    ASSERT_EQ(s->result.reactions.size(), 1u);
    expect_rel(s->result.reactions[0].values[2], w * L);
    // The weight acts downward at x = L/2 and turns the beam about +y, so the support answers with
    // a negative moment.
    expect_rel(s->result.reactions[0].values[4], -w * L * L / 2);
    expect_balanced(s->result, w * L, w * L * L);
  }
}

// A member along +Y has local y along global -X and local z along +Z (Auto axes).
TEST(StaticClosedForm, LocalDistributedLoadOnMemberAlongY) {
  const double L = 1000.0, F = 500.0;
  // The closed forms in this test have no shear term, so they hold only with shear deformation
  // off. The rectangular tube has different iy and iz, so swapped local axes would change the
  // deflections.
  Frame f(RectTube{80.0, 40.0, 3.0});
  const Id a = f.node(10, 20, 30), b = f.node(10, 20 + L, 30);
  const Id s = f.add_beam(a, b, 4);
  const SectionProperties p = f.props();
  const double w = F / L;
  struct Case {
    Vec3 f;
    int dof;
    double want;
  };
  // A local y force moves the tip along global -X, hence dof 0 and the minus sign; local z is dof
  // 2 and the member's own axis is dof 1. The axial pull builds up evenly along the member, so the
  // tip moves half as far as under the same force at the end.
  for (const Case c : {Case{{0, F, 0}, 0, -w * L * L * L * L / (8 * k_e * p.iz)},
                       Case{{0, 0, F}, 2, w * L * L * L * L / (8 * k_e * p.iy)},
                       Case{{F, 0, 0}, 1, F * L / (2 * k_e * p.a)}}) {
    SCOPED_TRACE(c.dof);
    LoadCase lc;
    lc.supports = {fixed(a)};
    lc.loads = {Distributed{s, c.f, LoadFrame::Local}};
    const auto sol = solve_case(f.model, lc);
    ASSERT_TRUE(sol);
    expect_rel(node_u(*sol, b)[c.dof], c.want);
    expect_balanced(sol->result, F, F * L * 10);
  }
}

TEST(StaticClosedForm, ImposedTipDisplacement) {
  const double L = 800.0, delta = 2.5;
  Frame f(RoundTube{42.4, 2.5});
  const Id a = f.node(0, 0, 0), b = f.node(L, 0, 0);
  f.add_beam(a, b, 2);
  const SectionProperties p = f.props();
  LoadCase lc;
  Support tip;
  tip.node = b;
  // Only the y displacement is imposed. The tip stays free to rotate, which the stiffness 3EI/L³
  // and the slope 3δ/(2L) below depend on.
  tip.dof[1] = delta;
  lc.supports = {fixed(a), tip};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  // Compared exactly: an imposed displacement must come back as given, without rounding from the
  // solve.
  EXPECT_EQ(node_u(*s, b)[1], delta);
  const double force = 3 * k_e * p.iz * delta / (L * L * L);
  ASSERT_EQ(s->result.reactions.size(), 2u);
  // Reactions come in the order of lc.supports, so index 1 is the tip and index 0 the fixed end.
  expect_rel(s->result.reactions[1].values[1], force);
  expect_rel(s->result.reactions[0].values[1], -force);
  expect_rel(s->result.reactions[0].values[5], -force * L);
  // For delta = 2.5 and L = 800 the slope is 7.5 / 1600 = 0.0046875.
  expect_rel(node_u(*s, b)[5], 3 * delta / (2 * L));
  expect_balanced(s->result, force, force * L);
  expect_rel(s->result.strain_energy, 0.5 * force * delta);
}

// Fixed-base portal, columns of height H along +Z, beam of span B along +X, lateral load P at
// the top of the first column. One element per member is exact for nodal loads, so the reference
// is the Euler-Bernoulli frame solution with axial shortening, from the in-plane stiffness
// equations solved in exact rational arithmetic; the slope-deflection sway (members axially
// rigid) must lie close to it.
TEST(StaticClosedForm, PortalFrameSway) {
  const double H = 3000.0, B = 5000.0, P = 10000.0, Ic = 2.0e7, Ib = 5.0e7;
  Frame f;
  f.model.settings.shear_deformation = false;
  // Only iy differs between columns and beam, since it governs bending in the plane of the portal.
  // The area matters through axial shortening; the other properties do not enter the in-plane
  // answer.
  auto custom = [](double i) {
    SectionProperties p;
    p.a = 5000.0;
    p.iy = i;
    p.iz = 1e7;
    p.j = 1e7;
    p.wy = p.wz = p.wt = 1e5;
    return Custom{p};
  };
  const Id col = add_section(f.model, {"C", custom(Ic), std::nullopt, std::nullopt});
  const Id beam = add_section(f.model, {"B", custom(Ib), std::nullopt, std::nullopt});
  const Id a = f.node(0, 0, 0), b = f.node(0, 0, H), c = f.node(B, 0, H), d = f.node(B, 0, 0);
  // Each segment's section is replaced after add_beam returns its id, because columns and beam
  // need different ones.
  f.model.segments.at(f.add_beam(a, b, 1)).section = col;
  f.model.segments.at(f.add_beam(b, c, 1)).section = beam;
  f.model.segments.at(f.add_beam(d, c, 1)).section = col;
  LoadCase lc;
  lc.supports = {fixed(a), fixed(d)};
  lc.loads = {NodalForce{b, {P, 0, 0}}};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  // The in-plane rotation (about -Y) is minus ry.
  expect_rel(node_u(*s, b)[0], 3.4981807775382919292);
  // The first column is in tension and stretches by 2698.4457 · 3000 / (210000 · 5000) =
  // 0.0077098; the second shortens by the same amount.
  expect_rel(node_u(*s, b)[2], 0.0077098448436557685630);
  expect_rel(node_u(*s, b)[4], 0.00054188257390939055420);
  // The far corner moves less by the shortening of the beam: 4987.33 · 5000 / (210000 · 5000) =
  // 0.02375.
  expect_rel(node_u(*s, c)[0], 3.4744315691785705866);
  expect_rel(node_u(*s, c)[2], -0.0077098448436557685630);
  expect_rel(node_u(*s, c)[4], 0.00053509708580661302774);
  ASSERT_EQ(s->result.reactions.size(), 2u);
  const auto& ra = s->result.reactions[0].values;
  const auto& rd = s->result.reactions[1].values;
  // The references balance the load: the two horizontal reactions add up to -10000, and the base
  // moments plus 2698.4457 · 5000 add up to P·H = 3e7.
  expect_rel(ra[0], -5012.6662444585180494);
  expect_rel(ra[2], -2698.4456952795189971);
  expect_rel(ra[4], -8277634.9701609238500);
  expect_rel(rd[0], -4987.3337555414819506);
  expect_rel(rd[2], 2698.4456952795189971);
  expect_rel(rd[4], -8230136.5534414811647);
  expect_balanced(s->result, P, P * B);

  const double rigid_sway =
      P * H * H * H * (2 * B * Ic + 3 * H * Ib) / (12 * k_e * Ic * (B * Ic + 6 * H * Ib));
  // Averaging the two corners evens out the beam's shortening. The mean is 3.4863 against a rigid
  // sway of 3.4821, about 0.12 % apart, well inside the 1 % allowed.
  EXPECT_NEAR((node_u(*s, b)[0] + node_u(*s, c)[0]) / 2, rigid_sway, 1e-2 * rigid_sway);
}

// Two supports on one node report the same reaction twice; the residual counts it once.
TEST(StaticClosedForm, TwoSupportsOnOneNodeStayBalanced) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0);
  f.add_beam(a, b, 2);
  LoadCase lc;
  Support first;
  first.node = a;
  // An empty entry leaves that direction free and 0.0 holds it. This support takes the
  // translations and the second the rotations, so together they clamp the node.
  first.dof = {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt};
  Support second;
  second.node = a;
  second.dof = {std::nullopt, std::nullopt, std::nullopt, 0.0, 0.0, 0.0};
  lc.supports = {first, second};
  lc.loads = {NodalForce{b, {0, 100, -50}}};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->result.reactions.size(), 2u);
  EXPECT_EQ(s->result.reactions[0], s->result.reactions[1]);
  // Each entry holds the node's whole reaction. Adding the two would give -200 against a load of
  // 100.
  expect_rel(s->result.reactions[0].values[1], -100);
  expect_balanced(s->result, 100, 1e5);
}

// A 3D frame with every kind of load, and the same frame turned by a rotation Q: displacements
// turn with Q, element forces (local axes) stay, reactions turn.
TEST(StaticInvariance, RotatingTheModelRotatesTheResults) {
  const double c1 = std::cos(0.7), s1 = std::sin(0.7), c2 = std::cos(-0.4), s2 = std::sin(-0.4);
  // Q = Rz(0.7)·Rx(-0.4)
  const Mat3 rz{{{c1, -s1, 0}, {s1, c1, 0}, {0, 0, 1}}};
  const Mat3 rx{{{1, 0, 0}, {0, c2, -s2}, {0, s2, c2}}};
  // Must start at zero, because the loop below adds the products into it.
  Mat3 q{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) q[i][j] += rz[i][k] * rx[k][j];
  auto turn = [&](const Vec3& v) {
    return Vec3{q[0][0] * v[0] + q[0][1] * v[1] + q[0][2] * v[2],
                q[1][0] * v[0] + q[1][1] * v[1] + q[1][2] * v[2],
                q[2][0] * v[0] + q[2][1] * v[1] + q[2][2] * v[2]};
  };
  // Builds both variants in the same order, so nodes, elements and reactions can be compared index
  // by index. Whatever is given in global directions goes through t, gravity included; the load in
  // local axes stays as it is because it turns with its member.
  auto build = [&](bool rotated, bool rigid) {
    auto t = [&](Vec3 v) { return rotated ? turn(v) : v; };
    Frame f(RectTube{60.0, 40.0, 3.0}, true);
    f.model.settings.gravity = t({0, 0, -9810});
    const Id n0 = add_node(f.model, t({0, 0, 0}));
    const Id n1 = add_node(f.model, t({0, 0, 900}));
    const Id n2 = add_node(f.model, t({1200, 100, 1000}));
    const Id n3 = add_node(f.model, t({1300, 0, 0}));
    const Id n4 = add_node(f.model, t({600, 800, 950}));
    // The reference vectors turn too, so that the local axes follow the members. Otherwise the end
    // forces could not be compared component by component.
    const Id s01 = f.add_beam(n0, n1, 3, RefVector{t({1, 0.2, 0})});
    const Id s12 = f.add_beam(n1, n2, 4, RefVector{t({0, 0.3, 1})});
    f.add_beam(n3, n2, 2, RefVector{t({0.1, 1, 0})});
    const Id s14 = f.add_beam(n1, n4, 2, RefVector{t({0, 0, 1})});
    const Id s42 = f.add_beam(n4, n2, 2, RefVector{t({0.2, 0.1, 1})});
    f.model.segments.at(s42).rigid = rigid;
    LoadCase lc;
    // These supports can be used unturned in both variants; one that held only some global
    // directions would have to be rotated with the frame.
    lc.supports = {fixed(n0), pinned(n3)};
    lc.self_weight = true;
    lc.loads = {NodalForce{n2, t({300, -200, -500})}, NodalMoment{n4, t({1e4, 2e4, -3e4})},
                Distributed{s12, t({0, 0, -800}), LoadFrame::Global},
                Distributed{s01, {50, 120, -70}, LoadFrame::Local},
                Distributed{s14, t({0, 400, 0}), LoadFrame::Global}};
    return std::pair{f.model, lc};
  };
  // The rigid substitute is 1e4 times stiffer than the stiffest member, which costs digits.
  for (const bool rigid : {false, true}) {
    SCOPED_TRACE(rigid ? "with a rigid link" : "members only");
    const double tol = rigid ? 1e-7 : 1e-9;
    const auto [m0, lc0] = build(false, rigid);
    const auto [m1, lc1] = build(true, rigid);
    const auto a = solve_case(m0, lc0);
    const auto b = solve_case(m1, lc1);
    ASSERT_TRUE(a && b);
    double umax = a->result.max_displacement;
    // The tolerances below are multiples of umax, so a zero displacement would leave nothing
    // meaningful to compare.
    ASSERT_GT(umax, 0.0);
    for (std::size_t k = 0; k < a->result.displacements.size(); ++k) {
      const auto& ua = a->result.displacements[k];
      const auto& ub = b->result.displacements[k];
      const Vec3 t = turn({ua[0], ua[1], ua[2]});
      const Vec3 r = turn({ua[3], ua[4], ua[5]});
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(ub[i], t[i], tol * umax);
        // Rotations are in radians and much smaller than the displacements of a frame about 1000
        // long, so their tolerance is a hundred times tighter.
        EXPECT_NEAR(ub[3 + i], r[i], tol * umax / 100);
      }
    }
    // One scale, the largest end force or moment of the unrotated frame, serves for the element
    // and the reaction comparisons.
    double fmax = 0.0;
    for (const auto& e : a->result.elements)
      for (double v : e->end_forces) fmax = std::max(fmax, std::fabs(v));
    for (std::size_t i = 0; i < a->result.elements.size(); ++i)
      for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(b->result.elements[i]->end_forces[k], a->result.elements[i]->end_forces[k],
                    tol * fmax);
    expect_rel(b->result.strain_energy, a->result.strain_energy, tol);
    expect_rel(b->result.max_von_mises, a->result.max_von_mises, tol);
    expect_rel(b->result.max_displacement, a->result.max_displacement, tol);
    for (std::size_t r = 0; r < a->result.reactions.size(); ++r) {
      const auto& ra = a->result.reactions[r].values;
      const Vec3 t = turn({ra[0], ra[1], ra[2]});
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(b->result.reactions[r].values[i], t[i], tol * fmax);
    }
    expect_balanced(a->result, 1e3, 1e7, tol);
    expect_balanced(b->result, 1e3, 1e7, tol);
  }
}

// Supports that impose a small rigid-body motion: every element moves without deforming.
TEST(StaticInvariance, RigidBodyMotionGivesNoInternalForce) {
  Frame f(RectTube{60.0, 40.0, 3.0}, true);
  const Id n0 = f.node(0, 0, 0), n1 = f.node(0, 0, 900), n2 = f.node(1200, 100, 1000),
           n3 = f.node(1300, 0, 0);
  f.add_beam(n0, n1, 3);
  f.add_beam(n1, n2, 4, Roll{0.3});
  f.model.segments.at(f.add_beam(n3, n2, 2)).rigid = true;
  const Vec3 t{0.3, -0.2, 0.5}, th{1e-3, -2e-3, 1.5e-3};
  auto motion = [&](Id n) {
    const Vec3& p = f.model.nodes.at(n).pos;
    Support s;
    s.node = n;
    // The cross product th × p is the displacement of a small rotation about the origin. For n3 at
    // (1300, 0, 0) it is (0, 1.95, 2.6), so with t the support imposes (0.3, 1.75, 3.1).
    const Vec3 c{th[1] * p[2] - th[2] * p[1], th[2] * p[0] - th[0] * p[2],
                 th[0] * p[1] - th[1] * p[0]};
    for (int i = 0; i < 3; ++i) {
      s.dof[i] = t[i] + c[i];
      s.dof[3 + i] = th[i];
    }
    return s;
  };
  LoadCase lc;
  // Only the two bases are driven; n1 and n2 are left to the solver. If the stiffness resisted a
  // rigid motion, forces would appear in the elements and at the supports.
  lc.supports = {motion(n0), motion(n3)};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  // The free node follows the motion.
  const Support want = motion(n1);
  // Tolerances are absolute from here on, since the expected forces and energy are zero and offer
  // no scale.
  for (int d = 0; d < 6; ++d) EXPECT_NEAR(node_u(*s, n1)[d], *want.dof[d], 1e-9);
  for (const auto& e : s->result.elements) {
    ASSERT_TRUE(e);
    for (double v : e->end_forces) EXPECT_NEAR(v, 0.0, 1e-3);  // against forces of order 1e6
    EXPECT_NEAR(e->strain_energy, 0.0, 1e-6);
  }
  // No load is applied and nothing deforms, so imposing the motion must take no force at the
  // supports either.
  for (const Reaction& r : s->result.reactions)
    for (double v : r.values) EXPECT_NEAR(v, 0.0, 1e-3);
}

}  // namespace
}  // namespace talvorn::testing
