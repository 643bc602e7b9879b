/*
 * Checks that curves and points read from STEP text land where the file's placements put them,
 * through representation relationships or mapped items. Most tests build a text from Frame values
 * with axis_text and placed, read it with read_ok, and compare the result with positions worked
 * out by the vector helpers here. The rule under test: a point p of a part goes to
 * target.out(source.in(p)), repeated for each level up to the root. Unreadable, cyclic or too
 * numerous placements must end in a warning and not in a failed read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "talvorn/io/discretize.hpp"
#include "talvorn/io/step.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {
namespace {

constexpr double pi = std::numbers::pi;

// Adds the file frame around data. A failed read is recorded without stopping the test, and an
// empty wireframe is returned.
ImportedWireframe read_ok(const std::string& data) {
  auto r = read_step("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + data + "\nENDSEC;\n");
  EXPECT_TRUE(r) << (r ? "" : r.error().detail);
  return r ? std::move(*r) : ImportedWireframe{};
}

// With lengths in millimetres the coordinates come out as written, so expected values need no
// scaling.
const std::string k_mm = "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";

Point3 add(const Point3& a, const Point3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point3 scaled(const Point3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Point3 unit(const Point3& a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }

// Rotation by `angle` about `axis` (Rodrigues).
Point3 rotate(const Point3& axis, double angle, const Point3& v) {
  // The formula needs a unit axis, so (1, 1, 0) may be passed as it is. A quarter turn of (1, 0,
  // 0) about z gives cos * v + sin * (u x v) = (0, 1, 0); the last term is 0 as v is perpendicular
  // to u.
  const Point3 u = unit(axis);
  return add(add(scaled(v, std::cos(angle)), scaled(cross(u, v), std::sin(angle))),
             scaled(u, dot(u, v) * (1 - std::cos(angle))));
}

// An axis placement as written in a file: location, axis and reference direction, the latter
// two not necessarily unit nor perpendicular.
struct Frame {
  // The defaults describe the identity: out and in then return their argument.
  Point3 origin{};
  Point3 axis{0, 0, 1};
  Point3 ref{1, 0, 0};

  Point3 z() const { return unit(axis); }
  // Removes the part of ref along z, then normalises, so ref must not be parallel to axis. For
  // axis (0, 1, 1) and ref (1, 1, 0): z = (0, 0.707, 0.707), ref - 0.707 * z = (1, 0.5, -0.5), and
  // x = (0.816, 0.408, -0.408).
  Point3 x() const { return unit(add(ref, scaled(z(), -dot(ref, z())))); }
  // Already of unit length, as z and x are unit and perpendicular; this order makes the frame
  // right-handed.
  Point3 y() const { return cross(z(), x()); }
  // Local coordinates to those of the representation, and back.
  Point3 out(const Point3& p) const {
    return add(origin, add(add(scaled(x(), p[0]), scaled(y(), p[1])), scaled(z(), p[2])));
  }
  Point3 in(const Point3& p) const {
    // Undoes out: the axes are orthonormal, so each local coordinate is a dot product.
    const Point3 d = add(p, scaled(origin, -1));
    return {dot(d, x()), dot(d, y()), dot(d, z())};
  }
  // Directions take the rotation alone: the origin that out adds is subtracted again, and unturn
  // cancels it the other way round.
  Point3 turn(const Point3& v) const { return add(out(v), scaled(origin, -1)); }
  Point3 unturn(const Point3& v) const { return in(add(v, origin)); }
};

// 17 significant digits bring a double back exactly. A whole number gets a trailing dot, since a
// STEP real needs one: 300 becomes "300.".
std::string num(double v) { return fmt::format("{:.17g}", v) + (std::trunc(v) == v ? "." : ""); }
std::string triple(const Point3& p) { return fmt::format("({},{},{})", num(p[0]), num(p[1]), num(p[2])); }

// "#id=AXIS2_PLACEMENT_3D" with its point and directions at id+1 to id+3.
std::string axis_text(int id, const Frame& f) {
  // A caller must leave the three ids after id free, because a second definition of an id would
  // replace the first.
  return fmt::format(
      "#{0}=AXIS2_PLACEMENT_3D('',#{1},#{2},#{3});#{1}=CARTESIAN_POINT('',{4});#{2}=DIRECTION('',{5});"
      "#{3}=DIRECTION('',{6});\n",
      id, id + 1, id + 2, id + 3, triple(f.origin), triple(f.axis), triple(f.ref));
}

std::string placed(int id, int part, int parent, int from, int to) {
  // Also takes id + 1, for the transformation. The part is moved so that its frame from falls on
  // frame to of the parent.
  return fmt::format(
      "#{0}=(REPRESENTATION_RELATIONSHIP('','',#{1},#{2})REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{3})"
      "SHAPE_REPRESENTATION_RELATIONSHIP());#{3}=ITEM_DEFINED_TRANSFORMATION('','',#{4},#{5});\n",
      id, part, parent, id + 1, from, to);
}

void expect_point(const Point3& p, const Point3& q, double tol = 1e-9) {
  EXPECT_NEAR(p[0], q[0], tol);
  EXPECT_NEAR(p[1], q[1], tol);
  EXPECT_NEAR(p[2], q[2], tol);
}

Point3 arc_point(const Arc& a, double t) {
  // The second axis of the circle is normal x x_axis, so t grows counter-clockwise seen from the
  // tip of the normal.
  return add(a.center, add(scaled(a.x_axis, a.radius * std::cos(t)),
                           scaled(cross(a.normal, a.x_axis), a.radius * std::sin(t))));
}

TEST(StepPlacement, PartsOfAnAssemblyComeInWhereItPlacesThem) {
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/assembly_placed.stp", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto r = import_file("assembly_placed.stp", bytes);
  ASSERT_TRUE(r);
  const ImportedWireframe& w = *r;
  EXPECT_TRUE(w.warnings.empty());
  EXPECT_TRUE(w.unsupported.empty());
  ASSERT_EQ(w.curves.size(), 3u);

  // The edge of the line part, moved to z = 300.
  ASSERT_TRUE(std::holds_alternative<Line>(w.curves[0]));
  expect_point(std::get<Line>(w.curves[0]).a, {0, 0, 300});
  expect_point(std::get<Line>(w.curves[0]).b, {400, 0, 300});

  // The circle part, turned 35° about (1, 1, 0) and moved to x = 500.
  const auto place = [](const Point3& p) { return add(rotate({1, 1, 0}, 35 * pi / 180, p), {500, 0, 0}); };
  ASSERT_TRUE(std::holds_alternative<Arc>(w.curves[1]));
  const Arc& circle = std::get<Arc>(w.curves[1]);
  expect_point(circle.center, {500, 0, 0});
  expect_point(circle.normal, rotate({1, 1, 0}, 35 * pi / 180, {0, 0, 1}));
  EXPECT_NEAR(circle.radius, 100, 1e-9);
  // Only the difference is checked, because a full circle may start at any angle.
  EXPECT_NEAR(circle.end - circle.start, 2 * pi, 1e-12);
  for (const Point3& p : discretize_curve(w.curves[1], 0.5)) {
    const Point3 d = add(p, {-500, 0, 0});
    // Distance alone would accept any point of a sphere; the dot product puts it in the circle's
    // plane.
    EXPECT_NEAR(std::sqrt(dot(d, d)), 100, 1e-9);
    EXPECT_NEAR(dot(d, circle.normal), 0, 1e-9);
  }
  // The quarter runs between the placed trim points.
  ASSERT_TRUE(std::holds_alternative<Arc>(w.curves[2]));
  const Arc& quarter = std::get<Arc>(w.curves[2]);
  expect_point(arc_point(quarter, quarter.start), place({100, 0, 0}));
  expect_point(arc_point(quarter, quarter.end), place({0, 100, 0}));
  // The middle tells the 90° arc from the 270° one with the same ends, whose middle would lie on
  // the opposite side.
  expect_point(arc_point(quarter, (quarter.start + quarter.end) / 2),
               place({100 * std::cos(pi / 4), 100 * std::sin(pi / 4), 0}));
}

TEST(StepPlacement, NestedAssemblyWithAPartPlacedTwice) {
  // The root holds a sub-assembly; the sub-assembly holds the same part twice. The part's own
  // frame (the first item of its placements) is not at its origin.
  const Frame sub_place{{1000, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  // Neither unit nor perpendicular: (1, 2, 2) has length 3 and ref is oblique to it, so the reader
  // has to build the axes as Frame does.
  const Frame part_frame{{10, 0, 0}, {1, 2, 2}, {1, 0, 0}};
  const Frame first{{0, 100, 0}, {0, 1, 1}, {1, 1, 0}};
  const Frame second{{0, -100, 50}, {1, 0, 0}, {0, 0, 1}};
  std::string data = k_mm + "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)REPRESENTATION_CONTEXT('',''));\n";
  data += "#100=SHAPE_REPRESENTATION('root',(#101,#110),#2);" + axis_text(101, Frame{}) + axis_text(110, sub_place);
  data += "#200=SHAPE_REPRESENTATION('sub',(#210,#220),#2);" + axis_text(210, first) + axis_text(220, second);
  data += "#300=SHAPE_REPRESENTATION('part',(#301,#310),#2);" + axis_text(310, part_frame);
  data +=
      "#301=GEOMETRIC_SET('',(#302,#303,#304));"
      "#302=POLYLINE('',(#320,#321,#322));#303=B_SPLINE_CURVE_WITH_KNOTS('',2,(#320,#321,#322),"
      ".UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);#304=CARTESIAN_POINT('',(7.,8.,9.));"
      "#320=CARTESIAN_POINT('',(0.,0.,0.));#321=CARTESIAN_POINT('',(30.,40.,0.));"
      "#322=CARTESIAN_POINT('',(60.,0.,-20.));\n";
  // #400 puts the sub-assembly in the root; #410 and #420 put the part in the sub-assembly, from
  // the same part frame #310 to two different frames.
  data += placed(400, 200, 100, 101, 110) + placed(410, 300, 200, 310, 210) + placed(420, 300, 200, 310, 220);
  const ImportedWireframe w = read_ok(data);
  EXPECT_TRUE(w.warnings.empty());

  const Frame* places[] = {&first, &second};
  // From the part to its own frame, out to the sub-assembly, then out to the root. The source
  // frame #101 is the identity, so the last step needs no in. sub_place maps (x, y, z) to (1000 -
  // y, x, z): (0, 100, 0) goes to (900, 0, 0).
  const auto where = [&](int k, const Point3& p) { return sub_place.out(places[k]->out(part_frame.in(p))); };
  const std::vector<Point3> pts = {{0, 0, 0}, {30, 40, 0}, {60, 0, -20}};
  // Each member in both places before the next member.
  ASSERT_EQ(w.curves.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(std::holds_alternative<Polyline>(w.curves[k]));
    ASSERT_TRUE(std::holds_alternative<Nurbs>(w.curves[2 + k]));
    const auto& poly = std::get<Polyline>(w.curves[k]).points;
    const auto& ctrl = std::get<Nurbs>(w.curves[2 + k]).control_points;
    ASSERT_EQ(poly.size(), 3u);
    ASSERT_EQ(ctrl.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      expect_point(poly[i], where(k, pts[i]));
      expect_point(ctrl[i], where(k, pts[i]));
    }
  }
  ASSERT_EQ(w.points.size(), 2u);
  expect_point(w.points[0], where(0, {7, 8, 9}));
  expect_point(w.points[1], where(1, {7, 8, 9}));
}

TEST(StepPlacement, MappedItemsPlaceTheirRepresentation) {
  // A circle straight in the mapped representation's items (read by the pass over free curves),
  // mapped twice, and once more through a map whose target cannot be read.
  const Frame origin{{5, 5, 0}, {0, 0, 1}, {1, 1, 0}};
  const Frame target1{{100, 200, 300}, {1, 1, 1}, {1, 0, 0}};
  const Frame target2{{-50, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  const Frame circle_frame{{20, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  std::string data = k_mm;
  // The context #2 is named but not defined; the reader gives no warning for that.
  data += "#100=SHAPE_REPRESENTATION('root',(#101,#102,#103),#2);";
  data += "#101=MAPPED_ITEM('',#110,#120);#102=MAPPED_ITEM('',#110,#130);#103=MAPPED_ITEM('',#110,#999);\n";
  // The map pairs the frame #140 with the representation #200; a mapped item then moves #140 onto
  // its target.
  data += "#110=REPRESENTATION_MAP(#140,#200);" + axis_text(120, target1) + axis_text(130, target2) +
          axis_text(140, origin);
  data += "#200=SHAPE_REPRESENTATION('part',(#140,#210),#2);#210=CIRCLE('',#220,15.);" +
          axis_text(220, circle_frame);
  const ImportedWireframe w = read_ok(data);
  EXPECT_EQ(w.warnings, (std::vector<std::string>{
                            "#103 MAPPED_ITEM : placement #999 illisible — pièce laissée en place"}));
  ASSERT_EQ(w.curves.size(), 3u);
  const Frame* targets[] = {&target1, &target2};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(std::holds_alternative<Arc>(w.curves[k]));
    const Arc& a = std::get<Arc>(w.curves[k]);
    expect_point(a.center, targets[k]->out(origin.in({20, 0, 0})));
    expect_point(a.normal, targets[k]->turn(origin.unturn({0, 0, 1})));
    // Angle 0 lies at centre + radius * x_axis, 20 + 15 = 35 along x in the part, so this checks
    // the placed x axis as well.
    expect_point(arc_point(a, 0), targets[k]->out(origin.in({35, 0, 0})));
    EXPECT_NEAR(a.radius, 15, 1e-12);
  }
  // The unreadable one leaves the part where it is.
  ASSERT_TRUE(std::holds_alternative<Arc>(w.curves[2]));
  EXPECT_EQ(std::get<Arc>(w.curves[2]).center, (Point3{20, 0, 0}));
}

TEST(StepPlacement, CurvesOfTheRootStayAsTheyWere) {
  const std::string root =
      k_mm +
      "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.5,2.25,-3.));"
      "#12=AXIS2_PLACEMENT_3D('',#11,#13,#14);#13=DIRECTION('',(0.3,0.4,0.5));#14=DIRECTION('',(1.,0.,0.));"
      "#20=GEOMETRIC_CURVE_SET('',(#21,#22));#21=CIRCLE('',#12,12.5);#22=POLYLINE('',(#10,#11));\n";
  const ImportedWireframe before = read_ok(root);
  ASSERT_EQ(before.curves.size(), 2u);

  // The same curves in the root representation of an assembly that places a part.
  const std::string assembly =
      root + "#30=SHAPE_REPRESENTATION('root',(#20,#12,#31),#2);" +
      axis_text(31, Frame{{0, 0, 300}}) +
      "#40=SHAPE_REPRESENTATION('part',(#41,#12),#2);#41=GEOMETRIC_CURVE_SET('',(#42));"
      "#42=POLYLINE('',(#10,#11));\n" +
      placed(50, 40, 30, 12, 31);
  const ImportedWireframe after = read_ok(assembly);
  ASSERT_EQ(after.curves.size(), 3u);
  // Exact equality: sending the root's curves through an identity transformation could change the
  // last digits through rounding.
  EXPECT_EQ(after.curves[0], before.curves[0]);
  EXPECT_EQ(after.curves[1], before.curves[1]);
  EXPECT_EQ(after.warnings, before.warnings);
  // The part's polyline is moved from the shared frame #12 to #31.
  const Frame shared{{1.5, 2.25, -3}, {0.3, 0.4, 0.5}, {1, 0, 0}};
  const auto& poly = std::get<Polyline>(after.curves[2]).points;
  // #31 has default axes, so its out only adds 300 to z. #11 is the origin of #12, so it lands on
  // (0, 0, 300) itself.
  expect_point(poly[0], add(shared.in({0, 0, 0}), {0, 0, 300}));
  expect_point(poly[1], {0, 0, 300});
}

TEST(StepPlacement, UnreadablePlacementsLeaveThePartWithAWarning) {
  const std::string base = k_mm +
                           "#100=SHAPE_REPRESENTATION('root',(#101),#2);" + axis_text(101, Frame{}) +
                           "#200=SHAPE_REPRESENTATION('part',(#201),#2);#201=GEOMETRIC_CURVE_SET('',(#202));"
                           "#202=POLYLINE('',(#203,#204));#203=CARTESIAN_POINT('',(1.,2.,3.));"
                           "#204=CARTESIAN_POINT('',(4.,5.,6.));#111=CARTESIAN_POINT('',(0.,0.,9.));"
                           "#112=DIRECTION('',(0.,0.,1.));\n";
  const std::string rel =
      "#300=(REPRESENTATION_RELATIONSHIP('','',#200,#100)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#301)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());";
  const std::string kind = "#300 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement";
  struct Case {
    const char* what;
    std::string data;
    std::string warning;
  };
  // The warning names the entity that could not be read: a frame (#999, #110), the operator #301
  // when it is of another kind, or none when the operator is $. In the null direction case the bad
  // frame is the source, in the other frame cases the target. A reference along the axis has no
  // perpendicular part left to make x from.
  const Case cases[] = {
      {"missing axis", rel + "#301=ITEM_DEFINED_TRANSFORMATION('','',#101,#999);",
       kind + " #999 illisible — pièce laissée en place"},
      {"axis without location", rel + "#301=ITEM_DEFINED_TRANSFORMATION('','',#101,#110);#110=AXIS2_PLACEMENT_3D('',$,$,$);",
       kind + " #110 illisible — pièce laissée en place"},
      {"null direction",
       rel + "#301=ITEM_DEFINED_TRANSFORMATION('','',#110,#101);#110=AXIS2_PLACEMENT_3D('',#111,#113,$);"
             "#113=DIRECTION('',(0.,0.,0.));",
       kind + " #110 illisible — pièce laissée en place"},
      {"reference along the axis",
       rel + "#301=ITEM_DEFINED_TRANSFORMATION('','',#101,#110);#110=AXIS2_PLACEMENT_3D('',#111,#112,#112);",
       kind + " #110 illisible — pièce laissée en place"},
      {"other kind of operator",
       rel + "#301=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,#111,1.,$);",
       kind + " #301 illisible — pièce laissée en place"},
      {"no operator",
       "#300=(REPRESENTATION_RELATIONSHIP('','',#200,#100)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION($)"
       "SHAPE_REPRESENTATION_RELATIONSHIP());",
       kind + " illisible — pièce laissée en place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedWireframe w = read_ok(base + c.data);
    EXPECT_EQ(w.warnings, (std::vector<std::string>{c.warning}));
    ASSERT_EQ(w.curves.size(), 1u);
    EXPECT_EQ(std::get<Polyline>(w.curves[0]).points, (std::vector<Point3>{{1, 2, 3}, {4, 5, 6}}));
  }
  // A readable one with the same part moves it.
  const ImportedWireframe ok =
      read_ok(base + rel + "#301=ITEM_DEFINED_TRANSFORMATION('','',#101,#110);#110=AXIS2_PLACEMENT_3D('',#111,$,$);");
  EXPECT_TRUE(ok.warnings.empty());
  // Without axis and reference the frame takes z and x by default, so #110 only shifts by 9 in z:
  // 3 to 12 and 6 to 15.
  EXPECT_EQ(std::get<Polyline>(ok.curves[0]).points, (std::vector<Point3>{{1, 2, 12}, {4, 5, 15}}));
}

TEST(StepPlacement, CyclesAndRunawayAssembliesAreBounded) {
  const std::string poly =
      "#10=CARTESIAN_POINT('',(0.,0.,0.));#11=CARTESIAN_POINT('',(1.,0.,0.));";
  // Two parts placed in each other, and a part placed in itself: each placement that leads
  // back is cut.
  {
    const std::string data = k_mm + poly + "#100=SHAPE_REPRESENTATION('a',(#101,#110,#120),#2);" +
                             "#101=GEOMETRIC_CURVE_SET('',(#102));#102=POLYLINE('',(#10,#11));" +
                             axis_text(110, Frame{}) + axis_text(120, Frame{{0, 0, 50}}) +
                             "#200=SHAPE_REPRESENTATION('b',(#201,#210,#220),#2);" +
                             "#201=GEOMETRIC_CURVE_SET('',(#202));#202=POLYLINE('',(#11,#10));" +
                             axis_text(210, Frame{}) + axis_text(220, Frame{{0, 70, 0}}) +
                             placed(300, 100, 200, 110, 220) + placed(310, 200, 100, 210, 120) +
                             placed(320, 100, 100, 110, 120);
    const ImportedWireframe w = read_ok(data);
    ASSERT_EQ(w.curves.size(), 2u);
    // #300 is followed, so a's line moves by 70 in y. #310 would lead back to a and #320 leads a
    // to itself: both are dropped, so b's line stays as written.
    EXPECT_EQ(std::get<Polyline>(w.curves[0]).points, (std::vector<Point3>{{0, 70, 0}, {1, 70, 0}}));
    EXPECT_EQ(std::get<Polyline>(w.curves[1]).points, (std::vector<Point3>{{1, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(w.warnings, (std::vector<std::string>{
                              "#310 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement renvoyant à la "
                              "pièce elle-même ignoré",
                              "#320 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement renvoyant à la "
                              "pièce elle-même ignoré"}));
  }
  // A chain of parts too deep to follow, and levels that each place the one below twice
  // (2^40 occurrences if followed naively).
  const auto chain = [&](int levels, int links, int curves) {
    // These ids lie far above those of the representations, which are 100 * (level + 1), at most
    // 50100 here.
    std::string data = k_mm + poly + axis_text(900000, Frame{}) + axis_text(900010, Frame{{1, 1, 0}});
    std::string members;
    for (int c = 0; c < curves; ++c) {
      data += fmt::format("#{}=POLYLINE('',(#10,#11));", 21 + c);
      members += fmt::format("{}#{}", c == 0 ? "" : ",", 21 + c);
    }
    data += "#20=GEOMETRIC_CURVE_SET('',(" + members + "));";
    // Level 0 holds the curves; each level is placed links times in the one above, up to the root
    // at level levels, which gives links^levels occurrences.
    for (int level = 0; level <= levels; ++level) {
      const int rep = 100 * (level + 1);
      data += fmt::format("#{}=SHAPE_REPRESENTATION('',({}#900000,#900010),#2);", rep, level == 0 ? "#20," : "");
      // Each relation takes two ids, hence the step of 2: rep + 1 and rep + 2, then rep + 3 and
      // rep + 4.
      for (int k = 0; k < links && level < levels; ++k) data += placed(rep + 2 * k + 1, rep, rep + 100, 900000, 900010);
    }
    return read_ok(data);
  };
  const ImportedWireframe deep = chain(500, 1, 1);
  ASSERT_EQ(deep.curves.size(), 1u);
  ASSERT_EQ(deep.warnings.size(), 1u);
  EXPECT_NE(deep.warnings[0].find("assemblage imbriqué trop profondément, placement ignoré"), std::string::npos);
  struct Wide {
    int levels;
    int curves;
    const char* warning;
  };
  // 2^15 = 32768 copies of four curves make 131072, above the 100,000 allowed below. Three curves
  // need 98304, so the limit falls in the fourth, #24. With 40 levels the message names a
  // relationship, since the occurrences alone are too many.
  const Wide wide_cases[] = {
      {40, 1, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : trop d'occurrences de pièces, suite ignorée"},
      // 2^15 occurrences of four curves each: the copies of the last one run out.
      {15, 4, "#24 : trop d'occurrences de pièces, suite ignorée"},
  };
  for (const Wide& c : wide_cases) {
    SCOPED_TRACE(c.levels);
    const ImportedWireframe wide = chain(c.levels, 2, c.curves);
    EXPECT_GE(wide.curves.size(), 1u);
    EXPECT_LE(wide.curves.size(), 100'000u);
    ASSERT_EQ(wide.warnings.size(), 1u);
    EXPECT_NE(wide.warnings[0].find(c.warning), std::string::npos) << wide.warnings[0];
  }
}

}  // namespace
}  // namespace talvorn::io
