#include "talvorn/core/solver/beam_element.hpp"

#include <cmath>

namespace talvorn {
namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
// Divides by the norm itself rather than multiplying by its reciprocal: the two differ in the
// last bit, and the viewport and the exchange writers redo this frame and must agree with it.
Vec3 divided(const Vec3& a, double s) { return {a[0] / s, a[1] / s, a[2] / s}; }

Mat3 auto_frame(const Vec3& ex) {
  // Global Z as the reference unless the beam is within about 2.6° of vertical.
  const Vec3 r = std::fabs(ex[2]) < 0.999 ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
  const Vec3 c = cross(r, ex);
  const Vec3 ey = divided(c, norm(c));
  return {ex, ey, cross(ex, ey)};
}

Mat3 rolled(const Mat3& f, double theta) {
  // Rodrigues matrix about the (renormalised) beam axis, formed first and then applied to the
  // two transverse axes, so that every caller that redoes the frame gets the same bits.
  const Vec3 a = divided(f[0], norm(f[0]));
  const double c = std::cos(theta), s = std::sin(theta);
  const Mat3 skew{Vec3{0.0, -a[2], a[1]}, Vec3{a[2], 0.0, -a[0]}, Vec3{-a[1], a[0], 0.0}};
  Mat3 rot{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rot[i][j] = c * (i == j ? 1.0 : 0.0) + s * skew[i][j] + (1.0 - c) * a[i] * a[j];
  auto turn = [&rot](const Vec3& v) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = rot[i][0] * v[0] + rot[i][1] * v[1] + rot[i][2] * v[2];
    return out;
  };
  return {f[0], turn(f[1]), turn(f[2])};
}

}  // namespace

Mat3 beam_local_frame(const Vec3& p1, const Vec3& p2, const BeamOrientation& orientation) {
  const Vec3 d{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const double length = norm(d);
  // Coincident or non-finite ends have no axis; the global axes keep the viewport and the
  // exchange writers free of NaNs (the analysis refuses such elements before asking).
  if (!(length > 0.0) || !std::isfinite(length))
    return {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  const Vec3 ex = divided(d, length);
  if (const auto* roll = std::get_if<Roll>(&orientation)) {
    const Mat3 f = auto_frame(ex);
    return roll->angle == 0.0 ? f : rolled(f, roll->angle);
  }
  if (const auto* ref = std::get_if<RefVector>(&orientation)) {
    const Vec3& v = ref->v;
    const double vx = dot(v, ex);
    const Vec3 p{v[0] - vx * ex[0], v[1] - vx * ex[1], v[2] - vx * ex[2]};
    const double pn = norm(p);
    // A zero vector, one along the beam or one too short to measure falls back on Auto.
    if (!(pn > 1e-9)) return auto_frame(ex);
    const Vec3 ez = divided(p, pn);
    return {ex, cross(ez, ex), ez};
  }
  return auto_frame(ex);
}

Mat12 beam_stiffness_matrix(const BeamProps& p, double length, bool shear_deformation) {
  const double L = length, L2 = L * L, L3 = L2 * L;
  // Timoshenko shear parameters; a non-positive shear area keeps that plane Euler-Bernoulli.
  const double phi_y =
      shear_deformation && p.asy > 0.0 ? 12.0 * p.e * p.iz / (p.g * p.asy * L2) : 0.0;
  const double phi_z =
      shear_deformation && p.asz > 0.0 ? 12.0 * p.e * p.iy / (p.g * p.asz * L2) : 0.0;

  Mat12 k{};
  auto set = [&k](int r, int c, double v) {
    k[r][c] = v;
    k[c][r] = v;
  };
  const double ea = p.e * p.a / L;
  set(0, 0, ea);
  set(6, 6, ea);
  set(0, 6, -ea);
  const double gj = p.g * p.j / L;
  set(3, 3, gj);
  set(9, 9, gj);
  set(3, 9, -gj);

  {  // x–y plane: v and θz
    const double inertia = p.iz, f = 1.0 + phi_y;
    const double a = 12.0 * p.e * inertia / (L3 * f), b = 6.0 * p.e * inertia / (L2 * f);
    const double c = (4.0 + phi_y) * p.e * inertia / (L * f);
    const double d = (2.0 - phi_y) * p.e * inertia / (L * f);
    set(1, 1, a);
    set(7, 7, a);
    set(1, 7, -a);
    set(1, 5, b);
    set(1, 11, b);
    set(5, 7, -b);
    set(7, 11, -b);
    set(5, 5, c);
    set(11, 11, c);
    set(5, 11, d);
  }
  {  // x–z plane: w and θy; a positive θy lowers w, hence the opposite signs
    const double inertia = p.iy, f = 1.0 + phi_z;
    const double a = 12.0 * p.e * inertia / (L3 * f), b = 6.0 * p.e * inertia / (L2 * f);
    const double c = (4.0 + phi_z) * p.e * inertia / (L * f);
    const double d = (2.0 - phi_z) * p.e * inertia / (L * f);
    set(2, 2, a);
    set(8, 8, a);
    set(2, 8, -a);
    set(2, 4, -b);
    set(2, 10, -b);
    set(4, 8, b);
    set(8, 10, b);
    set(4, 4, c);
    set(10, 10, c);
    set(4, 10, d);
  }
  return k;
}

Mat12 beam_mass_matrix(double a, double iy, double iz, double j, double density, double length) {
  const double L = length, L2 = L * L;
  const double m = density * a * L;
  const double ry = density * iy / (30.0 * L), rz = density * iz / (30.0 * L);
  Mat12 k{};
  auto set = [&k](int r, int c, double v) {
    k[r][c] = v;
    k[c][r] = v;
  };
  set(0, 0, m / 3.0);
  set(6, 6, m / 3.0);
  set(0, 6, m / 6.0);
  const double jt = density * j * L;
  set(3, 3, jt / 3.0);
  set(9, 9, jt / 3.0);
  set(3, 9, jt / 6.0);
  {  // x–y plane, cubic interpolation plus rotary inertia
    const double r = rz;
    set(1, 1, 156.0 * m / 420.0 + 36.0 * r);
    set(7, 7, 156.0 * m / 420.0 + 36.0 * r);
    set(1, 5, 22.0 * L * m / 420.0 + 3.0 * L * r);
    set(1, 7, 54.0 * m / 420.0 - 36.0 * r);
    set(1, 11, -13.0 * L * m / 420.0 + 3.0 * L * r);
    set(5, 5, 4.0 * L2 * m / 420.0 + 4.0 * L2 * r);
    set(11, 11, 4.0 * L2 * m / 420.0 + 4.0 * L2 * r);
    set(5, 7, 13.0 * L * m / 420.0 - 3.0 * L * r);
    set(5, 11, -3.0 * L2 * m / 420.0 - L2 * r);
    set(7, 11, -22.0 * L * m / 420.0 - 3.0 * L * r);
  }
  {  // x–z plane
    const double r = ry;
    set(2, 2, 156.0 * m / 420.0 + 36.0 * r);
    set(8, 8, 156.0 * m / 420.0 + 36.0 * r);
    set(2, 4, -22.0 * L * m / 420.0 - 3.0 * L * r);
    set(2, 8, 54.0 * m / 420.0 - 36.0 * r);
    set(2, 10, 13.0 * L * m / 420.0 - 3.0 * L * r);
    set(4, 4, 4.0 * L2 * m / 420.0 + 4.0 * L2 * r);
    set(10, 10, 4.0 * L2 * m / 420.0 + 4.0 * L2 * r);
    set(4, 8, -13.0 * L * m / 420.0 + 3.0 * L * r);
    set(4, 10, -3.0 * L2 * m / 420.0 - L2 * r);
    set(8, 10, 22.0 * L * m / 420.0 + 3.0 * L * r);
  }
  return k;
}

Mat12 beam_to_global(const Mat12& k, const Mat3& R) {
  // T is block diagonal with R four times, so Tᵀ·k·T works block by block: the 3 × 3 block (I, J)
  // of the result is Rᵀ·k_IJ·R. First Tᵀ·k, then times T, as two products.
  Mat12 tk{};
  for (int bi = 0; bi < 4; ++bi)
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 12; ++c) {
        double s = 0.0;
        for (int l = 0; l < 3; ++l) s += R[l][i] * k[3 * bi + l][c];
        tk[3 * bi + i][c] = s;
      }
  Mat12 out{};
  for (int r = 0; r < 12; ++r)
    for (int bj = 0; bj < 4; ++bj)
      for (int j = 0; j < 3; ++j) {
        double s = 0.0;
        for (int l = 0; l < 3; ++l) s += tk[r][3 * bj + l] * R[l][j];
        out[r][3 * bj + j] = s;
      }
  return out;
}

Vec3 to_local(const Mat3& R, const Vec3& v) { return {dot(R[0], v), dot(R[1], v), dot(R[2], v)}; }

Vec3 to_global(const Mat3& R, const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
  return out;
}

}  // namespace talvorn
