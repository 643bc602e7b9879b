/*
 * Runs the STEP reader on small inputs and checks the curves, points, warnings and counters it
 * returns. Fixture files go through import_file with their name and bytes, while inline DATA
 * snippets are wrapped by read_ok and go straight to read_step. Both paths give an
 * ImportedWireframe, or an empty one after a recorded failure. Many assertions index the curves by
 * position, so the order in which the reader emits them is itself under test. Warning lists are
 * mostly compared whole, so one extra, missing or reordered message fails a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "talvorn/io/discretize.hpp"
#include "talvorn/io/step.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {
namespace {

constexpr double pi = std::numbers::pi;

// Returns the raw result, errors included, so that tests expecting a failure can inspect it. Tests
// that need a successful import go through fixture_ok.
tl::expected<ImportedWireframe, ImportError> import_fixture(const std::string& name) {
  // Binary mode keeps the bytes as stored, with no newline translation on platforms that do it.
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/" + name, std::ios::binary);
  // A fixture that cannot be opened is recorded as a failure but does not stop here: the byte
  // vector is then empty and the import runs on it.
  EXPECT_TRUE(in) << name;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return import_file(name, bytes);
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failure the caller gets an empty wireframe, so it must check the size with ASSERT before it
// indexes a curve.
ImportedWireframe fixture_ok(const std::string& name) {
  auto r = import_fixture(name);
  // The conditional matters: error() may only be read when the result holds no value.
  EXPECT_TRUE(r) << (r ? "" : import_error_text(r.error()));
  return r ? std::move(*r) : ImportedWireframe{};
}

// Wraps DATA instances into a minimal file.
ImportedWireframe read_ok(const std::string& data) {
  // The prefix takes four lines, so the first line of data is the fifth line of the text that is
  // parsed.
  auto r = read_step("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + data + "\nENDSEC;\n");
  EXPECT_TRUE(r) << (r ? "" : r.error().detail);
  return r ? std::move(*r) : ImportedWireframe{};
}

// Takes id #1, so snippets that start with it number their own instances from #2. Millimetres have
// scale 1: coordinates come out as written, and the missing-unit warning stays out of the expected
// lists.
const std::string k_mm = "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
// Expected when no usable length unit is found; lengths then keep scale 1.
const std::string k_unit_warning = "Unité de longueur non détectée — mm supposés";
// Expected when faces, surfaces or solids are present and no curve could be imported. The text
// must match the reader's to the character.
const std::string k_note =
    "Aucune courbe filaire : le fichier ne contient que des faces, des surfaces ou des solides, "
    "qui ne sont pas importés. Exporter l'esquisse ou les courbes du châssis.";

// The tolerance is absolute and applies to each coordinate separately, not to the distance between
// the points.
void expect_point(const Point3& p, const Point3& q, double tol = 1e-9) {
  EXPECT_NEAR(p[0], q[0], tol);
  EXPECT_NEAR(p[1], q[1], tol);
  EXPECT_NEAR(p[2], q[2], tol);
}

// Angles are in radians, and the expected end is larger than the start, so a full circle is 0 to
// 2π. The normal and x axis that the angles are measured from are not compared here. The ASSERT
// leaves only this helper; the calling test goes on.
void expect_arc(const Curve& c, const Point3& center, double radius, double start, double end) {
  ASSERT_TRUE(std::holds_alternative<Arc>(c));
  const Arc& a = std::get<Arc>(c);
  expect_point(a.center, center);
  EXPECT_NEAR(a.radius, radius, 1e-9);
  EXPECT_NEAR(a.start, start, 1e-9);
  EXPECT_NEAR(a.end, end, 1e-9);
}

TEST(StepReader, GeometricSetOfEveryCurveKind) {
  const ImportedWireframe w = fixture_ok("wire_mm.stp");
  ASSERT_EQ(w.curves.size(), 9u);
  // Trimmed line by parameters along a vector of magnitude 2.
  ASSERT_TRUE(std::holds_alternative<Line>(w.curves[0]));
  expect_point(std::get<Line>(w.curves[0]).a, {2, 0, 0});
  expect_point(std::get<Line>(w.curves[0]).b, {6, 0, 0});
  ASSERT_TRUE(std::holds_alternative<Polyline>(w.curves[1]));
  EXPECT_EQ(std::get<Polyline>(w.curves[1]).points.size(), 3u);
  expect_point(std::get<Polyline>(w.curves[1]).points[2], {50, 150, 10});
  expect_arc(w.curves[2], {1, 2, 3}, 10, 0, 2 * pi);
  expect_point(std::get<Arc>(w.curves[2]).normal, {0, 0, 1});
  expect_point(std::get<Arc>(w.curves[2]).x_axis, {1, 0, 0});
  // Degrees outrank the radian their conversion refers to, though the radian has the higher id.
  expect_arc(w.curves[3], {200, 0, 0}, 25, 0, pi / 2);
  // Against the sense: the three quarters the curve actually covers.
  expect_arc(w.curves[4], {200, 0, 0}, 25, pi / 2, 2 * pi);
  ASSERT_TRUE(std::holds_alternative<Nurbs>(w.curves[5]));
  const Nurbs& plain = std::get<Nurbs>(w.curves[5]);
  EXPECT_EQ(plain.degree, 2u);
  // Knots are stored expanded, each repeated by its multiplicity. The count is control points +
  // degree + 1, here 3 + 2 + 1 = 6.
  EXPECT_EQ(plain.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  // A curve without weights in the file still gets one weight of 1 per control point.
  EXPECT_EQ(plain.weights, (std::vector<double>{1, 1, 1}));
  ASSERT_TRUE(std::holds_alternative<Nurbs>(w.curves[6]));
  const Nurbs& rational = std::get<Nurbs>(w.curves[6]);
  EXPECT_EQ(rational.weights[1], 0.7071067811865476);
  const Point3 m = eval_nurbs(rational, 0.5);
  // Shows that the weights enter the evaluation. For a quarter circle of radius 10 whose middle
  // control point is the corner, equal weights would put the midpoint at (7.5, 7.5), about 10.6
  // from the centre instead of 10.
  EXPECT_NEAR(std::hypot(m[0] - 300, m[1]), 10.0, 1e-9);
  // The composite gives its segments in order; trim points win over parameter values.
  ASSERT_TRUE(std::holds_alternative<Line>(w.curves[7]));
  expect_point(std::get<Line>(w.curves[7]).b, {40, -50, 0});
  // With the x axis along X and the normal along Z, angle -π/2 is the point (40, -50), exactly
  // where the line before it ends, so the two segments join.
  expect_arc(w.curves[8], {40, -40, 0}, 10, -pi / 2, 0);

  ASSERT_EQ(w.points.size(), 1u);
  expect_point(w.points[0], {7, 8, 9});
  EXPECT_EQ(w.warnings,
            (std::vector<std::string>{"#13 LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées"}));
  // Unsupported types are tallied by entity name with a count. The unbounded LINE is not among
  // them: its type is known, and it is reported only as a warning.
  EXPECT_EQ(w.unsupported, (std::vector<std::pair<std::string, std::size_t>>{{"ELLIPSE", 1}}));
  EXPECT_EQ(w.skipped_surface_curves, 0u);
}

TEST(StepReader, WireframeEdgesInMetres) {
  const ImportedWireframe w = fixture_ok("edges_m.stp");
  ASSERT_EQ(w.curves.size(), 5u);
  ASSERT_TRUE(std::holds_alternative<Line>(w.curves[0]));
  expect_point(std::get<Line>(w.curves[0]).b, {1000, 0, 0});
  // From the vertex at 90° to the vertex at 0° in the circle's sense: three quarters.
  expect_arc(w.curves[1], {0, 0, 0}, 500, pi / 2, 2 * pi);
  // The same vertices on an edge against the circle's sense: the quarter between them.
  expect_arc(w.curves[2], {0, 0, 0}, 500, 0, pi / 2);
  // Both vertices the same point: the full circle.
  expect_arc(w.curves[3], {0, 0, 0}, 500, 0, 2 * pi);
  ASSERT_TRUE(std::holds_alternative<Nurbs>(w.curves[4]));
  EXPECT_EQ(std::get<Nurbs>(w.curves[4]).t_end, 2.0);
  // Coordinates of 0.5 and 1.5 m become 500 and 1500 mm.
  expect_point(std::get<Nurbs>(w.curves[4]).control_points[1], {500, 1500, 0});
  EXPECT_EQ(w.warnings, (std::vector<std::string>{"#41 EDGE_CURVE sur base non gérée (ELLIPSE)",
                                                  "#42 EDGE_CURVE(LINE) sans sommets"}));
  // Only the ellipse is counted. The edge without vertices rests on a LINE, a supported type, so
  // it leaves a warning and nothing here.
  EXPECT_EQ(w.unsupported, (std::vector<std::pair<std::string, std::size_t>>{{"ELLIPSE", 1}}));
}

TEST(StepReader, InchFileWithItsMillimetreAndFreeCurves) {
  const ImportedWireframe w = fixture_ok("inch_free.stp");
  // Fallback pass: the polyline, the free circle and the trimmed circle; the trimmed circle's
  // basis is not taken again as a full circle, the composite and its segment not at all.
  ASSERT_EQ(w.curves.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Polyline>(w.curves[0]));
  // One and two inches, at 25.4 mm each. Radii are scaled as well: the circles below have 25.4 and
  // 50.8.
  expect_point(std::get<Polyline>(w.curves[0]).points[2], {25.4, 50.8, 0});
  expect_arc(w.curves[1], {25.4, 50.8, 0}, 25.4, 0, 2 * pi);
  expect_arc(w.curves[2], {0, 0, 0}, 50.8, 0, pi / 2);
  // Unsupported curves met in this pass are counted without a warning, whereas an edge or trimmed
  // curve resting on an ellipse does warn in the other tests.
  EXPECT_TRUE(w.warnings.empty());
  EXPECT_EQ(w.unsupported,
            (std::vector<std::pair<std::string, std::size_t>>{{"ELLIPSE", 2}, {"OFFSET_CURVE_3D", 1}}));
}

TEST(StepReader, SolidAloneImportsNothingWithTheNote) {
  const ImportedWireframe w = fixture_ok("solid_only.stp");
  EXPECT_TRUE(w.curves.empty());
  EXPECT_TRUE(w.points.empty());
  // Curves left out because they belong to surfaces are still counted, so the result shows that
  // something was set aside.
  EXPECT_EQ(w.skipped_surface_curves, 3u);
  EXPECT_EQ(w.warnings, (std::vector<std::string>{k_note}));
  EXPECT_TRUE(w.unsupported.empty());
}

TEST(StepReader, UnitsAndStylesAreNoFaces) {
  // Two trimmed ellipses, as a kernel writes them, with the unit context it always writes: no
  // curve is taken, yet the file holds no face either.
  const std::string curves =
      k_mm +
      "#2=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));"
      "#3=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());"
      "#4=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#1,'distance_accuracy_value','');"
      "#5=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#4))"
      "GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2,#3))REPRESENTATION_CONTEXT('',''));"
      "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=AXIS2_PLACEMENT_3D('',#10,$,$);"
      "#12=ELLIPSE('',#11,20.,10.);#13=ELLIPSE('',#11,40.,10.);"
      "#14=TRIMMED_CURVE('',#12,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);"
      "#15=TRIMMED_CURVE('',#13,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);"
      "#16=GEOMETRIC_CURVE_SET('',(#14,#15));"
      "#17=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#16,#11),#5);\n";
  // Compared with the whole list, so it also proves that the note about faces is absent, and that
  // the placement #11 listed in the set passes without a message.
  const std::vector<std::string> warned = {"#14 TRIMMED_CURVE sur base non gérée (ELLIPSE)",
                                           "#15 TRIMMED_CURVE sur base non gérée (ELLIPSE)"};
  // These snippets hold type names that share words with real faces and solids, such as
  // SOLID_ANGLE_UNIT, FILL_AREA_STYLE and SURFACE_SIDE_STYLE. Detecting faces by looking for such
  // a word would raise the note wrongly.
  const struct {
    const char* what;
    std::string extra;
  } cases[] = {
      {"units alone", ""},
      {"with a colour",
       "#30=COLOUR_RGB('',1.,0.,0.);#31=FILL_AREA_STYLE_COLOUR('',#30);#32=FILL_AREA_STYLE('',(#31));"
       "#33=SURFACE_STYLE_FILL_AREA(#32);#34=SURFACE_SIDE_STYLE('',(#33));#35=SURFACE_STYLE_USAGE(.BOTH.,#34);"
       "#36=PRESENTATION_STYLE_ASSIGNMENT((#35));#37=STYLED_ITEM('color',(#36),#14);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedWireframe w = read_ok(curves + c.extra);
    EXPECT_TRUE(w.curves.empty());
    EXPECT_EQ(w.warnings, warned);
    EXPECT_EQ(w.unsupported, (std::vector<std::pair<std::string, std::size_t>>{{"ELLIPSE", 2}}));
    EXPECT_EQ(w.skipped_surface_curves, 0u);
  }
  // A face beside them still brings the note.
  const ImportedWireframe face = read_ok(curves + "#40=ADVANCED_FACE('',(),#41,.T.);#41=PLANE('',#11);");
  // Must be fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(face.warnings.empty());
  // The note comes last, after the two warnings about the ellipses.
  EXPECT_EQ(face.warnings.back(), k_note);
}

TEST(StepReader, SolidBesideAWireframeGivesTheWireframe) {
  const ImportedWireframe w = fixture_ok("solid_and_wire.stp");
  // The edge shared with a wire shell first, then the set's polylines; the face listed in the
  // set and the two edges that only bound it are set aside.
  ASSERT_EQ(w.curves.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Line>(w.curves[0]));
  expect_point(std::get<Line>(w.curves[0]).b, {100, 0, 0});
  EXPECT_TRUE(std::holds_alternative<Polyline>(w.curves[1]));
  EXPECT_TRUE(std::holds_alternative<Polyline>(w.curves[2]));
  EXPECT_EQ(w.skipped_surface_curves, 3u);
  // The file holds a face, yet there is no note, because curves were imported.
  EXPECT_TRUE(w.warnings.empty());
}

TEST(StepReader, SyntaxErrorNamesTheLineFromData) {
  const auto r = import_fixture("syntax_error.stp");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImportError::Kind::Invalid);
  EXPECT_EQ(import_error_text(r.error()), "Fichier invalide : STEP ligne 4 : « ) » attendu");
  // The bytes are passed in directly, so the name needs no file on disk. Empty input is reported
  // as an error, not as an empty drawing.
  const auto none = import_file("x.stp", std::vector<std::uint8_t>{});
  ASSERT_FALSE(none);
  EXPECT_EQ(import_error_text(none.error()), "Fichier invalide : section DATA introuvable");
}

TEST(StepReader, LengthUnits) {
  const std::string line =
      "#10=CARTESIAN_POINT('',(1.,0.,0.));#11=CARTESIAN_POINT('',(2.,0.,0.));"
      "#12=POLYLINE('',(#10,#11));\n";
  // The scale is the number of millimetres per file unit, and warned tells whether the
  // missing-unit warning is expected.
  struct Case {
    const char* units;
    double scale;
    bool warned;
  };
  // The first two inch and foot cases refer to a #2 that does not exist, so the factor comes from
  // the unit's name, in either letter case. An unknown name such as YARD falls back to scale 1
  // with the warning.
  const Case cases[] = {
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));", 1000, false},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));", 10, false},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));", 1, false},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));", 1e6, false},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.NANO.,.METRE.));", 1, false},
      {"#1=(CONVERSION_BASED_UNIT('inch',#2)LENGTH_UNIT()NAMED_UNIT(*));", 25.4, false},
      {"#1=(CONVERSION_BASED_UNIT('FOOT',#2)LENGTH_UNIT()NAMED_UNIT(*));", 304.8, false},
      {"#1=(CONVERSION_BASED_UNIT('YARD',#2)LENGTH_UNIT()NAMED_UNIT(*));", 1, true},
      // An SI unit of another name is no length unit of ours.
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.GRAM.));", 1, true},
      // Whatever the ids, the inch and not the millimetre it is defined from.
      {"#1=(CONVERSION_BASED_UNIT('INCH',#2)LENGTH_UNIT()NAMED_UNIT(*));"
       "#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#3);"
       "#3=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));",
       25.4, false},
      {"#3=(CONVERSION_BASED_UNIT('INCH',#2)LENGTH_UNIT()NAMED_UNIT(*));"
       "#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);"
       "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));",
       25.4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    const ImportedWireframe w = read_ok(std::string(c.units) + line);
    ASSERT_EQ(w.curves.size(), 1u);
    const auto& pts = std::get<Polyline>(w.curves[0]).points;
    // The second point has x = 2 in the file, so a foot gives 2 × 304.8 = 609.6.
    EXPECT_DOUBLE_EQ(pts[1][0], 2 * c.scale);
    // The unit warning has to be the first one. The emptiness test comes first so that index 0 is
    // never read from an empty list.
    EXPECT_EQ(!w.warnings.empty() && w.warnings[0] == k_unit_warning, c.warned);
  }
  // An empty DATA section is a valid file, unlike a missing one. It draws the unit warning but no
  // note, as it holds no faces.
  const ImportedWireframe empty = read_ok("");
  EXPECT_TRUE(empty.curves.empty());
  EXPECT_EQ(empty.warnings, (std::vector<std::string>{k_unit_warning}));
}

TEST(StepReader, SameResultWhateverTheOrderOfTheFile) {
  // Instances written in descending order come out in ascending id order.
  const std::string a = k_mm +
                        "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.,0.,0.));"
                        "#12=CARTESIAN_POINT('',(2.,0.,0.));";
  const ImportedWireframe w =
      read_ok(a + "#31=POLYLINE('',(#11,#12));#30=POLYLINE('',(#10,#11));#32=LINE('',#10,#99);");
  // The LINE #32 refers to a #99 that does not exist; it adds no curve and does not fail the
  // import.
  ASSERT_EQ(w.curves.size(), 2u);
  // #30 starts at x = 0 and comes first, although #31 is written before it.
  expect_point(std::get<Polyline>(w.curves[0]).points[0], {0, 0, 0});
  expect_point(std::get<Polyline>(w.curves[1]).points[0], {1, 0, 0});
}

TEST(StepReader, SetsTakeEachMemberOnce) {
  const std::string base = k_mm +
                           "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.,0.,0.));"
                           "#12=VERTEX_POINT('',#10);#13=VERTEX_POINT('',#11);"
                           "#14=DIRECTION('',(1.,0.,0.));#15=VECTOR('',#14,1.);#16=LINE('',#10,#15);"
                           "#17=POLYLINE('',(#10,#11));";
  // Listed in two sets, and a LINE that is the geometry of a converted edge.
  const ImportedWireframe w = read_ok(base +
                                      "#20=EDGE_CURVE('',#12,#13,#16,.T.);"
                                      "#30=GEOMETRIC_CURVE_SET('',(#17,#16,#10));"
                                      "#31=GEOMETRIC_SET('',(#17,#10,#77));");
  // The edge #20 gives the line and #17 gives the polyline, once despite being in both sets. #16
  // raises no unbounded-line warning because the edge already uses it, and the reference to the
  // absent #77 is passed over silently.
  ASSERT_EQ(w.curves.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Line>(w.curves[0]));
  EXPECT_TRUE(std::holds_alternative<Polyline>(w.curves[1]));
  // #10 is listed in both sets but yields a single point.
  EXPECT_EQ(w.points.size(), 1u);
  EXPECT_TRUE(w.warnings.empty());
  // A point used only as a curve end is no isolated point; a LINE alone in a set warns (and
  // the free polyline comes from the fallback pass).
  const ImportedWireframe lone = read_ok(base + "#30=GEOMETRIC_CURVE_SET('',(#16));");
  EXPECT_EQ(lone.curves.size(), 1u);
  EXPECT_TRUE(lone.points.empty());
  EXPECT_EQ(lone.warnings,
            (std::vector<std::string>{"#16 LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées"}));
}

TEST(StepReader, HostileCompositesAreBounded) {
  const std::string base = k_mm +
                           "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.,0.,0.));"
                           "#17=POLYLINE('',(#10,#11));#18=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#17);";
  // A composite that contains itself, directly and through another.
  const ImportedWireframe self = read_ok(base +
                                         "#20=COMPOSITE_CURVE('',(#18,#21),.F.);"
                                         "#21=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#22);"
                                         "#22=COMPOSITE_CURVE('',(#23,#18),.F.);"
                                         "#23=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#20);"
                                         "#30=GEOMETRIC_CURVE_SET('',(#20));");
  // #20 takes #17 through segment #18, then enters #22. There segment #23 leads back to #20, still
  // being expanded, and is dropped, after which #18 gives #17 a second time. Plain repetition is
  // therefore kept; only the loop is cut.
  EXPECT_EQ(self.curves.size(), 2u);
  ASSERT_EQ(self.warnings.size(), 1u);
  // The warning names the composite that holds the offending segment, not the one the loop returns
  // to.
  EXPECT_EQ(self.warnings[0], "#22 COMPOSITE_CURVE : segment renvoyant à la courbe elle-même ignoré");

  // Each level lists the level below twice: 2^80 curves if followed naively.
  std::string dag = base + "#1000=COMPOSITE_CURVE('',(#18,#18),.F.);";
  // Level n adds segment 1000 + 2n - 1, which points to the composite below, and composite 1000 +
  // 2n, which lists that segment twice. Level 1 gives #1001 and #1002 above #1000.
  for (int level = 1; level <= 80; ++level) {
    const int c = 1000 + 2 * level;
    dag += "#" + std::to_string(c - 1) + "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#" +
           std::to_string(c - 2) + ");";
    dag += "#" + std::to_string(c) + "=COMPOSITE_CURVE('',(#" + std::to_string(c - 1) + ",#" +
           std::to_string(c - 1) + "),.F.);";
  }
  // The top composite is 1000 + 2 × 80 = 1160. Changing the number of levels means changing this
  // id too.
  dag += "#5000=GEOMETRIC_CURVE_SET('',(#1160));";
  const ImportedWireframe blown = read_ok(dag);
  // Checks the ceiling rather than an exact count. The warning below makes sure that the
  // truncation is reported.
  EXPECT_LE(blown.curves.size(), 100'000u);
  EXPECT_FALSE(blown.warnings.empty());
}

TEST(StepReader, UntraceableBsplinesAreDroppedWithAWarning) {
  const std::string pts = k_mm +
                          "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.,1.,0.));"
                          "#12=CARTESIAN_POINT('',(2.,0.,0.));";
  // Expected numbers of curves and warnings. The common prefix declares millimetres, so no unit
  // warning adds to the count.
  struct Case {
    const char* curve;
    std::size_t curves;
    std::size_t warnings;
  };
  // A usable curve here needs 3 points + degree 2 + 1 = 6 knots: (3,3) gives them, (2,2) only 4.
  // Degree 9 would need at least 10 control points. The last case expects a curve and no warning,
  // so a multiplicity of 1E18 has to be limited before the knots are expanded, as that many
  // doubles cannot be allocated.
  const Case cases[] = {
      {"#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#10,#11,#12),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.U.);", 1, 0},
      // Too few knots: nothing, silently.
      {"#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#10,#11,#12),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.U.);", 0, 0},
      // Decreasing knots.
      {"#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#10,#11,#12),.UNSPECIFIED.,.F.,.F.,(3,3),(1.,0.),.U.);", 0, 1},
      // Fewer weights than control points.
      {"#20=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#10,#11,#12),.U.,.F.,.F.)"
       "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.U.)RATIONAL_B_SPLINE_CURVE((1.,1.)));",
       0, 1},
      // A degree beyond the control points and a multiplicity no memory holds.
      {"#20=B_SPLINE_CURVE_WITH_KNOTS('',9,(#10,#11,#12),.U.,.F.,.F.,(1E18,3),(0.,1.),.U.);", 0, 1},
      {"#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#10,#11,#12),.U.,.F.,.F.,(1E18,3),(0.,1.),.U.);", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve);
    const ImportedWireframe w = read_ok(pts + c.curve);
    EXPECT_EQ(w.curves.size(), c.curves);
    EXPECT_EQ(w.warnings.size(), c.warnings);
    // A curve that was kept must also be drawable, so that accepting it does not merely postpone
    // the failure to discretization. For dropped curves the loop has nothing to run on.
    for (const Curve& curve : w.curves) EXPECT_FALSE(discretize_curve(curve, 0.1).empty());
  }
}

TEST(StepReader, StrayBytesBetweenEntitiesLoseNothing) {
  // The unit and the second line come after a run of NUL bytes.
  const std::string data = std::string("#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.,0.,0.));\n"
                                       "#20=POLYLINE('',(#10,#11));\n") +
                           std::string(4, '\0') +
                           "\n" + "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
                           "#21=POLYLINE('',(#11,#10));#30=GEOMETRIC_CURVE_SET('',(#20,#21));";
  // The NUL bytes were added through a counted std::string because a plain literal would be cut at
  // the first one.
  const ImportedWireframe w = read_ok(data);
  EXPECT_EQ(w.warnings, (std::vector<std::string>{"STEP ligne 3 : texte inattendu entre deux entités, ignoré"}));
  ASSERT_EQ(w.curves.size(), 2u);
  // Both the second polyline and the metre unit follow the NUL bytes, so x = 1 arriving as 1000
  // proves that the two were read.
  EXPECT_EQ(std::get<Polyline>(w.curves[1]).points[0], (Point3{1000, 0, 0}));
}

// 1E999 and 1E400 exceed the largest double, about 1.8E308, so they stand for infinity. The base
// also holds the valid polyline #32, which must survive next to each bad entity.
TEST(StepReader, NonFiniteNumbersSkipTheCurveWithAWarning) {
  const std::string base = k_mm +
                           "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1E999,1.,0.));"
                           "#12=CARTESIAN_POINT('',(2.,0.,0.));#13=VERTEX_POINT('',#10);#14=VERTEX_POINT('',#11);"
                           "#15=AXIS2_PLACEMENT_3D('',#10,$,$);#16=LINE('',#10,#17);"
                           "#17=VECTOR('',#18,1.);#18=DIRECTION('',(1.,0.,0.));"
                           "#30=CARTESIAN_POINT('',(5.,5.,5.));#31=CARTESIAN_POINT('',(6.,6.,6.));"
                           "#32=POLYLINE('',(#30,#31));";
  struct Case {
    const char* what;
    std::string data;
    std::string warning;
  };
  // Each case puts #32 in a set and adds one entity that reaches an infinite value. The B-spline
  // is caught by its own consistency check and so has a different message, and an isolated point
  // is reported as a point rather than a curve.
  const Case cases[] = {
      {"edge on a line to an infinite vertex", "#20=EDGE_CURVE('',#13,#14,#16,.T.);#40=GEOMETRIC_CURVE_SET('',(#32));",
       "#20 : valeur non finie dans la géométrie — courbe ignorée"},
      {"polyline through it", "#20=POLYLINE('',(#10,#11,#12));#40=GEOMETRIC_CURVE_SET('',(#20,#32));",
       "#20 : valeur non finie dans la géométrie — courbe ignorée"},
      {"circle of infinite radius", "#20=CIRCLE('',#15,-1E400);#40=GEOMETRIC_CURVE_SET('',(#32,#20));",
       "#20 : valeur non finie dans la géométrie — courbe ignorée"},
      {"B-spline through it",
       "#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#10,#11,#12),.U.,.F.,.F.,(3,3),(0.,1.),.U.);"
       "#40=GEOMETRIC_CURVE_SET('',(#20,#32));",
       "#20 B-spline inexploitable (degré, poids ou nœuds incohérents) — ignorée"},
      {"isolated point", "#40=GEOMETRIC_SET('',(#11,#32));", "#11 : valeur non finie dans la géométrie — point ignoré"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedWireframe w = read_ok(base + c.data);
    // Exactly one warning: the unbounded LINE #16 is in the base of every case but is not listed
    // in a set, so it adds none.
    EXPECT_EQ(w.warnings, (std::vector<std::string>{c.warning}));
    ASSERT_EQ(w.curves.size(), 1u);  // the polyline #32 beside it
    EXPECT_TRUE(std::holds_alternative<Polyline>(w.curves[0]));
    // The infinite point is dropped, and the finite ones serve only as curve geometry, so none
    // counts as isolated.
    EXPECT_TRUE(w.points.empty());
  }
}

}  // namespace
}  // namespace talvorn::io
