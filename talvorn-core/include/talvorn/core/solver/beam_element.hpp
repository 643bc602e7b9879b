// The 12-degree-of-freedom frame element: local axes, stiffness (Euler-Bernoulli or Timoshenko),
// consistent mass and the transformation to global axes.
#pragma once

#include <array>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// 3 × 3 rotation; rows are the local x, y and z axes in global components.
using Mat3 = std::array<Vec3, 3>;
/// 12 × 12 element matrix, (row, column) in the local order u, v, w, θx, θy, θz of the first
/// node, then of the second.
using Mat12 = std::array<std::array<double, 12>, 12>;
/// Twelve element values in the order of `Mat12`.
using Vec12 = std::array<double, 12>;

/// Input of the stiffness matrix.
struct BeamProps {
  double e = 0.0;    ///< Young's modulus, MPa
  double g = 0.0;    ///< shear modulus, MPa
  double a = 0.0;    ///< area, mm²
  double iy = 0.0;   ///< second moment about local y, mm⁴ (bending in the x–z plane)
  double iz = 0.0;   ///< second moment about local z, mm⁴ (bending in the x–y plane)
  double j = 0.0;    ///< torsion constant, mm⁴
  double asy = 0.0;  ///< shear area along local y, mm²
  double asz = 0.0;  ///< shear area along local z, mm²
};

/// Local frame of an element from `p1` to `p2` (mm) with its segment's orientation. Coincident
/// (or non-finite) ends give the global axes; element preparation refuses such elements.
Mat3 beam_local_frame(const Vec3& p1, const Vec3& p2, const BeamOrientation& orientation);

/// Stiffness in local axes of an element of length `length` (mm). With `shear_deformation`
/// the bending terms are Timoshenko's; a shear area ≤ 0 keeps that plane Euler-Bernoulli.
Mat12 beam_stiffness_matrix(const BeamProps& props, double length, bool shear_deformation);

/// Consistent mass in local axes (cubic interpolation with rotary inertia); `density` in t/mm³,
/// `length` in mm; the result is in tonnes and t·mm².
Mat12 beam_mass_matrix(double a, double iy, double iz, double j, double density, double length);

/// Tᵀ·k·T with T holding four copies of `frame` on its diagonal.
Mat12 beam_to_global(const Mat12& k, const Mat3& frame);

/// R·v: global components to local.
Vec3 to_local(const Mat3& frame, const Vec3& v);
/// Rᵀ·v: local components to global.
Vec3 to_global(const Mat3& frame, const Vec3& v);

}  // namespace talvorn
