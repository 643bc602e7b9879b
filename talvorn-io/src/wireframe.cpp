// Checks on imported curve records shared by the readers.
#include <algorithm>
#include <cmath>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

namespace {

// Answers whether every floating-point number in a curve record is finite, testing whichever
// alternative the variant holds; one NaN or infinity makes the whole curve fail. An empty point,
// weight or knot list passes, because all_of is true on an empty range, and neither list lengths
// nor the NURBS degree are looked at.
bool finite(const Point3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool all_finite(const std::vector<Point3>& points) { return std::all_of(points.begin(), points.end(), finite); }

bool all_finite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

bool curve_is_finite(const Curve& curve) {
  if (const auto* line = std::get_if<Line>(&curve)) return finite(line->a) && finite(line->b);
  if (const auto* arc = std::get_if<Arc>(&curve)) {
    return finite(arc->center) && finite(arc->normal) && finite(arc->x_axis) &&
           std::isfinite(arc->radius) && std::isfinite(arc->start) && std::isfinite(arc->end);
  }
  if (const auto* poly = std::get_if<Polyline>(&curve)) return all_finite(poly->points);
  // The other three kinds have returned by now; std::get would throw std::bad_variant_access on a
  // further alternative.
  const Nurbs& n = std::get<Nurbs>(curve);
  return std::isfinite(n.t_start) && std::isfinite(n.t_end) && all_finite(n.control_points) &&
         all_finite(n.weights) && all_finite(n.knots);
}

}  // namespace talvorn::io
