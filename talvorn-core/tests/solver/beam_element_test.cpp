/*
 * Checks the beam element's local axes, stiffness matrix, mass matrix and change to global axes
 * against closed formulas and physical laws. The axes are the rows of the 3 × 3 matrix from
 * beam_local_frame, and beam_to_global uses that matrix to turn a 12 × 12 local one into global
 * terms. The twelve unknowns are three translations and three rotations at node 1, then the same
 * at node 2, and the indices in the tests rely on this order.
 */
#include "talvorn/core/solver/beam_element.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvorn {
namespace {

void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST(BeamLocalFrame, TableOfOrientations) {
  // Used by the last case: ey is the reference crossed with ex, and (0, 1, 1) × (1, 0, 0) = (0, 1,
  // -1), which scaled to unit length gives (0, r, -r). Then ez = ex × ey = (0, r, r).
  const double r = std::sqrt(0.5);
  const double pi = 3.14159265358979323846;
  struct Case {
    const char* name;
    Vec3 p2;
    BeamOrientation o;
    Vec3 ey, ez;
  };
  const Case cases[] = {
      {"auto along +X", {1000, 0, 0}, Auto{}, {0, 1, 0}, {0, 0, 1}},
      {"auto along +Y", {0, 500, 0}, Auto{}, {-1, 0, 0}, {0, 0, 1}},
      {"auto up +Z", {0, 0, 10}, Auto{}, {0, -1, 0}, {1, 0, 0}},
      {"auto down -Z", {0, 0, -10}, Auto{}, {0, 1, 0}, {1, 0, 0}},
      {"roll 0 is auto", {1000, 0, 0}, Roll{0.0}, {0, 1, 0}, {0, 0, 1}},
      {"roll pi/2", {1000, 0, 0}, Roll{pi / 2}, {0, 0, 1}, {0, -1, 0}},
      {"ref along z is auto", {1000, 0, 0}, RefVector{{0, 0, 5}}, {0, 1, 0}, {0, 0, 1}},
      {"ref along beam is auto", {1000, 0, 0}, RefVector{{1, 0, 0}}, {0, 1, 0}, {0, 0, 1}},
      {"ref zero is auto", {0, 500, 0}, RefVector{{0, 0, 0}}, {-1, 0, 0}, {0, 0, 1}},
      {"ref (0,1,1)", {1000, 0, 0}, RefVector{{0, 1, 1}}, {0, r, -r}, {0, r, r}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat3 f = beam_local_frame({0, 0, 0}, c.p2, c.o);
    const double L = std::sqrt(c.p2[0] * c.p2[0] + c.p2[1] * c.p2[1] + c.p2[2] * c.p2[2]);
    expect_vec(f[0], {c.p2[0] / L, c.p2[1] / L, c.p2[2] / L});
    expect_vec(f[1], c.ey);
    expect_vec(f[2], c.ez);
  }
}

TEST(BeamLocalFrame, ReferenceSwitchesAtZComponent0999) {
  // ex_z exactly 0.999 takes global X as reference; just below, global Z.
  const double z = 0.999, h = std::sqrt(1.0 - z * z);
  const Mat3 at = beam_local_frame({0, 0, 0}, {h, 0, z}, Auto{});
  EXPECT_NEAR(at[1][1], -1.0, 1e-12);  // ey = X × ex ∝ -Y
  const double zb = 0.9989, hb = std::sqrt(1.0 - zb * zb);
  const Mat3 below = beam_local_frame({0, 0, 0}, {hb, 0, zb}, Auto{});
  EXPECT_NEAR(below[1][1], 1.0, 1e-12);  // ey = Z × ex ∝ +Y
}

TEST(BeamLocalFrame, AlwaysARightHandedRotation) {
  const Vec3 ends[] = {{3, -4, 12}, {-1, 0.2, 0.01}, {0.001, 0, -7}, {5, 5, 5}};
  const BeamOrientation orients[] = {Auto{}, Roll{0.7}, Roll{-2.5}, RefVector{{1, 2, 3}}};
  for (const Vec3& p : ends)
    for (const BeamOrientation& o : orients) {
      // The beam starts at (1, 1, 1) and not at the origin, so the result has to depend on the
      // difference between the ends.
      const Mat3 f = beam_local_frame({1, 1, 1}, {1 + p[0], 1 + p[1], 1 + p[2]}, o);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double d = f[i][0] * f[j][0] + f[i][1] * f[j][1] + f[i][2] * f[j][2];
          EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12);
        }
      const Vec3& x = f[0];
      const Vec3& y = f[1];
      // Unit length and right angles alone would also accept a mirrored frame; requiring ez = ex ×
      // ey rules that out.
      expect_vec(f[2],
                 {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]});
    }
}

TEST(BeamLocalFrame, RollTurnsTheAutoAxesAboutTheBeam) {
  const Vec3 p2{300, -200, 150};
  const Mat3 f0 = beam_local_frame({0, 0, 0}, p2, Auto{});
  for (double th : {0.7, -2.2, 3.0}) {
    SCOPED_TRACE(th);
    const Mat3 f = beam_local_frame({0, 0, 0}, p2, Roll{th});
    const double c = std::cos(th), s = std::sin(th);
    expect_vec(f[0], f0[0]);
    // A roll by th takes ey to cos·ey0 + sin·ez0, turning from ey towards ez. The angles include a
    // negative one and ones beyond a quarter turn, so a wrong sign would show.
    expect_vec(f[1], {c * f0[1][0] + s * f0[2][0], c * f0[1][1] + s * f0[2][1],
                      c * f0[1][2] + s * f0[2][2]});
    expect_vec(f[2], {-s * f0[1][0] + c * f0[2][0], -s * f0[1][1] + c * f0[2][1],
                      -s * f0[1][2] + c * f0[2][2]});
  }
}

// Coincident ends give no direction to normalise, so the global axes come back and the roll is
// ignored.
TEST(BeamLocalFrame, CoincidentEndsGiveTheGlobalAxes) {
  const Mat3 f = beam_local_frame({1, 2, 3}, {1, 2, 3}, Roll{0.5});
  expect_vec(f[0], {1, 0, 0});
  expect_vec(f[1], {0, 1, 0});
  expect_vec(f[2], {0, 0, 1});
}

// The order is E, G, area, Iy, Iz, J and the two shear areas. Values differ between the two
// bending planes, so swapping them changes the results.
BeamProps tube() {
  return {210000.0, 210000.0 / 2.6, 313.4, 62000.0, 61000.0, 124000.0, 160.0, 150.0};
}

Vec12 times(const Mat12& k, const Vec12& u) {
  Vec12 f{};
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) f[i] += k[i][j] * u[j];
  return f;
}

TEST(BeamStiffness, SymmetricAndBlindToRigidBodyMotion) {
  const double L = 750.0, alpha = 1e-3;
  for (bool shear : {false, true}) {
    SCOPED_TRACE(shear);
    const Mat12 k = beam_stiffness_matrix(tube(), L, shear);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) EXPECT_EQ(k[i][j], k[j][i]);
    Vec12 tx{};
    tx[0] = tx[6] = 1.0;
    Vec12 rz{};  // small rotation about local z
    rz[5] = rz[11] = alpha;
    // Turning about node 1 lifts the far end by alpha · L = 0.75. Without this the beam would be
    // bent, not moved, and the forces would not vanish.
    rz[7] = alpha * L;
    Vec12 ry{};  // about local y: w falls as x grows
    ry[4] = ry[10] = alpha;
    ry[8] = -alpha * L;
    Vec12 rx{};
    rx[3] = rx[9] = alpha;
    for (const Vec12& u : {tx, rz, ry, rx}) {
      const Vec12 f = times(k, u);
      // The terms that cancel are large, for example 4·E·Iz/L · alpha = 68320 without shear, so
      // 1e-6 leaves room only for rounding.
      for (int i = 0; i < 12; ++i) EXPECT_NEAR(f[i], 0.0, 1e-6) << i;
    }
  }
}

TEST(BeamStiffness, ShearOffWhenShearAreasAreZero) {
  BeamProps p = tube();
  // A zero shear area stands for no shear flexibility, not for a beam without shear stiffness, so
  // it must give the same matrix as switching shear off.
  p.asy = p.asz = 0.0;
  EXPECT_EQ(beam_stiffness_matrix(p, 300.0, true), beam_stiffness_matrix(p, 300.0, false));
  // One plane only: the x–y block keeps its shear term when asz alone is zero.
  p = tube();
  p.asz = 0.0;
  const Mat12 on = beam_stiffness_matrix(p, 300.0, true);
  const Mat12 off = beam_stiffness_matrix(p, 300.0, false);
  EXPECT_EQ(on[2][2], off[2][2]);
  EXPECT_LT(on[1][1], off[1][1]);
}

TEST(BeamStiffness, CantileverFlexibilityFromTheMatrix) {
  // Fix node 1; the 2 × 2 block (v2, θz2) inverted gives the tip deflection and rotation.
  const BeamProps p = tube();
  const double L = 1000.0, P = 100.0;
  for (bool shear : {false, true}) {
    SCOPED_TRACE(shear);
    const Mat12 k = beam_stiffness_matrix(p, L, shear);
    const double a = k[7][7], b = k[7][11], d = k[11][11];
    const double det = a * d - b * b;
    // The inverse of the symmetric 2 × 2 block applied to the load (P, 0): the first column of the
    // inverse is (d, -b) / det.
    const double v = d * P / det, th = -b * P / det;
    // Bending gives about 2.602 and shear adds about 0.0077. The tip rotation checked below has no
    // shear part, so it is the same in both passes.
    const double want_v = P * L * L * L / (3 * p.e * p.iz) + (shear ? P * L / (p.g * p.asy) : 0.0);
    EXPECT_NEAR(v, want_v, want_v * 1e-12);
    EXPECT_NEAR(th, P * L * L / (2 * p.e * p.iz), 1e-12 * P * L * L / (2 * p.e * p.iz));
  }
}

TEST(BeamMass, TotalMassAndSymmetry) {
  const double rho = 7.85e-9, a = 313.4, L = 400.0;
  const Mat12 m = beam_mass_matrix(a, 62000.0, 61000.0, 124000.0, rho, L);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) EXPECT_EQ(m[i][j], m[j][i]);
  const double total = rho * a * L;
  for (int dir : {0, 1, 2}) {
    SCOPED_TRACE(dir);
    Vec12 u{};
    // Moving both ends by 1 gives the element a uniform unit acceleration, so the forces must add
    // up to its mass, half at each end.
    u[dir] = u[6 + dir] = 1.0;
    const Vec12 f = times(m, u);
    EXPECT_NEAR(f[dir], total / 2, total * 1e-13);
    EXPECT_NEAR(f[6 + dir], total / 2, total * 1e-13);
  }
  // J is 124000 while Iy + Iz is 123000, so using the polar sum instead would fail here.
  EXPECT_DOUBLE_EQ(m[3][3], rho * 124000.0 * L / 3.0);  // torsion uses J
}

TEST(BeamToGlobal, EqualsTheFullTripleProduct) {
  const Mat12 k = beam_stiffness_matrix(tube(), 321.0, true);
  const Mat3 R = beam_local_frame({0, 0, 0}, {1, 2, 3}, Roll{0.4});
  // T repeats R along the diagonal, once for the translations and once for the rotations of each
  // node. The rows of R are the local axes, so T takes global components to local ones and the
  // global matrix is Tᵀ·k·T.
  Mat12 T{};
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) T[3 * b + i][3 * b + j] = R[i][j];
  Mat12 tk{}, want{};
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      for (int l = 0; l < 12; ++l) tk[i][j] += T[l][i] * k[l][j];
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      for (int l = 0; l < 12; ++l) want[i][j] += tk[i][l] * T[l][j];
  // The tolerance below is relative for large entries, with a small absolute part for entries that
  // are zero or nearly so.
  const Mat12 got = beam_to_global(k, R);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      EXPECT_NEAR(got[i][j], want[i][j], 1e-9 * std::fabs(want[i][j]) + 1e-9);
}

}  // namespace
}  // namespace talvorn
