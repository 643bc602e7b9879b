// Imported curves to chains of points, within a chord tolerance, for merging into the model's
// straight segments.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// Most chords one arc is cut into, whatever its tolerance (a zero tolerance would need
/// infinitely many); the same bound as the 2^16 chords of a NURBS curve.
inline constexpr std::size_t k_max_arc_chords = 65536;

/// Deepest bisection of a NURBS interval: at most 2^16 chords per curve.
inline constexpr unsigned k_max_nurbs_depth = 15;

/// Highest NURBS degree evaluated. Evaluation costs the square of the degree at each of up to
/// 2^16 + 1 points; CAD curves stay far below this.
inline constexpr unsigned k_max_nurbs_degree = 32;

/// Chord tolerance used when the one given is not a positive finite length, mm (the model's
/// default `arc_sagitta`).
inline constexpr double k_default_chord_tolerance = 1.0;

/// The chains of points of every curve of an import, in list order.
struct DiscretisedWireframe {
  /// One chain per curve that gives any point; consecutive points become segments.
  std::vector<std::vector<Point3>> chains;
  /// French notes about the discretisation itself (a tolerance replaced by the default).
  std::vector<std::string> warnings;
};

/// Most points (and so, fewer, segments) a whole import may give: a small file of huge circles
/// or fine curves could otherwise ask for billions before any node exists.
inline constexpr std::size_t k_max_import_points = 1'000'000;

/// Cuts every curve of `wireframe` with the chord tolerance (mm). A tolerance that is zero,
/// negative or not a number would ask for the most points on every curve or collapse circles to
/// one chord: the default is used instead, with a warning. An import that needs more than
/// `max_points` points in all is refused (`Invalid`) before they are made: arcs are counted
/// before they are cut and a NURBS stops as soon as the budget is spent.
tl::expected<DiscretisedWireframe, ImportError> discretize_wireframe(
    const ImportedWireframe& wireframe, double tolerance, std::size_t max_points = k_max_import_points);

/// The points of a curve in its own direction, with chords whose sagitta (arcs) or midpoint
/// deviation (NURBS, after a cut at every knot) is about `tolerance` mm. A NURBS that cannot be evaluated (too few knots,
/// weights or control points for its degree, a degree above `k_max_nurbs_degree`, knots not
/// finite, a decreasing domain) gives no point.
std::vector<Point3> discretize_curve(const Curve& curve, double tolerance);

/// The point of the curve at parameter t, clamped into the knot domain. A curve that cannot be
/// evaluated gives NaN coordinates.
Point3 eval_nurbs(const Nurbs& curve, double t);

/// Appends to `out` the interior (parameter, point) pairs of (a, b) in parameter order, bisecting
/// while the curve point at the middle parameter lies farther than `tolerance` from the chord's
/// midpoint, up to depth `k_max_nurbs_depth`.
void subdivide_nurbs(const Nurbs& curve, std::vector<std::pair<double, Point3>>& out, unsigned depth,
                     double a, double b, double tolerance);

/// Appends the (parameter, point) pairs of a whole NURBS curve from `t_start` to `t_end` (either
/// way round): the curve is cut at its knots, every curved span is bisected at least once (a
/// single-span curve twice), then each piece is bisected while its midpoint lies farther than
/// `tolerance` from its chord's midpoint, with at most 2^16 chords (or one per span beyond that).
/// Stops once `out` holds `limit` pairs.
void nurbs_pairs(const Nurbs& curve, double tolerance, std::vector<std::pair<double, Point3>>& out,
                 std::size_t limit);

/// Whether `eval_nurbs` can evaluate the curve.
bool nurbs_evaluable(const Nurbs& curve);

/// Whether the curve can be traced as a CAD curve: more control points than its degree, a degree
/// up to `k_max_nurbs_degree`, enough knots, all knots finite and non-decreasing, one finite
/// positive weight per control point and finite control points.
bool nurbs_traceable(const Nurbs& curve);

}  // namespace talvorn::io
