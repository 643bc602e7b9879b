/*
 * Checks the SVG text that svg_frame_view produces, together with the projection and colour
 * functions behind it. Small models are built through SmallModel; the result tests then mesh the
 * model, start from an empty CaseResult and fill in just the stresses or displacements they need,
 * since results are indexed in step with the mesh. Exact string comparison pins the fixed markup,
 * while lines_of turns drawn lines back into numbers so that order, colour and position can be
 * compared. Expected positions are recomputed with project_point.
 */
#include "talvorn/report/svg_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "report_test_util.hpp"

namespace talvorn::report {
namespace {

using testing::count;
using testing::empty_result;
using testing::SmallModel;

// Compared character by character, and the size is written into it, so it matches only drawings
// requested at 640 by 420.
constexpr const char* k_open =
    "<svg width=\"640\" height=\"420\" viewBox=\"0 0 640 420\" "
    "xmlns=\"http://www.w3.org/2000/svg\" "
    "style=\"background:#fafbfc;border:1px solid #e0e3e8;border-radius:6px\">";

struct Line {
  double x1, y1, x2, y2;
  std::string stroke, width;
};

// Returns the lines in document order, which the tests rely on as drawing order. The pattern fixes
// attribute order and spacing, so a line written differently is silently left out; callers
// therefore check the size before indexing.
std::vector<Line> lines_of(const std::string& svg) {
  static const std::regex re(
      R"re(<line x1="([-0-9.]+)" y1="([-0-9.]+)" x2="([-0-9.]+)" y2="([-0-9.]+)" stroke="([^"]+)" stroke-width="([0-9.]+)" stroke-linecap="round"/>)re");
  std::vector<Line> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5], m[6]});
  }
  return out;
}

TEST(SvgFrameView, NothingToDrawGivesTheEmptyElement) {
  SmallModel m;
  EXPECT_EQ(svg_frame_view(m.model, nullptr, nullptr, 640, 420),
            "<svg width=\"640\" height=\"420\"></svg>");
  const Id a = m.node(0, 0, 0);
  const Id s = m.beam(a, a);
  m.model.segments.at(s).b = 999;  // end node missing
  EXPECT_EQ(svg_frame_view(m.model, nullptr, nullptr, 640, 420),
            "<svg width=\"640\" height=\"420\"></svg>");
}

TEST(SvgFrameView, VerticalSegmentTouchesTheLeftAndBottomMargins) {
  SmallModel m;
  // The segment projects to zero width, so the height alone sets the scale: 420 − 2 × 24 = 372,
  // giving y from 396 at the lower node to 24 at the upper one.
  m.beam(m.node(10, 20, 0), m.node(10, 20, 500));
  EXPECT_EQ(svg_frame_view(m.model, nullptr, nullptr, 640, 420),
            std::string(k_open) +
                "<line x1=\"24.0\" y1=\"396.0\" x2=\"24.0\" y2=\"24.0\" stroke=\"#5a6472\" "
                "stroke-width=\"2.2\" stroke-linecap=\"round\"/></svg>");
}

TEST(SvgFrameView, ProjectionAndNearestLinesFirst) {
  // Unequal coordinates make a swapped axis show up in the sums.
  const Projected p = project_point({1, 2, 3});
  EXPECT_DOUBLE_EQ(p.px, 0.5646424733950354 + 2 * 0.8253356149096783);
  EXPECT_DOUBLE_EQ(p.py, -0.35899254656020885 + 2 * 0.24560001502215767 + 3 * 0.900447102352677);
  EXPECT_DOUBLE_EQ(p.depth,
                   -0.7431710629138847 + 2 * 0.508430679033808 - 3 * 0.43496553411123023);

  // Two parallel vertical segments, the second farther from the viewer (+y raises the depth):
  // the nearer one comes first although its id is higher.
  SmallModel m;
  const Id far = m.beam(m.node(0, 1000, 0), m.node(0, 1000, 100));
  const Id near = m.beam(m.node(0, 0, 0), m.node(0, 0, 100));
  ASSERT_LT(far, near);
  const auto lines = lines_of(svg_frame_view(m.model, nullptr, nullptr, 640, 420));
  ASSERT_EQ(lines.size(), 2u);
  // The projected x is 0 for the near segment and about 825 for the far one before scaling.
  EXPECT_LT(lines[0].x1, lines[1].x1);  // the near segment sits left in this projection
}

TEST(SvgFrameView, UtilisationRamp) {
  // Inputs outside 0 to 1 clamp to the end colours and NaN takes the zero colour. At 0.75 red lies
  // halfway between 220 and 245, and 232.5 must come out as 232.
  const struct {
    double u;
    std::array<int, 3> rgb;
  } cases[] = {{0.0, {40, 170, 220}},  {0.25, {130, 170, 130}}, {0.5, {220, 170, 40}},
               {1.0, {245, 40, 20}},   {3.0, {245, 40, 20}},    {-1.0, {40, 170, 220}},
               {0.75, {232, 105, 30}}, {std::nan(""), {40, 170, 220}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u);
    EXPECT_EQ(utilisation_rgb(c.u), c.rgb);
  }
}

TEST(SvgFrameView, CaseViewColoursDeformedElementsOverTheGreyFrame) {
  SmallModel m;
  const Id a = m.node(0, 0, 0);
  const Id b = m.node(1000, 0, 0);
  const Id c = m.node(1000, 1000, 0);
  // The third argument sets the element count: 2 + 1 + 1 gives the four elements asserted below,
  // with indices 0 and 1 on s1, 2 on s2 and 3 on s3.
  const Id s1 = m.beam(a, b, 2);
  const Id s2 = m.beam(b, c, 1);
  const Id s3 = m.beam(a, c, 1);
  m.model.segments.at(s2).material.reset();  // coloured against 355 MPa
  const FeMesh mesh = build_fe_mesh(m.model);
  CaseResult r = empty_result(mesh);
  ASSERT_EQ(mesh.elements.size(), 4u);
  // s1: 177.5 MPa on its first element (u = 0.5), nothing on its second; s2: 88.75 (u = 0.25);
  // s3 deactivated.
  r.elements[0]->stations[2].sigma_vm = 177.5;
  r.elements[2]->stations[0].sigma_vm = 88.75;
  // Without a result the element loses its coloured line, but its segment keeps the grey one,
  // hence three of each.
  r.elements[3].reset();
  (void)s1;
  (void)s3;

  const std::string svg = svg_frame_view(m.model, &mesh, &r, 640, 420);
  EXPECT_TRUE(svg.starts_with(k_open));
  const auto lines = lines_of(svg);
  ASSERT_EQ(lines.size(), 6u);  // 3 grey segments + 3 deformed elements
  EXPECT_EQ(count(svg, "stroke=\"#c8ccd4\" stroke-width=\"1.2\""), 3);
  EXPECT_EQ(count(svg, "stroke-width=\"2.6\""), 3);
  EXPECT_EQ(count(svg, "stroke=\"rgb(220,170,40)\""), 1);
  EXPECT_EQ(count(svg, "stroke=\"rgb(130,170,130)\""), 1);
  EXPECT_EQ(count(svg, "stroke=\"rgb(40,170,220)\""), 1);
  EXPECT_EQ(count(svg, "#5a6472"), 0);
  // No displacement at all: a one-element segment's deformed line lies on its grey line and,
  // one unit deeper, is written after it.
  const auto on = [](const Line& p, const Line& q) {
    // Exact equality of doubles works here because both lines are parsed from equally rounded
    // text.
    return p.x1 == q.x1 && p.y1 == q.y1 && p.x2 == q.x2 && p.y2 == q.y2;
  };
  // The size serves as a "not found" value, which the assertions catch before it is used as an
  // index.
  std::size_t coloured = lines.size(), grey = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].stroke == "rgb(130,170,130)") coloured = i;
  ASSERT_LT(coloured, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].stroke == "#c8ccd4" && on(lines[i], lines[coloured])) grey = i;
  ASSERT_LT(grey, lines.size());
  EXPECT_LT(grey, coloured);
  EXPECT_EQ(testing::xml_problems({svg}, "case_view").value_or(""), "");
}

TEST(SvgFrameView, AmplifiesTheLargestDisplacementToEightPercentOfTheDiagonal) {
  SmallModel m;
  const Id a = m.node(0, 0, 0);
  const Id b = m.node(0, 1000, 0);
  m.beam(a, b, 1);
  const FeMesh mesh = build_fe_mesh(m.model);
  CaseResult r = empty_result(mesh);
  r.displacements[mesh.node_index.at(b)] = {0, 0, 2.0, 0, 0, 0};
  r.max_displacement = 2.0;
  const auto lines = lines_of(svg_frame_view(m.model, &mesh, &r, 640, 420));
  ASSERT_EQ(lines.size(), 2u);
  // Picked by colour, so the test does not depend on drawing order.
  const Line& grey = lines[0].stroke == "#c8ccd4" ? lines[0] : lines[1];
  const Line& bent = lines[0].stroke == "#c8ccd4" ? lines[1] : lines[0];
  // The tip rises by 0.08 × 1000 mm = 80 mm, i.e. 80 × cos 0.45 in projected units, and the fit
  // maps the drawing's extent (three distinct points) into 640 − 48 by 420 − 48.
  const Projected p0 = project_point({0, 0, 0});
  const Projected p1 = project_point({0, 1000, 0});
  const Projected p2 = project_point({0, 1000, 80});
  const double w = std::max({p0.px, p1.px, p2.px}) - std::min({p0.px, p1.px, p2.px});
  const double h = std::max({p0.py, p1.py, p2.py}) - std::min({p0.py, p1.py, p2.py});
  // Width governs: 592 / 825.3 is about 0.717, against 372 / 317.6, about 1.171. The tip therefore
  // moves about 51.7 units up the page.
  const double scale = std::min(592.0 / w, 372.0 / h);
  // Coordinates are printed to one decimal, so two of them can be off by 0.05 each; 0.11 just
  // covers that.
  EXPECT_NEAR(grey.y2 - bent.y2, scale * 80 * 0.900447102352677, 0.11);
  EXPECT_NEAR(grey.y1, bent.y1, 1e-9);
}

}  // namespace
}  // namespace talvorn::report
