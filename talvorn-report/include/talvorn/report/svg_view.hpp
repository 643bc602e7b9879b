// A small SVG drawing of the frame in a fixed oblique projection: the plain structure, or a load
// case's amplified deformed shape coloured by utilisation over the grey structure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::report {

/// Projected horizontal and upward coordinates and the depth (growing away from the viewer) of a
/// point in mm.
struct Projected {
  double px = 0.0;
  double py = 0.0;
  double depth = 0.0;
};
Projected project_point(const Vec3& p);

/// Stroke colour of a utilisation u (clamped to [0, 1]): (40,170,220) at 0 through (220,170,40)
/// at 0.5 to (245,40,20) at 1.
std::array<int, 3> utilisation_rgb(double u);

/// The drawing, `width` × `height` user units. The case view needs both `mesh` and `result`
/// (the mesh the case was solved on); otherwise the plain view is drawn.
std::string svg_frame_view(const Model& model, const FeMesh* mesh, const CaseResult* result,
                           std::uint32_t width, std::uint32_t height);

}  // namespace talvorn::report
