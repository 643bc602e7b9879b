// IGES wireframe reader: conversions, placements, the surface and member sets, counts and
// warnings, over small 80-column fixtures.
#include "talvorn/io/iges.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iges_test_util.hpp"
#include "talvorn/io/discretize.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {
namespace {

using test::iges_file;
using test::iges_global;
using test::TestEntity;

constexpr double k_pi = std::numbers::pi;
const std::string k_surfaces_only =
    "Aucune courbe filaire : le fichier ne contient que des surfaces ou des solides, qui ne "
    "sont pas importés. Exporter l'esquisse ou les courbes du châssis.";

std::vector<std::uint8_t> fixture_bytes(const std::string& name) {
  // Binary mode keeps the CR LF of a fixture as it is. A missing file gives an empty vector, which
  // read_fixture reports.
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a fixture the way the application does: its bytes through the import dispatch.
ImportedWireframe read_fixture(const std::string& name) {
  const std::vector<std::uint8_t> bytes = fixture_bytes(name);
  EXPECT_FALSE(bytes.empty()) << name;
  auto result = import_file(name, bytes);
  // EXPECT and not ASSERT: a fatal assertion returns from the function without a value and so
  // works only where the return type is void. After a failure the caller gets an empty wireframe.
  EXPECT_TRUE(result.has_value()) << name;
  return result ? *result : ImportedWireframe{};
}

// Writes the entities as an IGES text and reads it back without a file. An entity takes two
// directory records, so the one at index i has DE number 2i + 1; the pointers in the tests and the
// numbers in the warnings count that way.
ImportedWireframe read(const std::vector<TestEntity>& entities,
                       const std::string& global = iges_global()) {
  auto result = read_iges(iges_file(entities, global));
  EXPECT_TRUE(result.has_value());
  return result ? *result : ImportedWireframe{};
}

void expect_point(const Point3& actual, const Point3& expected, double tol = 1e-9) {
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tol) << "coordinate " << i;
  }
}

// The point of an arc at angle t, as the discretiser traces it.
Point3 arc_point(const Arc& a, double t) {
  const Point3& n = a.normal;
  const Point3& x = a.x_axis;
  // The second axis is normal × x_axis, so the angle grows counterclockwise seen from the tip of
  // the normal. With normal (0, 0, 1) and x (1, 0, 0) it is (0, 1, 0); with normal (0, 0, -1) it
  // is (0, -1, 0), which turns the sense round.
  const Point3 y{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
  Point3 p{};
  for (std::size_t i = 0; i < 3; ++i) {
    p[i] = a.center[i] + a.radius * std::cos(t) * x[i] + a.radius * std::sin(t) * y[i];
  }
  return p;
}

TEST(IgesReader, FixtureSummaries) {
  struct Case {
    const char* file;
    std::size_t curves;
    std::size_t points;
    std::size_t skipped;
    std::vector<std::pair<std::string, std::size_t>> unsupported;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"lines.igs", 2, 1, 0, {}, {}},
      {"transformed_line_inch.igs", 1, 0, 0, {}, {}},
      {"full_arc.igs", 1, 0, 0, {}, {}},
      {"mirrored_arc.igs", 1, 0, 0, {}, {}},
      {"copious.igs", 2, 0, 0, {{"106 (forme non gérée)", 1}}, {}},
      {"nurbs.igs", 1, 0, 0, {}, {}},
      // Two dependent lines claimed by the composite curve; a third claimed by nothing.
      {"composite.igs", 2, 0, 1, {}, {}},
      // The trimmed surface's boundary lines are set aside; the free line stays.
      {"trimmed_surface.igs", 1, 0, 2, {}, {}},
      {"surfaces_only.igs", 0, 0, 1, {}, {k_surfaces_only}},
      {"entity_use.igs", 3, 0, 1, {}, {}},
      {"hollerith_continuation.igs", 1, 0, 0, {}, {}},
      {"latin1_crlf.igs", 1, 0, 0, {}, {}},
      {"utf8_bytes.igs", 1, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImportedWireframe w = read_fixture(c.file);
    EXPECT_EQ(w.curves.size(), c.curves);
    EXPECT_EQ(w.points.size(), c.points);
    EXPECT_EQ(w.skipped_surface_curves, c.skipped);
    EXPECT_EQ(w.unsupported, c.unsupported);
    EXPECT_EQ(w.warnings, c.warnings);
  }
}

TEST(IgesReader, FileWithoutDirectoryIsInvalid) {
  const auto result = import_file("no_directory.igs", fixture_bytes("no_directory.igs"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(import_error_text(result.error()),
            "Fichier invalide : aucune section Directory (D) trouvée");
  EXPECT_FALSE(read_iges("").has_value());
}

TEST(IgesReader, LinesAndPointsInMillimetres) {
  struct Case {
    const char* file;
    Point3 a;
    Point3 b;
  };
  // The ends expected for transformed_line_inch.igs come from (1, 2, 3) and (4, 5, 6): the first
  // becomes (10 - 2, 1, 3) = (8, 1, 3) inches and is then multiplied by 25.4.
  const Case cases[] = {
      {"lines.igs", {0, 0, 0}, {100, 0, 0}},
      // Rotation of 90 degrees about Z and a shift of 10 along X, in inches: (x, y, z) becomes
      // ((10 - y), x, z) inches.
      {"transformed_line_inch.igs", {8 * 25.4, 1 * 25.4, 3 * 25.4}, {5 * 25.4, 4 * 25.4, 6 * 25.4}},
      // A comma in a Hollerith string on an indented continuation line must not shift the unit
      // flag: the file is in millimetres, not inches.
      {"hollerith_continuation.igs", {0, 0, 0}, {2, 0, 0}},
      {"latin1_crlf.igs", {0, 0, 0}, {3, 4, 0}},
      {"utf8_bytes.igs", {0, 0, 0}, {3, 4, 0}},  // metres
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImportedWireframe w = read_fixture(c.file);
    ASSERT_FALSE(w.curves.empty());
    const Line* line = std::get_if<Line>(&w.curves.front());
    ASSERT_NE(line, nullptr);
    expect_point(line->a, c.a);
    expect_point(line->b, c.b);
  }
  const ImportedWireframe lines = read_fixture("lines.igs");
  ASSERT_EQ(lines.points.size(), 1u);
  expect_point(lines.points.front(), {5, 6, 7});
}

TEST(IgesReader, ArcsKeepTheirSenseUnderAMirror) {
  const ImportedWireframe full = read_fixture("full_arc.igs");
  ASSERT_EQ(full.curves.size(), 1u);
  const Arc& circle = std::get<Arc>(full.curves.front());
  expect_point(circle.center, {5, 5, 2});
  EXPECT_DOUBLE_EQ(circle.radius, 10.0);
  // A closed arc has its start and end point in the same place; the span must come out as a full
  // turn and not as 0.
  EXPECT_DOUBLE_EQ(circle.end - circle.start, 2 * k_pi);
  expect_point(arc_point(circle, 0), {15, 5, 2});

  // Quarter arc from (10, 0) to (0, 10) about the origin, mirrored in y and moved by 20 in y:
  // its points must be the mirrored points, in the same order.
  const ImportedWireframe mirrored = read_fixture("mirrored_arc.igs");
  ASSERT_EQ(mirrored.curves.size(), 1u);
  const Arc& arc = std::get<Arc>(mirrored.curves.front());
  // A mirror reverses handedness, so the normal flips while the angles keep running from 0 to a
  // quarter turn. The centre is (0, 20, 0) and the second axis (0, -1, 0), so t = pi/2 gives (0,
  // 10, 0); with the normal left at +z it would give (0, 30, 0).
  expect_point(arc.normal, {0, 0, -1});
  EXPECT_NEAR(arc.end, k_pi / 2, 1e-12);
  for (const double t : {0.0, 0.3, k_pi / 4, k_pi / 2}) {
    SCOPED_TRACE(t);
    const double x = 10 * std::cos(t);
    const double y = 10 * std::sin(t);
    expect_point(arc_point(arc, t), {x, 20 - y, 0});
  }
}

TEST(IgesReader, ArcSweepIsCounterclockwise) {
  struct Case {
    const char* params;
    double end;
    Point3 x_axis;
  };
  // The values are z, the centre, the start point and the end point. x_axis points from the centre
  // to the start, so the sweep begins at 0. From (0, 1) to (1, 0) counterclockwise is 270 degrees
  // and not the short way of 90. In the last case both points lie in the same direction, and a
  // sweep of zero is taken as a full turn.
  const Case cases[] = {
      {"0.,0.,0.,1.,0.,0.,1.", k_pi / 2, {1, 0, 0}},
      {"0.,0.,0.,0.,1.,1.,0.", 3 * k_pi / 2, {0, 1, 0}},
      {"0.,0.,0.,-1.,0.,1.,0.", k_pi, {-1, 0, 0}},
      {"0.,0.,0.,1.,0.,5.,0.", 2 * k_pi, {1, 0, 0}},  // the end point's distance is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const ImportedWireframe w = read({{100, c.params}});
    ASSERT_EQ(w.curves.size(), 1u);
    const Arc& arc = std::get<Arc>(w.curves.front());
    EXPECT_EQ(arc.start, 0.0);
    EXPECT_NEAR(arc.end, c.end, 1e-12);
    EXPECT_DOUBLE_EQ(arc.radius, 1.0);
    expect_point(arc.x_axis, c.x_axis, 1e-12);
    expect_point(arc.normal, {0, 0, 1});
  }
  // A scaling placement moves the centre but leaves the radius in file units times the unit.
  const ImportedWireframe scaled = read({{124, "2.,0.,0.,0.,0.,2.,0.,0.,0.,0.,2.,0."},
                                         {100, "0.,1.,1.,2.,1.,2.,1.", 1}},
                                        iges_global("10"));
  // The centre (1, 1) is doubled by the placement and multiplied by 10 for centimetres, giving 20.
  // The radius is the distance from (1, 1) to (2, 1), which is 1, times 10 only. The normal comes
  // out with length 1 although the matrix scales by 2.
  const Arc& arc = std::get<Arc>(scaled.curves.at(0));
  expect_point(arc.center, {20, 20, 0});
  EXPECT_DOUBLE_EQ(arc.radius, 10.0);
  expect_point(arc.normal, {0, 0, 1});
}

TEST(IgesReader, CopiousDataForms) {
  const ImportedWireframe w = read_fixture("copious.igs");
  ASSERT_EQ(w.curves.size(), 2u);
  EXPECT_EQ(std::get<Polyline>(w.curves[0]).points,
            (std::vector<Point3>{{0, 0, 7}, {10, 0, 7}, {10, 10, 7}}));
  EXPECT_EQ(std::get<Polyline>(w.curves[1]).points,
            (std::vector<Point3>{{0, 0, 0}, {10, 0, 1}, {10, 10, 2}}));

  struct Case {
    const char* params;
    bool polyline;
  };
  // Flag 1 means a shared z and then x, y pairs, so two points need 1 + 4 values after the count;
  // flag 2 means x, y, z triples. Values beyond the count, such as the closing 9, are ignored, and
  // too few drop the entity.
  const Case cases[] = {
      {"1,2,0.,0.,0.,1.,1.", true},
      {"1,2,0.,0.,0.,1.", false},        // one value short: nothing, and nothing said
      {"2,1,1.,2.,3.", false},           // a single point makes no polyline
      {"2,-4,1.,2.,3.", false},
      {"2,1e30,1.,2.,3.", false},        // an absurd count costs nothing
      {"1", false},
      {"2,2,0.,0.,0.,1.,1.,1.,9.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const ImportedWireframe r = read({{106, c.params}});
    EXPECT_EQ(r.curves.size(), c.polyline ? 1u : 0u);
    // Unlike a short line or arc, a short 106 leaves no warning.
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.unsupported.empty());
  }
}

TEST(IgesReader, RationalBSpline) {
  const ImportedWireframe w = read_fixture("nurbs.igs");  // metres
  ASSERT_EQ(w.curves.size(), 1u);
  const Nurbs& n = std::get<Nurbs>(w.curves.front());
  EXPECT_EQ(n.degree, 2u);
  EXPECT_EQ(n.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  ASSERT_EQ(n.weights.size(), 3u);
  // The middle weight is the cosine of 45 degrees, which makes these three points a quarter circle
  // of radius 10.
  EXPECT_NEAR(n.weights[1], std::sqrt(0.5), 1e-15);
  ASSERT_EQ(n.control_points.size(), 3u);
  expect_point(n.control_points[0], {10, 0, 0});
  expect_point(n.control_points[1], {10, 10, 0});
  expect_point(n.control_points[2], {0, 10, 0});
  EXPECT_EQ(n.t_start, 0.0);
  EXPECT_EQ(n.t_end, 1.0);

  // K = 3, M = 2 needs 6 + 7 + 4 + 12 + 2 = 31 values.
  std::string values = "3,2,0,0,0,0";
  for (int i = 0; i < 7; ++i) values += i < 3 ? ",0." : (i < 4 ? ",0.5" : ",1.");
  for (int i = 0; i < 4; ++i) values += ",1.";
  for (int i = 0; i < 4; ++i) values += ",1.,2.,3.";
  const std::string full = values + ",0.,1.";
  const std::string short_one = values + ",0.";
  struct Case {
    std::string params;
    std::size_t curves;
    std::string warning;
  };
  // A text with nothing after the six leading values is incomplete; one that has more, but less
  // than its counts ask for, is cut short. 1e300 must end like the second case, without overflow
  // in the sum. With both counts read as 0 the last case needs 6 + 2 + 1 + 3 + 2 = 14 values and
  // has 15.
  const Case cases[] = {
      {full, 1, ""},
      {short_one, 0, "Entité 126 (DE 5) tronquée"},
      {"3,2,0,0,0,0", 0, "Entité 126 (DE 5) incomplète"},
      {"1e300,1e300,0,0,0,0,0.", 0, "Entité 126 (DE 5) tronquée"},
      {"-2,-1,0,0,0,0,0.,0.,1.,1.,1.,2.,3.,0.,1.", 1, ""},  // counts read as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // The two points come first so that the 126 gets DE 5, the number in the warnings.
    const ImportedWireframe r = read({{116, "0.,0.,0."}, {116, "1.,1.,1."}, {126, c.params}});
    EXPECT_EQ(r.curves.size(), c.curves);
    EXPECT_EQ(r.warnings, c.warning.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.warning});
  }
}

TEST(IgesReader, NonFiniteOrUntraceableEntitiesAreSkippedWithAWarning) {
  // A quadratic 126 with three control points; `weights` and the first control point vary.
  const auto spline = [](const std::string& weights, const std::string& first = "0.,0.,0.") {
    // K = 2 and M = 2 need 6 knots; after the weights come three points and the range 0 to 1.
    return "2,2,0,0,0,0,0.,0.,0.,1.,1.,1.," + weights + "," + first + ",1.,1.,0.,2.,0.,0.,0.,1.";
  };
  const std::string untraceable = "Entité 126 (DE 1) inexploitable (degré, poids ou nœuds incohérents) — ignorée";
  struct Case {
    TestEntity entity;
    std::string warning;
  };
  // Two different warnings are told apart. A NaN or infinity among the coordinates is reported as
  // such, and 1D999 counts because it reads as infinity. A spline whose numbers are finite must
  // also be traceable: weights above 0, more control points than the degree, and knots that do not
  // decrease.
  const Case cases[] = {
      {{126, spline("1.,1.,1.")}, ""},
      {{126, spline("1.,0.,1.")}, untraceable},
      {{126, spline("1.,-0.5,1.")}, untraceable},
      {{126, spline("1.,1.,1.", "nan,0.,0.")}, "Entité 126 (DE 1) : valeur non finie — ignorée"},
      // Degree 2 over two control points.
      {{126, "1,2,0,0,0,0,0.,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1."}, untraceable},
      // Knots that decrease.
      {{126, "2,2,0,0,0,0,0.,0.,1.,0.,1.,1.,1.,1.,1.,0.,0.,0.,1.,1.,0.,2.,0.,0.,0.,1."}, untraceable},
      {{110, "0.,0.,0.,inf,1.,1."}, "Entité 110 (DE 1) : valeur non finie — ignorée"},
      {{110, "0.,0.,0.,1.,1D999,1."}, "Entité 110 (DE 1) : valeur non finie — ignorée"},
      {{100, "0.,0.,0.,NaN,0.,1.,0."}, "Entité 100 (DE 1) : valeur non finie — ignorée"},
      {{116, "-inf,0.,0."}, "Entité 116 (DE 1) : valeur non finie — ignorée"},
      {{106, "2,2,0.,0.,0.,1.,nan,0."}, "Entité 106 (DE 1) : valeur non finie — ignorée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity.parameters);
    const ImportedWireframe r = read({c.entity, {110, "5.,5.,5.,6.,6.,6."}});
    EXPECT_EQ(r.warnings, c.warning.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.warning});
    // The other entity is read whatever happened to the first.
    const std::size_t kept = c.warning.empty() ? 2 : 1;
    EXPECT_EQ(r.curves.size() + r.points.size(), kept);
    for (const Curve& curve : r.curves) {
      EXPECT_TRUE(curve_is_finite(curve));
      // A NaN or infinity in one coordinate makes the sum non-finite too, so one test covers the
      // three.
      for (const Point3& p : discretize_curve(curve, 0.1)) EXPECT_TRUE(std::isfinite(p[0] + p[1] + p[2]));
    }
  }
  // A placement holding an infinity moves every curve that uses it to infinity.
  const ImportedWireframe placed =
      read({{124, "1.,0.,0.,inf,0.,1.,0.,0.,0.,0.,1.,0."}, {110, "0.,0.,0.,1.,1.,1.", 1}});
  EXPECT_TRUE(placed.curves.empty());
  EXPECT_EQ(placed.warnings, (std::vector<std::string>{"Entité 110 (DE 3) : valeur non finie — ignorée"}));
}

TEST(IgesReader, IncompleteEntitiesWarnAndReadingGoesOn) {
  // The first three are each one value short: 5 of 6, 2 of 3 and 6 of 7.
  const ImportedWireframe w = read({{110, "1.,2.,3.,4.,5."},
                                    {116, "1.,2."},
                                    {100, "0.,0.,0.,1.,0.,0."},
                                    {110, "0.,0.,0.,1.,1.,1."}});
  EXPECT_EQ(w.warnings, (std::vector<std::string>{"Entité 110 (DE 1) incomplète",
                                                  "Entité 116 (DE 3) incomplète",
                                                  "Entité 100 (DE 5) incomplète"}));
  EXPECT_EQ(w.curves.size(), 1u);
  EXPECT_TRUE(w.points.empty());
}

TEST(IgesReader, UnsupportedKindsAreCountedAndSorted) {
  const ImportedWireframe w = read({{104, "1.,0.,1.,0.,0.,0.,1.,0.,1.,0."},
                                    {112, "1,1,3,1,0.,1."},
                                    {104, "1.,0.,1.,0.,0.,0.,1.,0.,1.,0."},
                                    {106, "3,2,0.,0.,0.,0.,0.,0.,1.,1.,1.,0.,0.,0."},
                                    {-7, ""},
                                    {104, "1.", 0, "00000500"},  // set aside: not counted
                                    {212, "1"},
                                    {408, "1,0.,0.,0.,1."},
                                    {314, "1.,0.,0.,4HGrey"}});
  // Sorted as text, so the minus sign puts -7 first. Of the three 104 entities the one with entity
  // use 5 is not counted, and 212, 314 and 408 are passed over without an entry.
  EXPECT_EQ(w.unsupported, (std::vector<std::pair<std::string, std::size_t>>{
                               {"-7", 1}, {"104", 2}, {"106 (forme non gérée)", 1}, {"112", 1}}));
  EXPECT_EQ(w.skipped_surface_curves, 0u);
  EXPECT_TRUE(w.curves.empty());
  EXPECT_TRUE(w.warnings.empty());  // no surfaces: no closing note either
}

TEST(IgesReader, TransformationChains) {
  const std::string shift = "1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.";  // one along X
  struct Case {
    const char* name;
    std::vector<TestEntity> entities;
    double x;
    std::vector<std::string> warnings = {};
  };
  std::vector<TestEntity> ten;
  // Entry i has DE 2i + 1 and points to 2i + 3, the next one; the last has no parent.
  for (int i = 0; i < 10; ++i) ten.push_back({124, shift, i == 9 ? 0 : 2 * i + 3});
  ten.push_back({110, "0.,0.,0.,0.,0.,0.", 1});
  std::vector<TestEntity> loop = {{124, shift, 3}, {124, shift, 1}, {110, "0.,0.,0.,0.,0.,0.", 1}};
  // Nine matrices is the limit of a chain, which also makes a loop end: each shift adds 1 to x, so
  // both cases stop at 9. In the third case two lines share the short 124; it counts as the
  // identity, its parent's shift still gives 1, and one warning is expected, not two.
  const Case cases[] = {
      {"chain of ten applies nine", ten, 9.0},
      {"loop ends after nine", loop, 9.0},
      {"short 124 is the identity, parent still applies, named once",
       {{124, "1.,0.,0.", 3}, {124, shift}, {110, "0.,0.,0.,0.,0.,0.", 1}, {110, "0.,0.,0.,0.,0.,0.", 1}},
       1.0,
       {"Entité 124 (DE 1) incomplète — transformation identité supposée"}},
      {"pointer to a line",
       {{110, "0.,0.,0.,0.,0.,0."}, {110, "0.,0.,0.,0.,0.,0.", 1}},
       0.0,
       {"Transformation DE 1 introuvable (pas d'entité 124) — aucune transformation appliquée"}},
      {"pointer past the directory",
       {{110, "0.,0.,0.,0.,0.,0.", 99}},
       0.0,
       {"Transformation DE 99 introuvable (pas d'entité 124) — aucune transformation appliquée"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportedWireframe w = read(c.entities);
    ASSERT_FALSE(w.curves.empty());
    // back() is the last entity, the one with the placement under test; in the pointer-to-a-line
    // case the first line is a curve too.
    expect_point(std::get<Line>(w.curves.back()).a, {c.x, 0, 0});
    EXPECT_EQ(w.warnings, c.warnings);
  }

  // Composition: the entry's own matrix first, then its parent's (a turn about Z, then a shift).
  IgesFile file;
  const auto parsed = parse_iges_sections(iges_file(
      {{124, "0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.", 3}, {124, "1.,0.,0.,5.,0.,1.,0.,0.,0.,0.,1.,0."}}));
  ASSERT_TRUE(parsed.has_value());
  IgesTransformCache cache;
  // For a point this means turn, then shift: the origin goes to (5, 0, 0). The other order would
  // turn the shift as well and give (0, 5, 0).
  const IgesTransform t = iges_transform(*parsed, 1, 0, cache);
  EXPECT_EQ(t.rotation, (std::array<std::array<double, 3>, 3>{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}));
  EXPECT_EQ(t.translation, (Point3{5, 0, 0}));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.at(1), t);
  EXPECT_EQ(iges_transform(*parsed, 0, 0, cache), IgesTransform{});
  // Depth 9 gives the identity although DE 1 is in the cache by now, so the depth limit comes
  // before the lookup.
  EXPECT_EQ(iges_transform(*parsed, 1, 9, cache), IgesTransform{});
}

TEST(IgesReader, DependantsAndMembers) {
  const std::string dependent = "00010000";
  struct Case {
    const char* name;
    std::vector<TestEntity> entities;
    std::size_t curves;
    // Counts curves only: the dependent composites in these cases add nothing to it.
    std::size_t skipped;
  };
  // A line is kept if the second pair of its status digits is 00 or 02, or if a composite or a
  // subfigure that is itself kept lists it. In the nested case DE 5 is free and claims 3, which
  // then claims 1. Entity use 05 overrules a claim, and a composite that has it can claim nothing.
  // In the subfigure case both 408 entries point to DE 5, yet the two lines come out once.
  const Case cases[] = {
      {"dependent line claimed by nothing", {{110, "0.,0.,0.,1.,0.,0.", 0, dependent}}, 0, 1},
      {"logically dependent line is free", {{110, "0.,0.,0.,1.,0.,0.", 0, "00020000"}}, 1, 0},
      {"both dependencies", {{110, "0.,0.,0.,1.,0.,0.", 0, "00030000"}}, 0, 1},
      // The nested composite comes before its parent: it counts once the parent claims it.
      {"nested composite curves",
       {{110, "0.,0.,0.,1.,0.,0.", 0, dependent}, {102, "1,1", 0, dependent}, {102, "1,3"}}, 1, 0},
      {"a dependent composite claims nothing",
       {{110, "0.,0.,0.,1.,0.,0.", 0, dependent}, {102, "1,1", 0, dependent}}, 0, 1},
      {"a parametric composite claims nothing",
       {{110, "0.,0.,0.,1.,0.,0.", 0, dependent}, {102, "1,1", 0, "00000500"}}, 0, 1},
      {"subfigure members are read once",
       {{110, "0.,0.,0.,1.,0.,0.", 0, dependent},
        {110, "1.,0.,0.,1.,1.,0.", 0, dependent},
        {308, "0,6HSUBFIG,2,1,3"},
        {408, "5,10.,0.,0.,1."},
        {408, "5,20.,0.,0.,1."}},
       2, 0},
      {"entity use 5 is set aside even when claimed",
       {{110, "0.,0.,0.,1.,0.,0.", 0, "00010500"}, {102, "1,1"}}, 0, 1},
      {"a claimed independent line is read once",
       {{110, "0.,0.,0.,1.,0.,0."}, {102, "1,1"}}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportedWireframe w = read(c.entities);
    EXPECT_EQ(w.curves.size(), c.curves);
    EXPECT_EQ(w.skipped_surface_curves, c.skipped);
    EXPECT_TRUE(w.warnings.empty());
  }
}

// Each dependent composite is claimed by the one after it, the last alone being independent:
// the claim has to travel back through the whole chain before the line counts.
TEST(IgesReader, LongNestedChainListedChildFirst) {
  const std::string dependent = "00010000";
  constexpr int k_depth = 2000;
  std::vector<TestEntity> entities{{110, "0.,0.,0.,1.,0.,0.", 0, dependent}};
  for (int i = 1; i <= k_depth; ++i) {
    // Entity i lists entity i - 1, whose DE number is 2(i - 1) + 1; the first composite lists the
    // line at DE 1.
    entities.push_back({102, fmt::format("1,{}", 2 * (i - 1) + 1), 0,
                        i == k_depth ? "00000000" : dependent});
  }
  const ImportedWireframe claimed = read(entities);
  EXPECT_EQ(claimed.curves.size(), 1u);
  EXPECT_EQ(claimed.skipped_surface_curves, 0u);
  entities.back().status = dependent;  // now nothing claims the chain
  const ImportedWireframe unclaimed = read(entities);
  EXPECT_EQ(unclaimed.curves.size(), 0u);
  EXPECT_EQ(unclaimed.skipped_surface_curves, 1u);
}

TEST(IgesReader, SurfaceSetReachesThroughReferences) {
  struct Case {
    const char* name;
    std::vector<TestEntity> entities;
    std::size_t curves;
    std::size_t skipped;
    bool closing_note;
  };
  const Case cases[] = {
      {"ruled surface rails",
       {{110, "0.,0.,0.,1.,0.,0."}, {110, "0.,1.,0.,1.,1.,0."}, {118, "1,3,0,0"}}, 0, 2, true},
      {"surface of revolution: axis and generatrix",
       {{110, "0.,0.,0.,0.,0.,1."}, {100, "0.,0.,0.,1.,0.,1.,0."}, {120, "1,3,0.,3.14"}}, 0, 2, true},
      {"face of a solid through loop and edge list",
       {{110, "0.,0.,0.,1.,0.,0."},
        {502, "1,2,0.,0.,0.,1.,0.,0."},
        {504, "1,1,3,1,3,2"},
        {508, "1,0,5,1,1,0"},
        {510, "0,1,1,7"},
        {514, "1,9,1"},
        {186, "11,1,0"},
        {110, "5.,5.,5.,6.,6.,6."}},
       1, 1, false},
      {"self-reference ends",
       {{142, "1,1,1,1,1"}, {110, "0.,0.,0.,1.,0.,0."}}, 1, 0, false},
      {"reference to a missing entry", {{118, "99,3"}, {110, "0.,0.,0.,1.,0.,0."}}, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportedWireframe w = read(c.entities);
    EXPECT_EQ(w.curves.size(), c.curves);
    EXPECT_EQ(w.skipped_surface_curves, c.skipped);
    EXPECT_EQ(w.warnings, c.closing_note ? std::vector<std::string>{k_surfaces_only}
                                         : std::vector<std::string>{});
    EXPECT_TRUE(w.unsupported.empty());
  }
}

// The imported curves, once discretised, lie where the file puts them.
TEST(IgesReader, DiscretisedCurvesLieOnTheFileGeometry) {
  struct Case {
    const char* file;
    Point3 centre;
    double radius;
  };
  const Case cases[] = {
      {"full_arc.igs", {5, 5, 2}, 10.0},
      {"mirrored_arc.igs", {0, 20, 0}, 10.0},
      {"nurbs.igs", {0, 0, 0}, 10.0},  // a rational quarter circle, in metres
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImportedWireframe w = read_fixture(c.file);
    ASSERT_EQ(w.curves.size(), 1u);
    // The vertices themselves must lie on the curve to 1e-9, far closer than the 0.1 given to the
    // discretiser.
    const std::vector<Point3> points = discretize_curve(w.curves.front(), 0.1);
    // Two points alone could be the ends of one chord and would pass the radius test without
    // showing a curve.
    ASSERT_GE(points.size(), 3u);
    for (const Point3& p : points) {
      const double dx = p[0] - c.centre[0];
      const double dy = p[1] - c.centre[1];
      EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), c.radius, 1e-9);
      EXPECT_NEAR(p[2], c.centre[2], 1e-9);
    }
  }
  // The mirrored arc still runs from the image of its start to the image of its end.
  const auto mirrored = discretize_curve(read_fixture("mirrored_arc.igs").curves.at(0), 0.1);
  expect_point(mirrored.front(), {10, 20, 0});
  expect_point(mirrored.back(), {0, 10, 0});
  // Unmirrored, the arc would rise from y = 20 to 30.
  for (const Point3& p : mirrored) EXPECT_LE(p[1], 20 + 1e-9);  // the mirrored side only
}

TEST(IgesReader, ChildReferences) {
  struct Case {
    std::int64_t type;
    const char* params;
    std::vector<std::uint64_t> refs;
  };
  // The first value is the type number, as in the lists from entity_parameters. References are cut
  // to integers, so 5.7 is 5, and zero or negative ones are dropped. In the first 508 two edges
  // follow: type 0, list 21, index 1, sense 0 and 1 curve (0, 31); then list 23 with 2 curves, 33
  // and 35. In the first 141 the surface 7 comes first, then 2 boundaries: 9 with 11 and 13, and
  // 15 with none.
  const Case cases[] = {
      {102, "102,3,1,0,5.7", {1, 5}},
      {108, "108,0.,0.,1.,0.,9,1.,1.,1.,1.", {9}},
      {118, "118,-3,0.5", {}},
      {120, "120,4,6,0.,1.", {4, 6}},
      {122, "122,8,1.,1.,1.", {8}},
      {140, "140,1.,0.,0.,1.,12", {12}},
      {141, "141,1,1,7,2,9,1,2,11,13,15,2,0", {7, 9, 11, 13, 15}},
      {142, "142,1,2,3,4,1", {2, 3, 4}},
      {143, "143,0,9,2,11,13", {9, 11, 13}},
      {144, "144,1,1,2,3,5,7", {1, 3, 5, 7}},
      {186, "186,41,1,2,43,1,45,0", {41, 43, 45}},
      {308, "308,0,4HNAME,2,21,23", {21, 23}},
      {504, "504,2,61,0,0,0,0,63,0,0,0,0", {61, 63}},
      {508, "508,2,0,21,1,0,1,0,31,0,23,2,1,2,0,33,0,35", {21, 31, 23, 33, 35}},
      {510, "510,1,2,1,3,5", {1, 3, 5}},
      {514, "514,3,51,1,53,0,55,1", {51, 53, 55}},
      {110, "110,1,2,3,4,5,6", {}},
      // Absurd counts stop at the end of the parameters.
      {102, "102,1e18,1", {1}},
      {141, "141,0,0,0,1e300,3,0,1e300", {3}},
      {508, "508,1e18,0,1,0,0,1e18", {1}},
      {514, "514,inf,2", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(iges_child_refs(c.type, split_iges_parameters(c.params, ',', ';')), c.refs);
  }
}

}  // namespace
}  // namespace talvorn::io
