#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "talvorn/io/discretize.hpp"

namespace talvorn::io {
namespace {

constexpr double pi = std::numbers::pi;

double dist(const Point3& a, const Point3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

Arc circle(double r, double start, double end) { return Arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, r, start, end}; }

Nurbs degree1(Point3 middle) {
  return Nurbs{1, 0.0, 1.0, {{0, 0, 0}, middle, {10, 0, 0}}, {1, 1, 1}, {0, 0, 0.5, 1, 1}};
}

TEST(Discretize, LinesAndPolylinesPassThrough) {
  EXPECT_EQ(discretize_curve(Line{{1, 2, 3}, {1, 2, 3}}, 1.0), (std::vector<Point3>{{1, 2, 3}, {1, 2, 3}}));
  const Polyline one{{{5, 5, 5}}};
  EXPECT_EQ(discretize_curve(one, 1.0), one.points);
  EXPECT_TRUE(discretize_curve(Polyline{}, 1.0).empty());
  const Polyline close{{{0, 0, 0}, {0, 0, 1e-15}, {1, 0, 0}}};
  EXPECT_EQ(discretize_curve(close, 1.0), close.points);
}

TEST(Discretize, ArcPointCounts) {
  struct Case {
    const char* what;
    Arc arc;
    double tol;
    std::size_t points;
  };
  const Case cases[] = {
      {"full circle r10 tol1: step 2acos(0.9)", circle(10, 0, 2 * pi), 1.0, 8},
      {"tolerance equal to the radius: quarter steps", circle(10, 0, pi), 10.0, 3},
      {"tolerance above the radius, full circle", circle(10, 0, 2 * pi), 50.0, 5},
      {"zero radius", circle(0, 0, 2 * pi), 1.0, 5},
      {"zero sweep", circle(10, 1, 1), 1.0, 2},
      {"negative tolerance: one chord", circle(10, 0, pi), -1.0, 2},
      {"NaN tolerance: quarter steps", circle(10, 0, 2 * pi), std::numeric_limits<double>::quiet_NaN(), 5},
      // Without a bound a zero tolerance would ask for infinitely many points.
      {"zero tolerance is bounded", circle(10, 0, 2 * pi), 0.0, k_max_arc_chords + 1},
      {"infinite radius is bounded", circle(std::numeric_limits<double>::infinity(), 0, 1), 1.0,
       k_max_arc_chords + 1},
      {"huge sweep is bounded", circle(10, 0, 1e300), 1.0, k_max_arc_chords + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(discretize_curve(c.arc, c.tol).size(), c.points);
  }
}

TEST(Discretize, ArcPointsFollowTheArc) {
  const auto pts = discretize_curve(circle(10, 0, 2 * pi), 1.0);
  ASSERT_EQ(pts.size(), 8u);
  EXPECT_NEAR(dist(pts.front(), pts.back()), 0.0, 1e-9);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    // Sagitta of each chord no more than the tolerance.
    const Point3 m{(pts[i][0] + pts[i + 1][0]) / 2, (pts[i][1] + pts[i + 1][1]) / 2, 0};
    EXPECT_LE(10.0 - std::hypot(m[0], m[1]), 1.0 + 1e-12);
  }
  // Traced from start down to end when end < start; Y is normal × x_axis.
  const Arc back{{1, 1, 1}, {0, 0, 1}, {0, 1, 0}, 2.0, pi / 2, 0.0};
  const auto b = discretize_curve(back, 5.0);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0][0], 1 - 2.0, 1e-12);  // at pi/2: center + r·(normal × x_axis) = (-1,0,0)·2
  EXPECT_NEAR(b[1][1], 1 + 2.0, 1e-12);
}

TEST(Discretize, NurbsBisection) {
  // Straight and evenly parameterised: cut at its knot only.
  const auto straight = discretize_curve(degree1({5, 0, 0}), 1.0);
  EXPECT_EQ(straight, (std::vector<Point3>{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}));
  const Nurbs one_span{1, 0, 1, {{0, 0, 0}, {10, 0, 0}}, {1, 1}, {0, 0, 1, 1}};
  EXPECT_EQ(discretize_curve(one_span, 1.0), (std::vector<Point3>{{0, 0, 0}, {10, 0, 0}}));

  const Nurbs bent = degree1({5, 3, 0});
  const auto pts = discretize_curve(bent, 1.0);
  ASSERT_GT(pts.size(), 2u);
  EXPECT_EQ(pts.front(), (Point3{0, 0, 0}));
  EXPECT_EQ(pts.back(), (Point3{10, 0, 0}));
  // 0, 0.25, 0.5, 0.75, 1: the corner at 0.5 lies 1.5 off the first chord, then halves are exact.
  EXPECT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1], (Point3{5, 3, 0}));

  // Unevenly parameterised straight curve: its middle point is not the chord's midpoint.
  const Nurbs uneven{1, 0, 1, {{0, 0, 0}, {9, 0, 0}, {10, 0, 0}}, {1, 1, 1}, {0, 0, 0.5, 1, 1}};
  EXPECT_GT(discretize_curve(uneven, 1.0).size(), 2u);

  // An S whose middle point is the chord's midpoint is still cut at its knots.
  const Nurbs s{1, 0, 1, {{0, 0, 0}, {2, 5, 0}, {8, -5, 0}, {10, 0, 0}}, {1, 1, 1, 1}, {0, 0, 1.0 / 3, 2.0 / 3, 1, 1}};
  EXPECT_EQ(discretize_curve(s, 0.1), s.control_points);
}

// Largest distance from the curve, sampled finely, to the chain of chords.
double chain_deviation(const Nurbs& c, const std::vector<Point3>& chain) {
  double worst = 0.0;
  for (int i = 0; i <= 2000; ++i) {
    const double t = c.t_start + (c.t_end - c.t_start) * i / 2000.0;
    const Point3 p = eval_nurbs(c, t);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
      const Point3& a = chain[k];
      const Point3& b = chain[k + 1];
      const Point3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
      double u = len2 > 0 ? ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / len2 : 0;
      u = std::clamp(u, 0.0, 1.0);
      best = std::min(best, dist(p, {a[0] + u * ab[0], a[1] + u * ab[1], a[2] + u * ab[2]}));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

TEST(Discretize, CurvesKeepTheirShape) {
  // Shapes whose middle point sits on the chord's midpoint, so that one midpoint test alone would
  // take each as a single straight chord: every one must stay within the tolerance.
  const double h = 301.4;  // the S-bend leaves its 1 m chord by 87 mm
  struct Case {
    const char* what;
    Nurbs curve;
  };
  const Case cases[] = {
      {"symmetric cubic S-bend, one span",
       {3, 0, 1, {{0, 0, 0}, {1000.0 / 3, h, 0}, {2000.0 / 3, -h, 0}, {1000, 0, 0}}, {1, 1, 1, 1},
        {0, 0, 0, 0, 1, 1, 1, 1}}},
      {"the same S traced backwards",
       {3, 1, 0, {{0, 0, 0}, {1000.0 / 3, h, 0}, {2000.0 / 3, -h, 0}, {1000, 0, 0}}, {1, 1, 1, 1},
        {0, 0, 0, 0, 1, 1, 1, 1}}},
      {"quadratic double bump over two spans",
       {2, 0, 2, {{0, 0, 0}, {250, 200, 0}, {500, 0, 0}, {750, -200, 0}, {1000, 0, 0}}, {1, 1, 1, 1, 1},
        {0, 0, 0, 0.5, 1.5, 2, 2, 2}}},
      {"cubic wave over four spans, out of plane",
       {3, 0, 4, {{0, 0, 0}, {100, 0, 150}, {300, 0, -150}, {500, 0, 150}, {700, 0, -150}, {900, 0, 150}, {1000, 0, 0}},
        {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pts = discretize_curve(c.curve, 1.0);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_NEAR(dist(pts.front(), eval_nurbs(c.curve, c.curve.t_start)), 0.0, 1e-9);
    EXPECT_NEAR(dist(pts.back(), eval_nurbs(c.curve, c.curve.t_end)), 0.0, 1e-9);
    EXPECT_LE(chain_deviation(c.curve, pts), 1.0);
  }
}

TEST(Discretize, NurbsBoundsAndDomain) {
  // A quarter circle as a rational curve, with a zero tolerance: the depth bound holds.
  const double w = std::sqrt(0.5);
  const Nurbs quarter{2, 0, 1, {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, w, 1}, {0, 0, 0, 1, 1, 1}};
  const auto fine = discretize_curve(quarter, 0.0);
  EXPECT_EQ(fine.size(), 65537u);
  for (const Point3& p : fine) EXPECT_NEAR(std::hypot(p[0], p[1]), 10.0, 1e-9);
  EXPECT_EQ(discretize_curve(quarter, -1.0).size(), 65537u);

  // Trims outside the domain evaluate at the domain's ends.
  Nurbs wide = quarter;
  wide.t_start = -5;
  wide.t_end = 7;
  const auto ends = discretize_curve(wide, 100.0);
  ASSERT_GE(ends.size(), 2u);
  EXPECT_NEAR(dist(ends.front(), {10, 0, 0}), 0.0, 1e-12);
  EXPECT_NEAR(dist(ends.back(), {0, 10, 0}), 0.0, 1e-12);

  // Repeated interior knot (zero span) takes alpha 0 instead of dividing.
  const Nurbs repeated{1, 0, 1, {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}, {1, 1, 1}, {0, 0, 0.5, 0.5, 1}};
  const Point3 at = eval_nurbs(repeated, 0.5);
  EXPECT_TRUE(std::isfinite(at[0]));
}

TEST(Discretize, BrokenNurbsGiveNothing) {
  const Nurbs ok = degree1({5, 3, 0});
  std::vector<Nurbs> broken(6, ok);
  broken[0].knots.resize(4);                          // too few knots
  broken[1].weights.resize(2);                        // too few weights
  broken[2].degree = 3;                               // degree beyond the control points
  broken[3].knots = {0, 1, 0.5, 0.2, 0.1};              // U[p] > U[n]
  broken[4].knots[2] = std::numeric_limits<double>::quiet_NaN();
  broken[5].control_points.clear();
  for (std::size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(discretize_curve(broken[i], 1.0).empty());
    EXPECT_TRUE(std::isnan(eval_nurbs(broken[i], 0.5)[0]));
    std::vector<std::pair<double, Point3>> out;
    subdivide_nurbs(broken[i], out, 0, 0, 1, 1.0);
    EXPECT_TRUE(out.empty());
  }
}

TEST(Discretize, WireframeToleranceMustBeAPositiveLength) {
  ImportedWireframe w;
  w.curves = {circle(10, 0, 2 * pi), Line{{0, 0, 0}, {1, 0, 0}}};
  struct Case {
    double tolerance;
    std::string warning;
  };
  const Case cases[] = {
      {1.0, ""},
      {0.0, "Tolérance de discrétisation invalide (0) — 1 mm utilisé"},
      {-2.0, "Tolérance de discrétisation invalide (-2) — 1 mm utilisé"},
      {std::numeric_limits<double>::quiet_NaN(), "Tolérance de discrétisation invalide (nan) — 1 mm utilisé"},
      {std::numeric_limits<double>::infinity(), "Tolérance de discrétisation invalide (inf) — 1 mm utilisé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    const auto r = discretize_wireframe(w, c.tolerance);
    ASSERT_TRUE(r);
    const DiscretisedWireframe& d = *r;
    EXPECT_EQ(d.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    ASSERT_EQ(d.chains.size(), 2u);
    EXPECT_EQ(d.chains[0].size(), 8u);  // the circle as at 1 mm: neither 65,537 points nor 2
    EXPECT_EQ(d.chains[1].size(), 2u);
  }
}

TEST(Discretize, WholeImportHasAPointBudget) {
  const std::string refused =
      "Fichier invalide : géométrie trop détaillée : plus de 1000 points avec une tolérance de "
      "discrétisation de 1 mm (augmenter la tolérance ou simplifier le fichier)";
  const Nurbs fine{2, 0, 1, {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, std::sqrt(0.5), 1}, {0, 0, 0, 1, 1, 1}};
  Polyline long_chain;
  long_chain.points.assign(600, Point3{1, 2, 3});
  struct Case {
    const char* what;
    std::vector<Curve> curves;
    double tolerance;
    bool ok;
  };
  const Case cases[] = {
      {"a circle of 1e9 mm asks for 65,537 points", {circle(1e9, 0, 2 * pi)}, 1.0, false},
      {"small circles within the budget", std::vector<Curve>(100, circle(10, 0, 2 * pi)), 1.0, true},
      {"many small circles beyond it", std::vector<Curve>(130, circle(10, 0, 2 * pi)), 1.0, false},
      {"a NURBS cut finer than the budget", {fine}, 1e-9, false},
      {"polylines beyond it", {long_chain, long_chain}, 1.0, false},
      {"lines up to exactly the budget", std::vector<Curve>(500, Line{{0, 0, 0}, {1, 0, 0}}), 1.0, true},
      {"one line more", std::vector<Curve>(501, Line{{0, 0, 0}, {1, 0, 0}}), 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportedWireframe w;
    w.curves = c.curves;
    const auto r = discretize_wireframe(w, c.tolerance, 1000);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      if (c.tolerance > 0.5) {
        EXPECT_EQ(import_error_text(r.error()), refused);
      }
      continue;
    }
    std::size_t points = 0;
    for (const auto& chain : r->chains) points += chain.size();
    EXPECT_LE(points, 1000u);
  }
  // The hostile file's case at the default budget: 20,000 circles of 1e9 mm are refused at once.
  ImportedWireframe hostile;
  hostile.curves.assign(20000, circle(1e9, 0, 2 * pi));
  EXPECT_FALSE(discretize_wireframe(hostile, 1.0));
}

}  // namespace
}  // namespace talvorn::io
