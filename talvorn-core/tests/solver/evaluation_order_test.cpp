// Engineers compare our numbers with hand calculations and with other programs to the last digit,
// so the element formulas must be evaluated in their written order: left to right, powers first,
// divisions as divisions. These tests redo each formula that way over many inputs and ask for
// equal bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "solve_chain.hpp"
#include "talvorn/core/solver/beam_element.hpp"
#include "talvorn/core/solver/loads.hpp"

namespace talvorn::testing {
namespace {

// Deterministic inputs with untidy mantissas.
struct Inputs {
  // Each test makes its own generator, so it starts from this same state and draws the same
  // sequence. Adding, removing or reordering a draw changes the inputs that follow it.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  double next(double lo, double hi) {
    // Unsigned arithmetic wraps modulo 2^64, which the language defines, so the sequence is the
    // same on each platform.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits over 2^53 fit a double's mantissa exactly, so u lies in [0, 1) and carries
    // no rounding.
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    return lo + (hi - lo) * u;
  }
};

Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm3(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
// Divides each component instead of multiplying by 1 / s, which would round twice and could change
// the last bit.
Vec3 over(const Vec3& a, double s) { return {a[0] / s, a[1] / s, a[2] / s}; }

TEST(EvaluationOrder, LocalFrameDividesByTheNorms) {
  Inputs in;
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    // Braces evaluate their items from left to right, so the draws go to x, y and z in a fixed
    // order; function arguments would not promise that.
    const Vec3 p1{in.next(-5000, 5000), in.next(-5000, 5000), in.next(-5000, 5000)};
    const Vec3 p2{in.next(-5000, 5000), in.next(-5000, 5000), in.next(-5000, 5000)};
    const Vec3 d{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const Vec3 ex = over(d, norm3(d));
    // Global z is the reference unless the beam lies within about 2.6 degrees of it, where the
    // cross product would nearly vanish. For ex = (0, 0, 1) the reference becomes x, and c = (0,
    // -1, 0).
    const Vec3 r = std::fabs(ex[2]) < 0.999 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    const Vec3 c = cross3(r, ex);
    const Vec3 ey = over(c, norm3(c));
    // The third axis is left as the cross product gives it; normalising it again could alter its
    // last bits.
    const Mat3 want_auto{ex, ey, cross3(ex, ey)};
    EXPECT_EQ(beam_local_frame(p1, p2, Auto{}), want_auto);

    const Vec3 v{in.next(-3, 3), in.next(-3, 3), in.next(-3, 3)};
    // Takes away the part of v along the beam, and what remains points along ez. With ex = (1, 0,
    // 0) and v = (2, 0, 3), vx is 2, p is (0, 0, 3), ez is (0, 0, 1) and ey is (0, 1, 0).
    const double vx = v[0] * ex[0] + v[1] * ex[1] + v[2] * ex[2];
    const Vec3 p{v[0] - vx * ex[0], v[1] - vx * ex[1], v[2] - vx * ex[2]};
    const Vec3 ez = over(p, norm3(p));
    const Mat3 want_ref{ex, cross3(ez, ex), ez};
    EXPECT_EQ(beam_local_frame(p1, p2, RefVector{v}), want_ref);
  }
}

TEST(EvaluationOrder, RollAppliesTheRodriguesMatrix) {
  Inputs in;
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    const Vec3 p1{in.next(-5000, 5000), in.next(-5000, 5000), in.next(-5000, 5000)};
    const Vec3 p2{in.next(-5000, 5000), in.next(-5000, 5000), in.next(-5000, 5000)};
    const double theta = in.next(-7, 7);
    const Mat3 f = beam_local_frame(p1, p2, Auto{});
    // f[0] has unit length only up to rounding, so this second division can still move a last bit
    // and has to be repeated here.
    const Vec3 a = over(f[0], norm3(f[0]));
    const double c = std::cos(theta), s = std::sin(theta);
    const double skew[3][3] = {{0, -a[2], a[1]}, {a[2], 0, -a[0]}, {-a[1], a[0], 0}};
    double rot[3][3];
    // The outer product is (1 - c) * a[i] first, then * a[j], so mirrored entries may round
    // differently and cannot be copied across the diagonal. A quarter turn about z takes (0, 1, 0)
    // to (-1, 0, 0).
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        rot[i][j] = c * (i == j ? 1.0 : 0.0) + s * skew[i][j] + (1.0 - c) * a[i] * a[j];
    auto turn = [&rot](const Vec3& v) {
      return Vec3{rot[0][0] * v[0] + rot[0][1] * v[1] + rot[0][2] * v[2],
                  rot[1][0] * v[0] + rot[1][1] * v[1] + rot[1][2] * v[2],
                  rot[2][0] * v[0] + rot[2][1] * v[1] + rot[2][2] * v[2]};
    };
    // The beam axis stays as the unrolled frame gave it: neither turned nor replaced by the
    // renormalised a.
    const Mat3 want{f[0], turn(f[1]), turn(f[2])};
    EXPECT_EQ(beam_local_frame(p1, p2, Roll{theta}), want);
  }
}

TEST(EvaluationOrder, StiffnessEntriesLeftToRight) {
  Inputs in;
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    BeamProps p{in.next(1e3, 3e5), 0, in.next(10, 5000),  in.next(1e3, 1e8),
                in.next(1e3, 1e8), in.next(1e3, 1e8), in.next(5, 3000), in.next(5, 3000)};
    // g needs the e just drawn, so it is filled in afterwards, from a Poisson's ratio between 0.1
    // and 0.45. For e = 210000 and 0.3 it is about 80769.
    p.g = p.e / (2.0 * (1.0 + in.next(0.1, 0.45)));
    const double L = in.next(1, 5000), L2 = L * L, L3 = L * L * L;
    // Even rounds leave shear out: py and pz are 0, the sums with them are exact, and the entries
    // reduce to the plain 12, 6, 4 and 2 EI terms.
    const bool shear = k % 2 == 1;
    const Mat12 m = beam_stiffness_matrix(p, L, shear);
    // Bending about z pairs iz with the shear area asy, and bending about y pairs iy with asz.
    // Swapping them would go unnoticed on a round section, but not with these independent draws.
    const double py = shear ? 12.0 * p.e * p.iz / (p.g * p.asy * L2) : 0.0;
    const double pz = shear ? 12.0 * p.e * p.iy / (p.g * p.asz * L2) : 0.0;
    EXPECT_EQ(m[1][1], 12.0 * p.e * p.iz / (L3 * (1.0 + py)));
    EXPECT_EQ(m[1][5], 6.0 * p.e * p.iz / (L2 * (1.0 + py)));
    EXPECT_EQ(m[5][5], (4.0 + py) * p.e * p.iz / (L * (1.0 + py)));
    EXPECT_EQ(m[5][11], (2.0 - py) * p.e * p.iz / (L * (1.0 + py)));
    EXPECT_EQ(m[2][2], 12.0 * p.e * p.iy / (L3 * (1.0 + pz)));
    EXPECT_EQ(m[4][8], 6.0 * p.e * p.iy / (L2 * (1.0 + pz)));
    EXPECT_EQ(m[4][4], (4.0 + pz) * p.e * p.iy / (L * (1.0 + pz)));
    EXPECT_EQ(m[4][10], (2.0 - pz) * p.e * p.iy / (L * (1.0 + pz)));
  }
}

TEST(EvaluationOrder, FixedEndMomentsSquareTheLengthFirst) {
  FeMesh mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}};
  mesh.elements = {MeshElement{0.0, 1.0, 0, 1, 1}};
  ElementData data;
  // With the identity as frame, local and global components of w agree, so no rotation rounding
  // enters the moments.
  data.frame = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  Inputs in;
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE(k);
    // The length is set here while the mesh nodes stay 1 apart, so the expected values hold only
    // if the moments use data.length.
    data.length = in.next(1, 3000);
    const double L = data.length;
    const Vec3 w{in.next(-2, 2), in.next(-2, 2), in.next(-2, 2)};
    // Fresh loads each round keep the previous round's forces and moments from adding up.
    CaseLoads loads;
    loads.forces.assign(12, 0.0);
    loads.fixed_end.assign(1, std::nullopt);
    element_uniform_load(mesh, 0, data, w, loads);
    ASSERT_TRUE(loads.fixed_end[0]);
    const Vec12& fe = *loads.fixed_end[0];
    // w * L * L could round differently from w * (L * L). Negation is exact, so its place does not
    // matter. For w[2] = 2 and L = 3, fe[4] is -18 / 12 = -1.5 and fe[10] is 1.5.
    EXPECT_EQ(fe[4], -(w[2] * (L * L)) / 12.0);
    EXPECT_EQ(fe[5], w[1] * (L * L) / 12.0);
    EXPECT_EQ(fe[10], w[2] * (L * L) / 12.0);
    EXPECT_EQ(fe[11], -(w[1] * (L * L)) / 12.0);
  }
}

TEST(EvaluationOrder, StationMomentsAndVonMises) {
  // Untidy loads on a round tube; every station is redone from the end forces and the rebuilt
  // intensities.
  Frame f(RoundTube{48.3, 3.2});
  const Id a = f.node(0, 0, 0), b = f.node(1234.567, 321.0, 77.7);
  const Id seg = f.add_beam(a, b, 40);
  LoadCase lc;
  lc.supports = {fixed(a)};
  lc.loads = {NodalForce{b, {37.3, -91.7, 53.1}}, NodalMoment{b, {1234.5, -777.7, 4321.1}},
              Distributed{seg, {13.7, -29.3, -41.9}, LoadFrame::Global}};
  const auto s = solve_case(f.model, lc);
  ASSERT_TRUE(s);
  const SectionProperties p = f.props();
  int checked = 0;
  for (std::size_t e = 0; e < s->result.elements.size(); ++e) {
    ASSERT_TRUE(s->result.elements[e]);
    ASSERT_TRUE(s->loads.fixed_end[e]);
    const Vec12& fe = *s->loads.fixed_end[e];
    const double L = s->prepared[e]->length;
    // A uniform load puts w * L / 2 on each end, so the intensity comes back as twice the end
    // force over L: 50 on a length of 100 gives 1.
    const double wy = 2.0 * fe[1] / L, wz = 2.0 * fe[2] / L;
    const Vec12& fo = s->result.elements[e]->end_forces;
    for (const Station& st : s->result.elements[e]->stations) {
      const double x = st.x;
      // The x terms have opposite signs in the two bending planes. For fo[5] = 1000, fo[1] = 100,
      // wy = 2 and x = 10, mz is -(1000 - 1000 - 100) = 100.
      EXPECT_EQ(st.my, -(fo[4] + fo[2] * x + wz * (x * x) / 2.0));
      EXPECT_EQ(st.mz, -(fo[5] - fo[1] * x - wy * (x * x) / 2.0));
      // A round tube bends alike in all directions, so both moments join into one resultant over a
      // single modulus.
      const double sigma = std::fabs(st.n / p.a) + std::sqrt(st.my * st.my + st.mz * st.mz) / p.wy;
      const double tau =
          std::fabs(st.t) / p.wt + 2.0 * std::sqrt(st.vy * st.vy + st.vz * st.vz) / p.a;
      EXPECT_EQ(st.sigma_vm, std::sqrt(sigma * sigma + 3.0 * (tau * tau)));
      ++checked;
    }
  }
  // Forty elements with five stations each; without this count, empty station lists would pass
  // unnoticed.
  EXPECT_EQ(checked, 200);
}

TEST(EvaluationOrder, RigidSubstituteBendingSection) {
  Frame f;
  Inputs in;
  const Id n0 = f.node(0, 0, 0), n1 = f.node(100, 0, 0);
  f.add_beam(n0, n1);  // E·A/L = 210000·313.4/100 sets the targets
  Id prev = n1;
  std::vector<Id> rigid;
  for (int k = 0; k < 20; ++k) {
    const Id n = f.node(in.next(-900, 900), in.next(-900, 900), in.next(-900, 900));
    const Id s = add_segment(f.model, prev, n);
    f.model.segments.at(s).rigid = true;
    // Alternates single elements with chains of three, which the checks below treat differently.
    f.model.segments.at(s).subdivisions = k % 2 == 0 ? 1 : 3;
    rigid.push_back(s);
    prev = n;
  }
  // One element must span the whole ordinary beam, since kb below takes its length as 100.
  f.model.segments.at(f.model.segments.begin()->first).subdivisions = 1;
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = prepare_elements(f.model, mesh);
  ASSERT_TRUE(prepared);
  const ElementData& ordinary = *(*prepared)[0];
  // The target is 10000 times the ordinary beam's E·I/L³ with its larger inertia, here 2100 times
  // that inertia.
  const double kb = 10000.0 * (210000.0 * std::max(ordinary.props.iy, ordinary.props.iz) /
                               (100.0 * 100.0 * 100.0));
  for (const Id s : rigid) {
    SCOPED_TRACE(s);
    // The section is the segment's, from its length end to end. A chain's inertia, doubled to
    // make up for the shear it is given, is never more; its rotation may be what caps it.
    const auto& elements = mesh.segment_elements.at(s);
    const Vec3& a = mesh.nodes[mesh.elements[elements.front()].n1];
    const Vec3& b = mesh.nodes[mesh.elements[elements.back()].n2];
    const double L = norm3({b[0] - a[0], b[1] - a[1], b[2] - a[2]});
    // Solves 12·E·I/L³ = kb for I. At L = 100 this would be about 833 times the ordinary inertia.
    const double iy = kb * (L * L * L) / (12.0 * 210000.0);
    for (const std::size_t e : elements) {
      if (elements.size() == 1) {
        EXPECT_EQ((*prepared)[e]->props.iy, iy);
      } else {
        EXPECT_LE((*prepared)[e]->props.iy, iy * 2.0);
        EXPECT_EQ((*prepared)[e]->props, (*prepared)[elements.front()]->props);
      }
    }
  }
}

}  // namespace
}  // namespace talvorn::testing
