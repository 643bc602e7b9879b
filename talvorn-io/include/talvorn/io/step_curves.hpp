// Conversion of single STEP entities (points, directions, lines, circles, B-splines, polylines,
// trimmed and composite curves, edges) into imported curves in millimetres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/io/step_parser.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// Deepest chain of composite curves inside composite curves that is followed.
inline constexpr std::size_t k_max_composite_nesting = 64;

/// The table being read with the file's unit scales.
struct StepContext {
  const StepTable& table;
  double length_scale = 1.0;  ///< mm per length unit of the file
  double angle_scale = 1.0;   ///< rad per plane-angle unit of the file
  /// Composite curves being expanded, outermost first; a segment leading back to one of them is
  /// cut.
  std::vector<std::uint64_t> composite_path = {};
  /// Curves that composite expansion may still append over the whole read, so that composites
  /// sharing their segments many times over cannot multiply the output without bound.
  std::size_t composite_budget = 100'000;
};

/// One end of a trimmed curve.
struct TrimSelect {
  enum class Kind { Point, Parameter, Absent };
  Kind kind = Kind::Absent;
  Point3 point{};          ///< Point, mm
  double parameter = 0.0;  ///< Parameter, in the file's units
};

/// The frame of a circle: centre, in-plane unit axes X and Y, and the plane-angle scale.
struct ArcFrame {
  Point3 center{};
  Point3 x{};
  Point3 y{};
  double angle_scale = 1.0;
};

/// A CARTESIAN_POINT in mm, or nothing.
std::optional<Point3> resolve_point(const StepContext& ctx, std::uint64_t id);
/// The point of a VERTEX_POINT in mm, or nothing.
std::optional<Point3> resolve_vertex(const StepContext& ctx, std::uint64_t id);
/// A DIRECTION as a unit vector, or nothing (also for a null vector).
std::optional<Point3> resolve_direction(const StepContext& ctx, std::uint64_t id);
/// The points of the Ref members that resolve, in order.
std::vector<Point3> resolve_points(const StepContext& ctx, const StepValues& values);

/// The angle of a trim (not Absent) on the frame, radians.
double trim_angle(const ArcFrame& frame, const TrimSelect& trim);

/// An arc from a CIRCLE record's parameters and two trims, or nothing.
std::optional<Arc> circle_arc(const StepContext& ctx, const StepValues& circle, const TrimSelect& t1,
                              const TrimSelect& t2, std::vector<std::string>& warnings);

/// A NURBS from a B-spline curve entity, or nothing.
std::optional<Nurbs> bspline_nurbs(const StepContext& ctx, std::uint64_t id);

/// Converts one curve entity, appending zero or more curves and the warnings it gives.
void convert_step_curve(StepContext& ctx, std::uint64_t id, std::vector<Curve>& curves,
                        std::vector<std::string>& warnings);

/// Converts one EDGE_CURVE, appending at most one curve or one warning.
void convert_edge_curve(StepContext& ctx, std::uint64_t id, std::vector<Curve>& curves,
                        std::vector<std::string>& warnings);

}  // namespace talvorn::io
