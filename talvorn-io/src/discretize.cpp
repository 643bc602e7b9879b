// Chord discretisation of lines, arcs (sagitta rule), NURBS (de Boor evaluation with midpoint
// bisection) and polylines.
#include "talvorn/io/discretize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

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

// The chord count follows from the sagitta: a chord spanning angle s strays r·(1 − cos(s/2)) from
// the arc, so the largest step is 2·acos(1 − tol/r). With r = 100 and tol = 0.1 the step is about
// 0.0894 rad and a full circle takes 71 chords. The result lies between 1 and k_max_arc_chords.
std::size_t arc_chords(const Arc& arc, double tol) {
  const double r = arc.radius;
  // A tolerance of at least the radius would take acos to π/2 or beyond its domain; quarter turns
  // are used instead, so a full circle keeps 4 chords. A zero radius lands here too.
  const double step = tol < r ? 2.0 * std::acos(1.0 - tol / r) : std::numbers::pi / 2.0;
  const double q = std::ceil(std::abs(arc.end - arc.start) / step);
  // A zero sweep over a zero step, or a NaN angle, gives NaN, which must not reach the integer
  // cast.
  if (std::isnan(q)) return 1;
  // A zero tolerance makes the step zero and the quotient infinite: the chord bound holds.
  const std::size_t n = std::max<std::size_t>(talvorn::saturating_cast<std::size_t>(std::min(q, 1e18)), 1);
  return std::min(n, k_max_arc_chords);
}

std::vector<Point3> arc_points(const Arc& arc, double tol) {
  const double r = arc.radius;
  const double sweep = arc.end - arc.start;
  const std::size_t n = arc_chords(arc, tol);
  const Point3& c = arc.center;
  const Point3& x = arc.x_axis;
  const Point3& nz = arc.normal;
  // The in-plane Y axis is normal × x_axis, of unit length only if those two are perpendicular
  // unit vectors.
  const Point3 y{nz[1] * x[2] - nz[2] * x[1], nz[2] * x[0] - nz[0] * x[2], nz[0] * x[1] - nz[1] * x[0]};
  std::vector<Point3> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    // Each angle is computed from the index, so rounding does not build up along the arc. The
    // sweep keeps its sign, so an arc whose end is below its start is traced backwards.
    const double t = arc.start + (sweep * static_cast<double>(i)) / static_cast<double>(n);
    const double ct = r * std::cos(t);
    const double st = r * std::sin(t);
    out.push_back({c[0] + ct * x[0] + st * y[0], c[1] + ct * x[1] + st * y[1], c[2] + ct * x[2] + st * y[2]});
  }
  return out;
}

// Bisection with the end points handed down, so that each interval costs one evaluation; the
// points are those of three evaluations per interval, since evaluation is deterministic.
// Intervals above depth `forced` are split whatever their midpoint says. Stops adding points once
// `out` holds `limit` of them.
void subdivide(const Nurbs& c, std::vector<std::pair<double, Point3>>& out, unsigned depth, double a,
               Point3 pa, double b, const Point3& pb, double tol, unsigned forced, std::size_t limit) {
  for (;;) {
    if (depth > k_max_nurbs_depth || out.size() >= limit) return;
    const double m = (a + b) * 0.5;
    const Point3 pm = eval_nurbs(c, m);
    const double dev = dist(pm, mid(pa, pb));
    // A NaN deviation compares false with any tolerance and would otherwise split down to the
    // depth bound.
    if (depth >= forced && (dev <= tol || std::isnan(dev))) return;
    ++depth;
    subdivide(c, out, depth, a, pa, m, pm, tol, forced, limit);
    if (out.size() >= limit) return;
    out.emplace_back(m, pm);
    a = m;
    pa = pm;
  }
}

// Smallest d with 2^d ≥ n: 1 gives 0, 5 gives 3. The bound of 64 keeps the shift defined.
unsigned ceil_log2(std::size_t n) {
  unsigned d = 0;
  while (d < 64 && (std::size_t{1} << d) < n) ++d;
  return d;
}

}  // namespace

// Guards the indexing in eval_nurbs: array sizes, finite knots and a domain that is not reversed.
// Weights and control points are not examined, so an evaluable curve can still yield a non-finite
// point.
bool nurbs_evaluable(const Nurbs& c) {
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  if (n == 0 || p >= n || p > k_max_nurbs_degree || c.weights.size() < n || c.knots.size() < n + p + 1) return false;
  for (std::size_t i = 0; i < n + p + 1; ++i) {
    if (!std::isfinite(c.knots[i])) return false;
  }
  return c.knots[p] <= c.knots[n];
}

// Stricter than nurbs_evaluable: weights must also be positive and finite, points finite, and the
// whole knot vector non-decreasing, including knots beyond the required count.
bool nurbs_traceable(const Nurbs& c) {
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  if (p + 1 > n || p > k_max_nurbs_degree || c.weights.size() < n || c.knots.size() < n + p + 1) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(c.weights[i]) || !(c.weights[i] > 0.0)) return false;
    const Point3& q = c.control_points[i];
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) return false;
  }
  for (std::size_t i = 0; i < c.knots.size(); ++i) {
    if (!std::isfinite(c.knots[i])) return false;
    if (i > 0 && c.knots[i] < c.knots[i - 1]) return false;
  }
  return true;
}

Point3 eval_nurbs(const Nurbs& c, double t) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!nurbs_evaluable(c)) return {nan, nan, nan};
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  const std::vector<double>& u = c.knots;
  if (t < u[p]) t = u[p];
  if (t > u[n]) t = u[n];
  // Capping the span at n − 1 lets the end of the domain use the last span. With degree 2, 4
  // points and knots 0 0 0 1 2 2 2, t = 2 gives k = 3 and control points 1 to 3; t = 1 also gives
  // k = 3, since an inner knot belongs to the span on its right.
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
    // Runs downwards because d[j] needs the previous round's d[j − 1]; going upwards would read
    // values already overwritten.
    for (std::size_t j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const double span = u[i + p + 1 - r] - u[i];
      // Repeated knots make the span zero; alpha 0 then keeps the left point instead of dividing
      // by zero.
      const double alpha = std::abs(span) < 1e-14 ? 0.0 : (t - u[i]) / span;
      d[j] = {(1.0 - alpha) * d[j - 1].x + alpha * d[j].x, (1.0 - alpha) * d[j - 1].y + alpha * d[j].y,
              (1.0 - alpha) * d[j - 1].z + alpha * d[j].z, (1.0 - alpha) * d[j - 1].w + alpha * d[j].w};
    }
  }
  return {d[p].x / d[p].w, d[p].y / d[p].w, d[p].z / d[p].w};
}

// Neither end point is appended. A starting depth above 0 leaves fewer levels before the bound,
// and no split is forced.
void subdivide_nurbs(const Nurbs& curve, std::vector<std::pair<double, Point3>>& out, unsigned depth,
                     double a, double b, double tolerance) {
  if (!nurbs_evaluable(curve)) return;
  subdivide(curve, out, depth, a, eval_nurbs(curve, a), b, eval_nurbs(curve, b), tolerance, 0,
            std::numeric_limits<std::size_t>::max());
}

namespace {

// The parameters where the knot spans within the traced range begin and end, in tracing order.
std::vector<double> nurbs_breaks(const Nurbs& c) {
  std::vector<double> breaks;
  // This check also gives std::clamp below its precondition that the lower bound not exceed the
  // upper.
  if (!nurbs_evaluable(c)) return breaks;
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  const double lo_domain = c.knots[p];
  const double hi_domain = c.knots[n];
  const double t0 = std::clamp(c.t_start, lo_domain, hi_domain);
  const double t1 = std::clamp(c.t_end, lo_domain, hi_domain);
  const double lo = std::min(t0, t1);
  const double hi = std::max(t0, t1);
  breaks.push_back(lo);
  for (std::size_t i = p + 1; i < n; ++i) {
    const double u = c.knots[i];
    // Drops repeated knots and those outside the traced range. With inner knot 1, a trace from 1.5
    // to 0.5 collects 0.5, 1, 1.5, reversed afterwards.
    if (u > breaks.back() && u < hi) breaks.push_back(u);
  }
  if (hi > breaks.back()) breaks.push_back(hi);
  if (t0 > t1) std::reverse(breaks.begin(), breaks.end());
  return breaks;
}

}  // namespace

void nurbs_pairs(const Nurbs& c, double tolerance, std::vector<std::pair<double, Point3>>& out,
                 std::size_t limit) {
  if (!nurbs_evaluable(c)) return;
  const std::vector<double> breaks = nurbs_breaks(c);
  Point3 pa = eval_nurbs(c, c.t_start);
  out.emplace_back(c.t_start, pa);
  // An empty range, or one wholly beyond one end of the domain, still yields two entries at the
  // same point.
  if (breaks.size() < 2) {
    out.emplace_back(c.t_end, eval_nurbs(c, c.t_end));
    return;
  }
  const std::size_t spans = breaks.size() - 1;
  // The spans are the first levels of the bisection tree, so that the depth bound keeps the
  // whole curve within 2^16 chords. A curved piece is bisected at least twice (at least once
  // per span) before its midpoint may stop the bisection: a piece of a cubic whose inflection
  // lies at its middle passes the midpoint test while it bends away on either side.
  const unsigned start = ceil_log2(spans);
  // One span gives start 0 and extra 2, so at least 4 chords; five spans give start 3 and extra 1,
  // so at least 10. Degree 1 forces nothing.
  const unsigned extra = c.degree >= 2 ? std::max(1u, 2u - std::min(2u, start)) : 0u;
  const unsigned forced = start + extra;
  for (std::size_t s = 0; s < spans && out.size() < limit; ++s) {
    const double b = s + 1 == spans ? c.t_end : breaks[s + 1];
    const Point3 pb = eval_nurbs(c, b);
    subdivide(c, out, start, s == 0 ? c.t_start : breaks[s], pa, b, pb, tolerance, forced, limit);
    // Added even when subdivide stopped at the limit, so `out` can end one entry above it.
    out.emplace_back(b, pb);
    pa = pb;
  }
}

// The tolerance is not checked here, and a NURBS that cannot be evaluated gives an empty chain.
std::vector<Point3> discretize_curve(const Curve& curve, double tolerance) {
  if (const auto* line = std::get_if<Line>(&curve)) return {line->a, line->b};
  if (const auto* arc = std::get_if<Arc>(&curve)) return arc_points(*arc, tolerance);
  if (const auto* poly = std::get_if<Polyline>(&curve)) return poly->points;
  const Nurbs& nurbs = std::get<Nurbs>(curve);
  if (!nurbs_evaluable(nurbs)) return {};
  std::vector<std::pair<double, Point3>> pairs;
  nurbs_pairs(nurbs, tolerance, pairs, std::numeric_limits<std::size_t>::max());
  std::vector<Point3> out;
  out.reserve(pairs.size());
  for (const auto& [t, p] : pairs) out.push_back(p);
  return out;
}

tl::expected<DiscretisedWireframe, ImportError> discretize_wireframe(const ImportedWireframe& wireframe,
                                                                     double tolerance, std::size_t max_points) {
  DiscretisedWireframe out;
  // Written as a negation so that NaN is replaced along with zero, negative and infinite values.
  if (!(std::isfinite(tolerance) && tolerance > 0.0)) {
    out.warnings.push_back(fmt::format(
        "Tolérance de discrétisation invalide ({}) — {} mm utilisé", tolerance, k_default_chord_tolerance));
    tolerance = k_default_chord_tolerance;
  }
  const auto too_many = [&] {
    return tl::unexpected(invalid_file(fmt::format(
        "géométrie trop détaillée : plus de {} points avec une tolérance de discrétisation de {} mm "
        "(augmenter la tolérance ou simplifier le fichier)",
        max_points, tolerance)));
  };
  std::size_t used = 0;
  out.chains.reserve(std::min(wireframe.curves.size(), max_points));
  for (const Curve& curve : wireframe.curves) {
    // Cannot wrap: each branch below refuses a chain longer than `left` before `used` grows.
    const std::size_t left = max_points - used;
    std::vector<Point3> chain;
    if (const auto* arc = std::get_if<Arc>(&curve)) {
      // Counted before any point is built, so an oversized arc costs no allocation.
      if (arc_chords(*arc, tolerance) + 1 > left) return too_many();
      chain = arc_points(*arc, tolerance);
    } else if (const auto* nurbs = std::get_if<Nurbs>(&curve)) {
      if (nurbs_evaluable(*nurbs)) {
        std::vector<std::pair<double, Point3>> pairs;
        // Asking for one more than `left` tells a curve that just fits from one cut short: a cut
        // one holds at least left + 1 entries.
        nurbs_pairs(*nurbs, tolerance, pairs, left + 1);
        if (pairs.size() > left) return too_many();
        chain.reserve(pairs.size());
        for (const auto& [t, p] : pairs) chain.push_back(p);
      }
    } else {
      const std::size_t n = std::holds_alternative<Line>(curve) ? 2 : std::get<Polyline>(curve).points.size();
      if (n > left) return too_many();
      chain = discretize_curve(curve, tolerance);
    }
    used += chain.size();
    // Empty chains are dropped without a warning, so a chain's position need not match its
    // curve's.
    if (!chain.empty()) out.chains.push_back(std::move(chain));
  }
  return out;
}

}  // namespace talvorn::io
