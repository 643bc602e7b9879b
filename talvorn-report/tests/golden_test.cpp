// Both documents of a small solved frame against their golden files, with the figures they show
// worked out again here from the model and the raw results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "report_test_util.hpp"
#include "sample_frame.hpp"

namespace talvorn::report {
namespace {

using testing::SampleFrame;

// The format must take exactly one double. Text longer than 127 characters would be cut, which the
// short figures here do not reach.
std::string printf_text(const char* format, double v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The frame is built on the first call and then shared by the tests that ask for it, so it is
// solved once. It is const because a change made by one test would alter the pages of the next.
const SampleFrame& frame() {
  static const SampleFrame f;
  return f;
}

/// Mass of the listed segments, kg, from lengths, areas and densities.
double mass_kg(const SampleFrame& f, const std::vector<Id>& segments) {
  double kg = 0;
  for (const Id id : segments) {
    // Each listed segment needs both a section and a material of its own: the optionals are read
    // without a check, and at() throws on an unknown id.
    const Segment& s = f.model.segments.at(id);
    const Vec3& a = f.model.nodes.at(s.a).pos;
    const Vec3& b = f.model.nodes.at(s.b).pos;
    const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    // mm times mm² times tonnes per mm³ gives tonnes, and 1000 turns them into kg.
    kg += length * section_properties(f.model.sections.at(*s.section).shape).a *
          f.model.materials.at(*s.material).density * 1000.0;
  }
  return kg;
}

// The factor starts at infinity so that the first station replaces it. A critical id of 0 means
// that no station had a stress above 0.
struct Extremes {
  double u = 0, svm = 0, sf = std::numeric_limits<double>::infinity();
  Id critical = 0;
};

// Works from the raw stations and displacements, not from the maxima stored in the result, so that
// the two can be compared. An element and its result share the same index, and inactive ones have
// no record. On equal stresses the first one found stays critical.
Extremes extremes_of(const SampleFrame& f, const CaseResult& r) {
  Extremes e;
  for (const auto& d : r.displacements) e.u = std::max(e.u, std::hypot(d[0], d[1], d[2]));
  for (std::size_t i = 0; i < r.elements.size(); ++i) {
    if (!r.elements[i]) continue;
    for (const Station& s : r.elements[i]->stations) {
      if (s.sigma_vm > e.svm) {
        e.svm = s.sigma_vm;
        e.critical = f.mesh.elements[i].segment;
      }
      e.sf = std::min(e.sf, s.safety_factor);
    }
  }
  return e;
}

const char* class_of(double sf) { return sf >= 2 ? "ok" : sf >= 1 ? "warn" : "bad"; }

// The golden file catches any change in the page but cannot tell whether its figures were right
// when it was saved. The rest of the test therefore works them out again and looks for them in the
// text.
TEST(Golden, CalcReportOfTheSampleFrame) {
  const SampleFrame& f = frame();
  ASSERT_EQ(f.results.cases.size(), 2u) << (f.results.messages.empty() ? "" : f.results.messages.back());
  const std::string doc = f.calc_report(true);
  testing::expect_golden("calc_report_en.html", doc);

  const double kg = mass_kg(f, {f.left, f.top, f.right, f.brace});
  EXPECT_NE(doc.find("<b>" + printf_text("%.1f", kg) + "</b> kg (total mass)"), std::string::npos);
  // 5302.8 mm of beams, to the millimetre.
  EXPECT_NE(doc.find("<b>5.303</b> m of beams"), std::string::npos);

  std::vector<std::string> classes;
  for (const auto& [id, r] : f.results.cases) {
    const LoadCase& lc = f.model.cases.at(id);
    SCOPED_TRACE(lc.name);
    const Extremes e = extremes_of(f, r);
    EXPECT_NEAR(r.max_displacement, e.u, 1e-9 * e.u);
    EXPECT_NEAR(r.max_von_mises, e.svm, 1e-9 * e.svm);
    EXPECT_NEAR(r.min_safety_factor, e.sf, 1e-9 * e.sf);
    // Holds because the segments share one steel with a yield stress of 355 MPa, so the lowest
    // factor is found where the stress is highest.
    EXPECT_NEAR(e.sf, 355.0 / e.svm, 1e-9 * e.sf);
    classes.push_back(class_of(e.sf));
    const std::string row = "<tr><td>" + lc.name + "</td><td>" + printf_text("%.2f", e.u) +
                            "</td><td>" + printf_text("%.1f", e.svm) + "</td><td>" +
                            std::to_string(e.critical) + "</td>\r\n      <td class=\"" +
                            class_of(e.sf) + "\">" + printf_text("%.2f", e.sf) + "</td>";
    EXPECT_NE(doc.find(row), std::string::npos) << row;
    EXPECT_NE(doc.find("<b class=\"" + std::string(class_of(e.sf)) + "\">" +
                       printf_text("%.2f", e.sf) + "</b> min SF"),
              std::string::npos);

    // Reactions balance the applied loads; each row shows its support's values.
    double sum[3] = {0, 0, 0};
    ASSERT_EQ(r.reactions.size(), 2u);
    for (const Reaction& reaction : r.reactions) {
      for (int k = 0; k < 3; ++k) sum[k] += reaction.values[k];
      std::string cells = "<tr><td>" + std::to_string(reaction.node) + "</td>";
      for (const double v : reaction.values) cells += "<td>" + format_report_number(v) + "</td>";
      EXPECT_NE(doc.find(cells + "</tr>"), std::string::npos) << cells;
    }
    const Vec3 applied = id == f.vertical ? Vec3{0, 0, -4000} : Vec3{30000, 0, 0};
    // The supports push back against the load, so their sum is its opposite: 4000 N upwards for
    // the vertical case.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], -applied[k], 1e-6);
  }
  // The frame is meant to show two different verdicts.
  EXPECT_NE(classes[0], classes[1]);

  const auto svgs = testing::inline_svgs(doc);
  // One drawing of the model and one for each of the two cases.
  EXPECT_EQ(svgs.size(), 3u);
  // An empty optional means that the checker could not run, and empty text means that it found
  // nothing. value_or lets the test pass on a machine without python3.
  EXPECT_EQ(testing::xml_problems(svgs, "golden_calc").value_or(""), "");
}

TEST(Golden, StudyPageOfTheSampleFrame) {
  const SampleFrame& f = frame();
  ASSERT_EQ(f.study.combinations.size(), 2u);
  const std::string doc = f.study_page(false);
  testing::expect_golden("study_fr.html", doc);

  const double kg = mass_kg(f, {f.left, f.top, f.right, f.brace});
  // The second combination leaves out the brace, so its mass is the full one less this. The change
  // is printed with its sign, here a minus.
  const double brace_kg = mass_kg(f, {f.brace});
  EXPECT_NEAR(f.study.base_mass, kg, 1e-9 * kg);
  EXPECT_NE(doc.find("Structure complète <b>" + printf_text("%.2f", kg) + " kg</b>"),
            std::string::npos);
  // Values table: the lighter combination and its mass change; the base readings at the corner
  // are those of the static results.
  EXPECT_NE(doc.find("<b>Sans diagonale</b></td><td>" + printf_text("%.2f", kg - brace_kg) +
                     "</td><td>" + printf_text("%+.2f", -brace_kg) + "</td>"),
            std::string::npos);
  for (const auto& [id, r] : f.results.cases) {
    const auto& d = r.displacements.at(f.mesh.node_index.at(f.n3));
    // Only the first three displacement components are translations in mm, so the rotations after
    // them stay out of the length.
    const std::string u = printf_text("%.3f", std::hypot(d[0], d[1], d[2]));
    SCOPED_TRACE(f.model.cases.at(id).name);
    EXPECT_NE(doc.find("<td class=\"l\">" + f.model.cases.at(id).name + "</td><td>oui</td><td>" +
                       printf_text("%.1f", r.max_von_mises) + "</td><td>" +
                       printf_text("%.3f", r.max_displacement) + "</td><td>" +
                       printf_text("%.2f", r.min_safety_factor) + "</td><td>" + u + "</td>"),
              std::string::npos);
  }
  // The charts marked u are visible when the page opens, and those marked s are written too but
  // start hidden.
  EXPECT_EQ(testing::count(doc, "<g class=\"chart\" data-metric=\"u\">"), 2);
  EXPECT_EQ(testing::count(doc, "<g class=\"chart\" data-metric=\"s\" style=\"display:none\">"), 2);
  EXPECT_EQ(testing::xml_problems(testing::inline_svgs(doc), "golden_study").value_or(""), "");
}

// Proves that the check used above can fail. The three drawings have an unclosed element, a bare
// ampersand and an attribute without quotes, and each must be reported under its own index.
TEST(Golden, XmlCheckCatchesBrokenDrawings) {
  const auto problems = testing::xml_problems(
      {"<svg><line x1=\"1\"></svg>", "<svg><text>a & b</text></svg>", "<svg a=b/>"}, "broken");
  if (!problems) GTEST_SKIP() << "python3 is not installed";
  EXPECT_NE(problems->find("fragment0"), std::string::npos);
  EXPECT_NE(problems->find("fragment1"), std::string::npos);
  EXPECT_NE(problems->find("fragment2"), std::string::npos);
}

}  // namespace
}  // namespace talvorn::report
