/*
 * Checks how STEP curve entities, written as short text snippets, turn into arcs, lines, NURBS and
 * polylines, and which French warnings come with them. The tests join a base string of shared
 * entities with a snippet per case, parse the text as a DATA section and convert the entity with a
 * chosen id. Trimmed and free curves go through one entry point, edges bounded by vertices through
 * another. The last test also calls the resolvers for points, vertices and directions directly on
 * a parsed table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "talvorn/io/discretize.hpp"
#include "talvorn/io/step_curves.hpp"

namespace talvorn::io {
namespace {

constexpr double pi = std::numbers::pi;

// A parse failure is recorded with EXPECT rather than ASSERT, since a fatal assertion cannot be
// used in a function that returns a value. The test then goes on with an empty table, so the
// checks that follow may fail as well; the parser's detail text is the message to read first.
StepTable table_of(const std::string& data) {
  auto t = parse_step_data("DATA;\n" + data + "\nENDSEC;");
  EXPECT_TRUE(t) << (t ? "" : t.error().detail);
  return t ? std::move(*t) : StepTable{};
}

// Curves and messages are kept together because a conversion may give either, both or neither: a
// circle without a centre leaves both vectors empty, while a trimmed circle with one usable trim
// fills both.
struct Converted {
  std::vector<Curve> curves;
  std::vector<std::string> warnings;
};

// The two factors apply to different things: length multiplies coordinates, angle multiplies
// parameter values that trim a circle. Knot values and spline parameters follow neither.
Converted convert(const std::string& data, std::uint64_t id, double length = 1.0, double angle = 1.0) {
  const StepTable t = table_of(data);
  StepContext ctx{t, length, angle};
  Converted out;
  convert_step_curve(ctx, id, out.curves, out.warnings);
  return out;
}

// Edges need this separate entry: given an EDGE_CURVE, convert_step_curve returns no curve and no
// message, which a quiet case further down relies on. Both factors stay at 1, so expected
// coordinates equal those in the text.
Converted convert_edge(const std::string& data, std::uint64_t id) {
  const StepTable t = table_of(data);
  StepContext ctx{t, 1.0, 1.0};
  Converted out;
  convert_edge_curve(ctx, id, out.curves, out.warnings);
  return out;
}

// The index is streamed so that a failure tells which coordinate is off.
void expect_near(const Point3& p, const Point3& q) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], q[i], 1e-12) << i;
}

// Entity #4, the placement, is absent on purpose: each case appends its own, which also shows that
// a reference may precede its definition. With the default frame, #10 minus the centre is
// (0,10,0), so vertex #12 lies at 90°, and #11 minus the centre is (10,0,0), so #13 lies at 0°.
const std::string k_circle_at =
    "#1=CARTESIAN_POINT('',(1.,2.,3.));#5=CIRCLE('',#4,10.);"
    "#10=CARTESIAN_POINT('',(1.,12.,3.));#11=CARTESIAN_POINT('',(11.,2.,3.));"
    "#12=VERTEX_POINT('',#10);#13=VERTEX_POINT('',#11);";

TEST(StepCurves, CircleFrames) {
  struct Case {
    const char* placement;
    Point3 normal;
    Point3 x_axis;
  };
  // Without a reference direction, the expected x axis is (1,0,0) made perpendicular to the
  // normal. For normal (0.6,0.8,0): (1,0,0) - 0.6*(0.6,0.8,0) = (0.64,-0.48,0), which normalises
  // to (0.8,-0.6,0). When the normal is itself (1,0,0) nothing would remain, and (0,1,0) is
  // expected instead.
  const Case cases[] = {
      {"#4=AXIS2_PLACEMENT_3D('',#1,$,$);", {0, 0, 1}, {1, 0, 0}},
      {"#4=AXIS2_PLACEMENT_3D('',#1,#2,$);#2=DIRECTION('',(1.,0.,0.));", {1, 0, 0}, {0, 1, 0}},
      {"#4=AXIS2_PLACEMENT_3D('',#1,#2,$);#2=DIRECTION('',(0.6,0.8,0.));", {0.6, 0.8, 0}, {0.8, -0.6, 0}},
      // Unnormalised directions, and a reference direction that is no DIRECTION.
      {"#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);#2=DIRECTION('',(0.,0.,5.));#3=DIRECTION('',(0.,2.));",
       {0, 0, 1}, {0, 1, 0}},
      // A reference direction along the axis: the frame a missing reference gives.
      {"#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);#2=DIRECTION('',(0.,0.,1.));#3=DIRECTION('',(0.,0.,-3.));",
       {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    const Converted r = convert(k_circle_at + c.placement, 5);
    ASSERT_EQ(r.curves.size(), 1u);
    const Arc& a = std::get<Arc>(r.curves[0]);
    expect_near(a.center, {1, 2, 3});
    expect_near(a.normal, c.normal);
    expect_near(a.x_axis, c.x_axis);
    EXPECT_EQ(a.radius, 10.0);
    EXPECT_EQ(a.start, 0.0);
    EXPECT_EQ(a.end, 2 * pi);
    EXPECT_TRUE(r.warnings.empty());
  }
  // Missing placement, centre or radius: nothing and no message.
  for (const char* bad : {"#4=AXIS2_PLACEMENT_3D('',#9,$,$);", "#4=AXIS1_PLACEMENT('',#1,$);",
                          "#4=AXIS2_PLACEMENT_3D('',#1,$,$);#6=CIRCLE('',#4);"}) {
    SCOPED_TRACE(bad);
    // The snippet with #6 supplies a valid #4, so circle #5 would convert there; the circle
    // lacking a radius is #6 and must be the one asked for. The other two snippets break the
    // placement that #5 uses.
    const Converted r = convert(k_circle_at + bad, std::string(bad).find("#6") != std::string::npos ? 6 : 5);
    EXPECT_TRUE(r.curves.empty());
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(StepCurves, EdgesOnCircles) {
  const std::string placed = k_circle_at + "#4=AXIS2_PLACEMENT_3D('',#1,$,$);";
  struct Case {
    const char* edge;
    double start;
    double end;
  };
  // The end is expected above the start, so an end at 0° appears as 2*pi when the arc begins at
  // pi/2. Equal vertices, or one that does not resolve such as #99, give the full circle without a
  // warning.
  const Case cases[] = {
      // From 90° to 0° in the positive sense: three quarters, not the quarter between.
      {"#20=EDGE_CURVE('',#12,#13,#5,.T.);", pi / 2, 2 * pi},
      // Against the circle's sense the same vertices bound the quarter.
      {"#20=EDGE_CURVE('',#12,#13,#5,.F.);", 0, pi / 2},
      // Only an exact .F. flips; anything else keeps the positive rule.
      {"#20=EDGE_CURVE('',#12,#13,#5,$);", pi / 2, 2 * pi},
      {"#20=EDGE_CURVE('',#12,#12,#5,.T.);", 0, 2 * pi},
      {"#20=EDGE_CURVE('',#12,#12,#5,.F.);", 0, 2 * pi},
      {"#20=EDGE_CURVE('',#12,#99,#5,.T.);", 0, 2 * pi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    const Converted r = convert_edge(placed + c.edge, 20);
    ASSERT_EQ(r.curves.size(), 1u);
    const Arc& a = std::get<Arc>(r.curves[0]);
    EXPECT_NEAR(a.start, c.start, 1e-12);
    EXPECT_NEAR(a.end, c.end, 1e-12);
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(StepCurves, TrimmedCircles) {
  const std::string placed = k_circle_at + "#4=AXIS2_PLACEMENT_3D('',#1,$,$);";
  struct Case {
    const char* trimmed;
    double angle_scale;
    double start;
    double end;
    bool one_trim_warning;
  };
  const double deg = pi / 180;
  // Parameters are multiplied by angle_scale: 90 * pi/180 gives pi/2. With .F. the bounds swap, so
  // 0 and pi/2 become pi/2 and 0, the latter raised to 2*pi. Angles taken from points need no
  // factor. An empty list and $ both count as a missing trim.
  const Case cases[] = {
      {"#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.T.,.PARAMETER.);", deg, 0,
       pi / 2, false},
      {"#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);", deg,
       pi / 2, 2 * pi, false},
      // The point wins over the parameter in the same trim.
      {"#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.),#10),(#11),.T.,.CARTESIAN.);", 1, pi / 2, 2 * pi, false},
      // The last reference decides, even when it does not resolve: then the parameter counts.
      {"#20=TRIMMED_CURVE('',#5,(#10,#99,PARAMETER_VALUE(1.)),(PARAMETER_VALUE(2.)),.T.,.U.);", 1, 1, 2,
       false},
      {"#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(1.)),(),.T.,.PARAMETER.);", 1, 0, 2 * pi, true},
      {"#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(1.)),$,.F.,.PARAMETER.);", 1, 0, 2 * pi, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trimmed);
    const Converted r = convert(placed + c.trimmed, 20, 1.0, c.angle_scale);
    ASSERT_EQ(r.curves.size(), 1u);
    const Arc& a = std::get<Arc>(r.curves[0]);
    EXPECT_NEAR(a.start, c.start, 1e-12);
    EXPECT_NEAR(a.end, c.end, 1e-12);
    EXPECT_EQ(r.warnings.size(), c.one_trim_warning ? 1u : 0u);
    if (c.one_trim_warning) {
      EXPECT_EQ(r.warnings[0], "arc avec un seul trimming — cercle complet supposé");
    }
  }
}

TEST(StepCurves, TrimmedLinesAndOtherBases) {
  // The vector has magnitude 2, so one unit of line parameter covers two length units. Entity #8
  // is never defined; the ellipse is there for its type name, which the warning quotes.
  const std::string line =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(1.,0.,0.));#3=VECTOR('',#2,2.);"
      "#4=LINE('',#1,#3);#6=CARTESIAN_POINT('',(0.,5.,0.));#7=ELLIPSE('',#8,2.,1.);"
      "#9=(BOUNDED_CURVE()CURVE());";
  {
    const Converted r =
        convert(line + "#20=TRIMMED_CURVE('',#4,(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(3.)),.T.,.U.);", 20, 10.0);
    ASSERT_EQ(r.curves.size(), 1u);
    // Parameter 1 gives 1 * 2 * 10 = 20 and parameter 3 gives 3 * 2 * 10 = 60: vector magnitude
    // and length factor both apply.
    EXPECT_EQ(std::get<Line>(r.curves[0]), (Line{{20, 0, 0}, {60, 0, 0}}));
  }
  {
    const Converted r = convert(line + "#20=TRIMMED_CURVE('',#4,(#6),(PARAMETER_VALUE(1.)),.T.,.U.);", 20);
    ASSERT_EQ(r.curves.size(), 1u);
    // Point #6 does not lie on the line, yet it becomes the start unchanged: a trimming point is
    // used as given and not projected.
    EXPECT_EQ(std::get<Line>(r.curves[0]), (Line{{0, 5, 0}, {2, 0, 0}}));
  }
  struct Case {
    const char* curve;
    const char* warning;
  };
  const Case cases[] = {
      {"#20=TRIMMED_CURVE('',#4,(PARAMETER_VALUE(1.)),(),.T.,.U.);", "#20 TRIMMED_CURVE(LINE) : bornes indéterminées"},
      {"#20=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(2.)),.T.,.U.);",
       "#20 TRIMMED_CURVE sur base non gérée (ELLIPSE)"},
      {"#20=TRIMMED_CURVE('',#9,(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(2.)),.T.,.U.);",
       "#20 TRIMMED_CURVE sur base non gérée (complexe)"},
      {"#20=LINE('',#1,#3);", "#20 LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve);
    const Converted r = convert(line + c.curve, 20);
    EXPECT_TRUE(r.curves.empty());
    // Comparing the whole vector also proves that no second message was added.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{c.warning}));
  }
  // Shortcomings without a message.
  for (const char* quiet : {"#20=TRIMMED_CURVE('',#99,(),(),.T.,.U.);", "#20=ELLIPSE('',#8,2.,1.);",
                            "#20=EDGE_CURVE('',#1,#1,#4,.T.);"}) {
    // In turn: a base that does not resolve, an ellipse converted on its own, and an edge handed
    // to the entry point for curves.
    SCOPED_TRACE(quiet);
    const Converted r = convert(line + quiet, 20);
    EXPECT_TRUE(r.curves.empty());
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(StepCurves, BsplinesAndPolylines) {
  const std::string pts =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,1.,0.));#3=CARTESIAN_POINT('',(2.,0.));";
  {
    const Converted r =
        convert(pts + "#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#3),.U.,.F.,.F.,(3,3),(0.,2.),.U.);", 20, 2.0);
    ASSERT_EQ(r.curves.size(), 1u);
    const Nurbs& n = std::get<Nurbs>(r.curves[0]);
    // Multiplicities (3,3) on values (0,2) expand to six knots, which fits three control points of
    // degree 2 (3 + 2 + 1). The length factor of 2 leaves knots and range alone and doubles the
    // control points.
    EXPECT_EQ(n.knots, (std::vector<double>{0, 0, 0, 2, 2, 2}));
    EXPECT_EQ(n.t_start, 0.0);
    EXPECT_EQ(n.t_end, 2.0);
    EXPECT_EQ(n.control_points[2], (Point3{4, 0, 0}));  // scaled, z defaulting to 0
  }
  {
    // Trimmed by parameters; reversed parameters keep the curve's own range.
    const std::string b = pts + "#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#3),.U.,.F.,.F.,(3,3),(0.,2.),.U.);";
    // Trim 1 holds both a parameter and point #1, the curve's start at parameter 0. The expected
    // 0.5 shows that on splines the parameter wins, the reverse of the rule for circles.
    const Converted r = convert(b + "#21=TRIMMED_CURVE('',#20,(PARAMETER_VALUE(0.5),#1),(PARAMETER_VALUE(1.5)),.T.,.U.);", 21);
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(std::get<Nurbs>(r.curves[0]).t_start, 0.5);
    EXPECT_EQ(std::get<Nurbs>(r.curves[0]).t_end, 1.5);
    // The piece between the trims, from trim 1 to trim 2, whatever the sense flag and the order.
    struct Trim {
      const char* trims;
      double t_start;
      double t_end;
    };
    // A t_start above t_end is a valid result and means the piece is traced backwards, so callers
    // must not sort the two. Equal parameters enclose nothing, and the full range 0 to 2 is kept.
    const Trim trims[] = {
        {"(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(0.5)),.F.", 1.5, 0.5},
        {"(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(0.5)),.T.", 1.5, 0.5},
        {"(PARAMETER_VALUE(0.5)),(PARAMETER_VALUE(1.5)),.F.", 0.5, 1.5},
        {"(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(1.)),.T.", 0.0, 2.0},
    };
    for (const Trim& t : trims) {
      SCOPED_TRACE(t.trims);
      const Converted rev = convert(b + "#21=TRIMMED_CURVE('',#20," + t.trims + ",.PARAMETER.);", 21);
      ASSERT_EQ(rev.curves.size(), 1u);
      EXPECT_EQ(std::get<Nurbs>(rev.curves[0]).t_start, t.t_start);
      EXPECT_EQ(std::get<Nurbs>(rev.curves[0]).t_end, t.t_end);
    }
    // Traced from trim 1: the chain starts at the curve point of parameter 1.5.
    const Converted back = convert(b + "#21=TRIMMED_CURVE('',#20,(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(0.5)),.F.,.U.);", 21);
    const Nurbs& piece = std::get<Nurbs>(back.curves[0]);
    const auto chain = discretize_curve(piece, 0.01);
    expect_near(chain.front(), eval_nurbs(piece, 1.5));
    expect_near(chain.back(), eval_nurbs(piece, 0.5));

    // Trims given by points alone: the parameters of the nearest curve points.
    {
      const Nurbs whole = std::get<Nurbs>(convert(b, 20).curves.at(0));
      // On this curve x equals the parameter, so 0.4 evaluates to (0.4,0.32,0) and 1.7 to
      // (1.7,0.255,0). Each point therefore belongs to exactly one parameter, and the search has a
      // single right answer.
      const Point3 q1 = eval_nurbs(whole, 0.4);
      const Point3 q2 = eval_nurbs(whole, 1.7);
      // Seventeen significant digits let a double survive the trip through text, so the parsed
      // points are the evaluated ones.
      const std::string point_trims = fmt::format("#30=CARTESIAN_POINT('',({:.17g},{:.17g},{:.17g}));"
                                            "#31=CARTESIAN_POINT('',({:.17g},{:.17g},{:.17g}));",
                                            q1[0], q1[1], q1[2], q2[0], q2[1], q2[2]);
      for (const char* sense : {".T.", ".F."}) {
        SCOPED_TRACE(sense);
        // The points are swapped together with the flag, so trim 1 is at 0.4 for .T. and at 1.7
        // for .F., and the trace must start there.
        const bool along = std::string(sense) == ".T.";
        const Converted by_points = convert(
            b + point_trims + "#21=TRIMMED_CURVE('',#20,(" + (along ? "#30" : "#31") + "),(" + (along ? "#31" : "#30") +
                "),"  + sense + ",.CARTESIAN.);",
            21);
        ASSERT_EQ(by_points.curves.size(), 1u);
        const Nurbs& traced = std::get<Nurbs>(by_points.curves[0]);
        EXPECT_NEAR(traced.t_start, along ? 0.4 : 1.7, 1e-9);
        EXPECT_NEAR(traced.t_end, along ? 1.7 : 0.4, 1e-9);
      }
    }

    // An edge against the curve's sense runs from the curve's end to its start.
    const Converted edge = convert_edge(b + "#21=EDGE_CURVE('',$,$,#20,.F.);", 21);
    ASSERT_EQ(edge.curves.size(), 1u);
    EXPECT_EQ(std::get<Nurbs>(edge.curves[0]).t_start, 2.0);
    EXPECT_EQ(std::get<Nurbs>(edge.curves[0]).t_end, 0.0);
  }
  // This form carries degree and points but no knots, and no curve is expected from it.
  const Converted simple = convert(pts + "#20=B_SPLINE_CURVE('',2,(#1,#2,#3),.U.,.F.,.F.);", 20);
  EXPECT_TRUE(simple.curves.empty());
  // In a complex instance the data is spread over its parts: degree and points in one,
  // multiplicities and knots in another, weights in a third. These parts have no leading name, so
  // their arguments sit one position earlier than in the simple form.
  const Converted rational = convert(pts +
                                         "#20=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.)"
                                         "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()"
                                         "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.707,1.))"
                                         "REPRESENTATION_ITEM(''));",
                                     20);
  ASSERT_EQ(rational.curves.size(), 1u);
  EXPECT_EQ(std::get<Nurbs>(rational.curves[0]).weights, (std::vector<double>{1, 0.707, 1}));

  // Just one of the two points resolves, too few for a polyline.
  EXPECT_TRUE(convert(pts + "#20=POLYLINE('',(#1,#99));", 20).curves.empty());
  const Converted poly = convert(pts + "#20=POLYLINE('',(#1,#2,#3));", 20);
  ASSERT_EQ(poly.curves.size(), 1u);
  EXPECT_EQ(std::get<Polyline>(poly.curves[0]).points.size(), 3u);
}

TEST(StepCurves, ResolversAndEdgesOnLines) {
  // The entities cover odd input: a fourth coordinate is ignored, missing ones count as 0 unless
  // the list is empty, and a typed measure is unwrapped. A zero direction cannot be normalised and
  // gives no result.
  const std::string base =
      "#1=CARTESIAN_POINT('',(1.,2.,3.,4.));#2=CARTESIAN_POINT('',());#3=DIRECTION('',(0.,0.,0.));"
      "#4=VERTEX_POINT('',#1);#5=DIRECTION('',(3.,4.));#6=CARTESIAN_POINT('',(LENGTH_MEASURE(7.)));";
  const StepTable t = table_of(base);
  const StepContext ctx{t, 2.0, 1.0};
  EXPECT_EQ(resolve_point(ctx, 1), (Point3{2, 4, 6}));
  EXPECT_FALSE(resolve_point(ctx, 2));
  EXPECT_EQ(resolve_point(ctx, 6), (Point3{14, 0, 0}));
  // A vertex is not accepted as a point; resolve_vertex is what follows it to its CARTESIAN_POINT.
  EXPECT_FALSE(resolve_point(ctx, 4));
  EXPECT_EQ(resolve_vertex(ctx, 4), (Point3{2, 4, 6}));
  EXPECT_FALSE(resolve_direction(ctx, 3));
  expect_near(*resolve_direction(ctx, 5), {0.6, 0.8, 0});
  // The parameter is multiplied by the frame's last value: 0.5 * 2.0 = 1.0.
  EXPECT_EQ(trim_angle(ArcFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.0}, TrimSelect{TrimSelect::Kind::Parameter, {}, 0.5}), 1.0);

  // The line's vector #8 is left undefined, since the two vertices alone bound an edge on a line.
  const std::string lines = base + "#7=LINE('',#1,#8);#9=VERTEX_POINT('',#6);";
  const Converted ok = convert_edge(lines + "#20=EDGE_CURVE('',#4,#9,#7,.F.);", 20);
  ASSERT_EQ(ok.curves.size(), 1u);
  // The .F. flag does not swap the ends here: the result still runs from the first vertex to the
  // second.
  EXPECT_EQ(std::get<Line>(ok.curves[0]), (Line{{1, 2, 3}, {7, 0, 0}}));
  // Entity #2 is a point, not a vertex, so the second end is missing and the edge is reported.
  const Converted no_vertex = convert_edge(lines + "#20=EDGE_CURVE('',#4,#2,#7,.T.);", 20);
  EXPECT_EQ(no_vertex.warnings, (std::vector<std::string>{"#20 EDGE_CURVE(LINE) sans sommets"}));
  const Converted complex = convert_edge(lines + "#10=(CURVE()SURFACE_CURVE());#20=EDGE_CURVE('',#4,#9,#10,.T.);", 20);
  EXPECT_EQ(complex.warnings, (std::vector<std::string>{"#20 EDGE_CURVE sur base non gérée (complexe)"}));
  // A curve reference that leads nowhere stays silent, unlike one that resolves to an unsupported
  // type.
  EXPECT_TRUE(convert_edge(lines + "#20=EDGE_CURVE('',#4,#9,#77,.T.);", 20).warnings.empty());
}

}  // namespace
}  // namespace talvorn::io
