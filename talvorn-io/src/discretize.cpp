// Chord discretisation of lines, arcs (sagitta rule), NURBS (de Boor evaluation with midpoint
// bisection) and polylines.
#include "talvorn/io/discretize.hpp"

#include <cmath>
#include <numbers>

#include "talvorn/core/numeric.hpp"

namespace talvorn::io {

namespace {

double dist(const Point3& a, const Point3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3 mid(const Point3& a, const Point3& b) {
  return {(a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5, (a[2] + b[2]) * 0.5};
}

std::vector<Point3> arc_points(const Arc& arc, double tol) {
  const double r = arc.radius;
  const double step = tol < r ? 2.0 * std::acos(1.0 - tol / r) : std::numbers::pi / 2.0;
  const double sweep = arc.end - arc.start;
  const double q = std::ceil(std::abs(sweep) / step);
  std::size_t n = 1;
  if (!std::isnan(q)) {
    // A zero tolerance makes the step zero and the quotient infinite: the chord bound holds.
    n = std::max<std::size_t>(talvorn::saturating_cast<std::size_t>(std::min(q, 1e18)), 1);
    n = std::min(n, k_max_arc_chords);
  }
  const Point3& c = arc.center;
  const Point3& x = arc.x_axis;
  const Point3& nz = arc.normal;
  const Point3 y{nz[1] * x[2] - nz[2] * x[1], nz[2] * x[0] - nz[0] * x[2], nz[0] * x[1] - nz[1] * x[0]};
  std::vector<Point3> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = arc.start + (sweep * static_cast<double>(i)) / static_cast<double>(n);
    const double ct = r * std::cos(t);
    const double st = r * std::sin(t);
    out.push_back({c[0] + ct * x[0] + st * y[0], c[1] + ct * x[1] + st * y[1], c[2] + ct * x[2] + st * y[2]});
  }
  return out;
}

// Bisection with the end points handed down, so that each interval costs one evaluation; the
// points are those of three evaluations per interval, since evaluation is deterministic.
void subdivide(const Nurbs& c, std::vector<std::pair<double, Point3>>& out, unsigned depth, double a,
               Point3 pa, double b, const Point3& pb, double tol) {
  for (;;) {
    if (depth > k_max_nurbs_depth) return;
    const double m = (a + b) * 0.5;
    const Point3 pm = eval_nurbs(c, m);
    const double dev = dist(pm, mid(pa, pb));
    if (dev <= tol || std::isnan(dev)) return;
    ++depth;
    subdivide(c, out, depth, a, pa, m, pm, tol);
    out.emplace_back(m, pm);
    a = m;
    pa = pm;
  }
}

}  // namespace

bool nurbs_evaluable(const Nurbs& c) {
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  if (n == 0 || p >= n || p > k_max_nurbs_degree || c.weights.size() < n || c.knots.size() < n + p + 1) return false;
  for (std::size_t i = 0; i < n + p + 1; ++i) {
    if (!std::isfinite(c.knots[i])) return false;
  }
  return c.knots[p] <= c.knots[n];
}

Point3 eval_nurbs(const Nurbs& c, double t) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!nurbs_evaluable(c)) return {nan, nan, nan};
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  const std::vector<double>& u = c.knots;
  if (t < u[p]) t = u[p];
  if (t > u[n]) t = u[n];
  const std::size_t last = std::max(n - 1, p);
  std::size_t k = p;
  while (k < last && !(t < u[k + 1])) ++k;

  // Homogeneous de Boor points; degrees are small, so a small buffer on the stack serves.
  struct H {
    double x, y, z, w;
  };
  H local[8];
  std::vector<H> heap;
  H* d = local;
  if (p + 1 > 8) {
    heap.resize(p + 1);
    d = heap.data();
  }
  for (std::size_t j = 0; j <= p; ++j) {
    const Point3& q = c.control_points[k - p + j];
    const double w = c.weights[k - p + j];
    d[j] = {w * q[0], w * q[1], w * q[2], w};
  }
  for (std::size_t r = 1; r <= p; ++r) {
    for (std::size_t j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const double span = u[i + p + 1 - r] - u[i];
      const double alpha = std::abs(span) < 1e-14 ? 0.0 : (t - u[i]) / span;
      d[j] = {(1.0 - alpha) * d[j - 1].x + alpha * d[j].x, (1.0 - alpha) * d[j - 1].y + alpha * d[j].y,
              (1.0 - alpha) * d[j - 1].z + alpha * d[j].z, (1.0 - alpha) * d[j - 1].w + alpha * d[j].w};
    }
  }
  return {d[p].x / d[p].w, d[p].y / d[p].w, d[p].z / d[p].w};
}

void subdivide_nurbs(const Nurbs& curve, std::vector<std::pair<double, Point3>>& out, unsigned depth,
                     double a, double b, double tolerance) {
  if (!nurbs_evaluable(curve)) return;
  subdivide(curve, out, depth, a, eval_nurbs(curve, a), b, eval_nurbs(curve, b), tolerance);
}

std::vector<Point3> discretize_curve(const Curve& curve, double tolerance) {
  if (const auto* line = std::get_if<Line>(&curve)) return {line->a, line->b};
  if (const auto* arc = std::get_if<Arc>(&curve)) return arc_points(*arc, tolerance);
  if (const auto* poly = std::get_if<Polyline>(&curve)) return poly->points;
  const Nurbs& nurbs = std::get<Nurbs>(curve);
  if (!nurbs_evaluable(nurbs)) return {};
  std::vector<std::pair<double, Point3>> pairs;
  const Point3 p0 = eval_nurbs(nurbs, nurbs.t_start);
  const Point3 p1 = eval_nurbs(nurbs, nurbs.t_end);
  pairs.emplace_back(nurbs.t_start, p0);
  subdivide(nurbs, pairs, 0, nurbs.t_start, p0, nurbs.t_end, p1, tolerance);
  pairs.emplace_back(nurbs.t_end, p1);
  std::vector<Point3> out;
  out.reserve(pairs.size());
  for (const auto& [t, p] : pairs) out.push_back(p);
  return out;
}

}  // namespace talvorn::io
