/*
 * Builds study results by hand, without running a solver, and checks the HTML that
 * write_study_report makes of them. The small builders nest: readings go into case entries,
 * entries into combinations, and combinations into a StudyResults whose first combination is the
 * base. Most tests then search the page for exact fragments, so a change of markup, rounding or
 * wording shows up here. The numbers are chosen so that the percentages can be worked out by hand.
 */
#include "talvorn/report/study_report.hpp"

#include <gtest/gtest.h>

#include "report_test_util.hpp"

namespace talvorn::report {
namespace {

using testing::count;

SensorReading reading(const std::string& name, double u, double svm, double sf) {
  SensorReading r;
  r.name = name;
  r.displacement = u;
  r.max_von_mises = svm;
  r.min_safety_factor = sf;
  return r;
}

SensorReading no_element(const std::string& name) {
  SensorReading r;
  r.name = name;
  r.no_element = true;
  return r;
}

// The three trailing values are the maxima and minimum of the whole structure and are not derived
// from the readings. Entries that keep the defaults therefore show no change in those columns,
// whatever their sensors read.
StudyCaseResult entry(const std::string& case_name, std::vector<SensorReading> readings,
                      double svm = 100, double u = 1, double sf = 3.55) {
  StudyCaseResult e;
  e.case_name = case_name;
  e.solved = true;
  e.readings = std::move(readings);
  e.max_von_mises = svm;
  e.max_displacement = u;
  e.min_safety_factor = sf;
  return e;
}

// Leaves `solved` and the readings at their defaults, and combination() then lists the case as
// unsolved.
StudyCaseResult unsolved(const std::string& case_name) {
  StudyCaseResult e;
  e.case_name = case_name;
  return e;
}

// `delta` is negative for a lighter structure: base 100 with delta -10 gives a mass of 90. The
// unsolved list is filled once, from the cases passed in, so a test that replaces an entry
// afterwards has to set that list itself.
CombinationResult combination(const std::string& name, std::uint32_t mask, double base_mass,
                              double delta, std::vector<StudyCaseResult> cases) {
  CombinationResult c;
  c.name = name;
  c.mask = mask;
  c.mass = base_mass + delta;
  c.delta_mass = delta;
  c.cases = std::move(cases);
  for (const auto& e : c.cases)
    if (!e.solved) c.unsolved.push_back(e.case_name);
  return c;
}

// One case, one sensor, differences of 0, 4, 8 and 30 % in |u| for 0, 10, 20 and 30 kg saved.
StudyResults four_points() {
  StudyResults s;
  s.cases = {"C"};
  s.sensors = {"S"};
  s.configurations = {"c1", "c2"};
  s.base_mass = 100;
  const double u[] = {10, 10.4, 10.8, 13};
  const char* names[] = {"Base", "c1", "c2", "c1 + c2"};
  // The loop index doubles as the mask: 1 is c1, 2 is c2, 3 is both. The factor must stay a
  // floating-point literal, because -10 * m would be computed unsigned and wrap around.
  for (std::uint32_t m = 0; m < 4; ++m)
    s.combinations.push_back(combination(names[m], m, 100, -10.0 * m,
                                         {entry("C", {reading("S", u[m], 50, 7.1)})}));
  return s;
}

// Returns the text from the first `from` through the next `to`, both included. A missing `from`
// gives an empty string and a missing `to` gives the rest of the document, so callers should also
// check that they got something.
std::string between(const std::string& doc, const std::string& from, const std::string& to) {
  const std::size_t a = doc.find(from);
  if (a == std::string::npos) return {};
  const std::size_t b = doc.find(to, a);
  return doc.substr(a, b == std::string::npos ? std::string::npos : b + to.size() - a);
}

TEST(StudyChart, HalfRangeFromTheMedianAndOffFramePoints) {
  // The frame spans x 58 to 366 and y 12 to 216, with zero change at y = 114. The half-range is
  // 2.5 times the median 8, so +4 % lies at 114 - 4 × 102 / 20 = 93.6. The mass axis adds 8 % of
  // its 30 kg span on each side, from -2.4 to 32.4, which puts 10 kg at 58 + 12.4 × 308 / 34.8 =
  // 167.7. The +30 % point exceeds 20 and becomes a triangle on the top edge.
  const std::string doc = write_study_report(four_points(), "banc", "2026-08-10T00:00:00", false);
  const std::string chart = between(doc, "<g class=\"chart\" data-metric=\"u\">", "</g>");
  ASSERT_FALSE(chart.empty());
  const char* parts[] = {
      "<svg viewBox=\"0 0 380 260\" width=\"380\" height=\"260\" role=\"img\">"
      "<rect x=\"58\" y=\"12\" width=\"308\" height=\"204\" class=\"frame\"/>"
      "<line class=\"zero\" x1=\"58\" y1=\"114.0\" x2=\"366.0\" y2=\"114.0\"/>"
      "<line class=\"zero\" x1=\"79.2\" y1=\"12\" x2=\"79.2\" y2=\"216.0\"/>",
      // sorted |d| = 0, 4, 8, 30: entry 2 is 8, so R = 20
      "<text class=\"tick ty\" x=\"52.0\" y=\"219.5\">-20</text>"
      "<line class=\"grid\" x1=\"58\" y1=\"216.0\" x2=\"366.0\" y2=\"216.0\"/>",
      "<text class=\"tick ty\" x=\"52.0\" y=\"117.5\">+0</text>",
      "<text class=\"tick ty\" x=\"52.0\" y=\"15.5\">+20</text>",
      "<text class=\"tick tx\" x=\"58.0\" y=\"231.0\">-2.4</text>"
      "<text class=\"tick tx\" x=\"212.0\" y=\"231.0\">15.0</text>"
      "<text class=\"tick tx\" x=\"366.0\" y=\"231.0\">32.4</text>",
      "<text class=\"axis tx\" x=\"212.0\" y=\"254.0\">Masse gagnée [kg]</text>"
      "<text class=\"axis\" transform=\"translate(13,114.0) rotate(-90)\">Écart au capteur [%]"
      "</text>",
      "<circle class=\"pt base\" cx=\"79.2\" cy=\"114.0\" r=\"5\" data-tip=\"Base — +0.00 kg "
      "(+0.0 %) — +0.0 %\"/>",
      "<circle class=\"pt worse\" cx=\"167.7\" cy=\"93.6\" r=\"3.8\" data-tip=\"c1 — +10.00 kg "
      "(+10.0 %) — +4.0 %\"/>",
      "<polygon class=\"pt worse out\" points=\"344.8,17.0 340.3,8.0 349.3,8.0\" data-tip=\"c1 + "
      "c2 — +30.00 kg (+30.0 %) — +30.0 %\"/></svg><p class=\"note\">1 point(s) hors cadre</p>"
      "</g>",
  };
  // Each fragment is searched separately, so their order is not checked; the trace names the one
  // that is missing.
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    EXPECT_NE(chart.find(part), std::string::npos) << chart;
  }
  // The stress chart is drawn too, hidden, with the smallest half-range.
  const std::string stress =
      between(doc, "<g class=\"chart\" data-metric=\"s\" style=\"display:none\">", "</g>");
  // The stress is 50 in all four combinations, so each difference is 0 and the half-range falls
  // back to 5 instead of collapsing to nothing. No point is off the frame, hence no note.
  EXPECT_NE(stress.find(">-5</text>"), std::string::npos);
  EXPECT_EQ(stress.find("class=\"note\""), std::string::npos);
  // Without python3 the check returns nothing, and value_or turns that into a pass.
  EXPECT_EQ(testing::xml_problems(testing::inline_svgs(doc), "four_points").value_or(""), "");
}

TEST(StudyChart, BelowTheFrameAndNoLighterCombination) {
  StudyResults s;
  s.cases = {"C"};
  s.sensors = {"S"};
  s.base_mass = 50;
  s.combinations.push_back(combination("Base", 0, 50, 0, {entry("C", {reading("S", 10, 50, 7)})}));
  s.combinations.push_back(combination("plus", 1, 50, 5, {entry("C", {reading("S", 1, 50, 7)})}));
  const std::string doc = write_study_report(s, "m", "d", true);
  // |d| = 0, 90: R = 225 and the −90 % point stays inside; every mass saved is ≤ 0 so the
  // vertical zero line stands near the right edge (lo = −5.4, range = 5.8).
  EXPECT_NE(doc.find("<line class=\"zero\" x1=\"344.8\" y1=\"12\" x2=\"344.8\" y2=\"216.0\"/>"),
            std::string::npos);
  // Five kilograms heavier than 50 reads as -5.00 kg saved, or -10 %. The height is 114 + 90 × 102
  // / 225 = 154.8.
  EXPECT_NE(doc.find("<circle class=\"pt better\" cx=\"79.2\" cy=\"154.8\" r=\"3.8\" "
                     "data-tip=\"plus — -5.00 kg (-10.0 %) — -90.0 %\"/>"),
            std::string::npos);

  // A point far below the frame: apex 5 units inside the bottom edge, base 4 outside.
  s.combinations.push_back(combination("moins", 2, 50, -1, {entry("C", {reading("S", -60, 50, 7)})}));
  // A reading of -60 against 10 is a change of -700 %. The sorted sizes are now 0, 90 and 700, so
  // the middle one is still 90, the half-range stays 225 and the new point falls outside.
  const std::string doc2 = write_study_report(s, "m", "d", true);
  EXPECT_NE(doc2.find("<polygon class=\"pt better out\" points=\""), std::string::npos);
  EXPECT_NE(doc2.find(",211.0 "), std::string::npos);
  EXPECT_NE(doc2.find(",220.0\" data-tip=\"moins"), std::string::npos);
}

TEST(StudyReport, EveryNameFromTheModelIsEscaped) {
  // Names a project file may hold: markup, script, attribute breakers, ampersands.
  const std::string evil_case = "<script>alert('case')</script> & \"co\"";
  const std::string evil_sensor = "<img src=x onerror=alert(1)> \"s\"";
  const std::string evil_config = "</td><script>x()</script>";
  const std::string evil_model = "<b>modèle</b> & 'fils'";
  StudyResults s;
  s.cases = {evil_case};
  s.sensors = {evil_sensor};
  s.configurations = {evil_config};
  s.base_mass = 20;
  s.combinations.push_back(
      combination("Base", 0, 20, 0, {entry(evil_case, {reading(evil_sensor, 2, 40, 8)})}));
  s.combinations.push_back(combination(evil_config, 1, 20, -2,
                                       {entry(evil_case, {reading(evil_sensor, 3, 30, 9)})}));
  // This combination has no solved case, so its name and the case name also pass through the code
  // that writes unsolved rows.
  s.combinations.push_back(combination(evil_config + " + 2", 3, 20, -3, {unsolved(evil_case)}));
  s.combinations.front().cases.push_back(unsolved(evil_case));  // base leaves one case unsolved
  const std::string doc = write_study_report(s, evil_model, "<date>", true);

  // The page has a script of its own, so these fragments include enough of the hostile text to
  // tell the two apart. Apostrophes are not in the list because they are expected to stay as they
  // are.
  for (const std::string& raw : {std::string("<script>alert"), std::string("<script>x("), std::string("<img"),
                                 std::string("</td><script"), std::string("<b>modèle"),
                                 std::string("<date>"), std::string("\"co\"")}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(doc.find(raw), std::string::npos);
  }
  // These expectations are built with html_escape itself, so they show where escaping is applied.
  // The literal title, heading and image strings below pin down what the escaped text looks like.
  const std::string c = html_escape(evil_case);
  const std::string se = html_escape(evil_sensor);
  const std::string co = html_escape(evil_config);
  for (const std::string& part : std::vector<std::string>{
           "<title>Configuration study — &lt;b&gt;modèle&lt;/b&gt; &amp; 'fils'</title>",
           "<h1>Configuration study — &lt;b&gt;modèle&lt;/b&gt; &amp; 'fils'</h1>",
           "<p class=\"meta\">&lt;date&gt; · ",
           "<h2>" + c + "</h2>\n",                              // chart heading
           "<div class=\"cell\"><h3>" + se + "</h3>",           // chart cell
           "<th>" + se + " <span class=\"sym\">|u|</span></th><th>" + se + " <span class=\"sym\">σvm</span></th>",
           "<th>" + se + " <span class=\"sym\">|u|</span> <span class=\"sym\">[%]</span></th>",
           "<td class=\"l\"><b>" + co + "</b></td>",            // both tables
           "<td class=\"l\">" + c + "</td>",                    // case cells
           "title=\"case / sensor : " + c + " / " + se + "\"",  // extremes
           "data-tip=\"" + co + " — +2.00 kg",                  // tooltip
           std::string("&lt;img src=x onerror=alert(1)&gt; &quot;s&quot;")}) {
    SCOPED_TRACE(part);
    EXPECT_NE(doc.find(part), std::string::npos);
  }
  EXPECT_NE(doc.find("<p class=\"note\">The base configuration did not solve this case: no "
                     "difference can be computed. " + c + "</p>"),
            std::string::npos);
  // Only the page's own script remains, and every drawing is well-formed XML.
  EXPECT_EQ(count(doc, "<script"), 1);
  EXPECT_EQ(testing::xml_problems(testing::inline_svgs(doc), "evil").value_or(""), "");
}

TEST(StudyReport, MasslessStructureGivesDashesNeverInfOrNan) {
  StudyResults s = four_points();
  s.base_mass = 0;
  // With a base of zero, each mass equals its own change: 0, -10, -20 and -30. A plain division
  // would give 0/0 for the base and a division by zero for the others.
  for (auto& c : s.combinations) c.mass = c.delta_mass;
  const std::string doc = write_study_report(s, "m", "d", true);
  // Only the mass percentage is lost; the change at the sensor has its own reference and still
  // reads +4.0 %.
  EXPECT_NE(doc.find("data-tip=\"c1 — +10.00 kg (— %) — +4.0 %\""), std::string::npos);
  // The whole page is searched, styles and script included, so even an ordinary word containing
  // one of these strings would fail the test.
  for (const char* bad : {"inf", "nan", "NaN"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(doc.find(bad), std::string::npos);
  }
  // Extremes and differences tables: the mass change is "—" on every row.
  EXPECT_EQ(count(doc, "</b></td><td>-10.00</td><td>—</td>"), 2);
  EXPECT_NE(doc.find("<b>c1</b></td><td>-10.00</td><td>-10.00</td>"), std::string::npos);
}

TEST(StudyReport, ChartsNeedAReference) {
  StudyResults s;
  s.cases = {"A", "B"};
  s.sensors = {"free", "still"};
  s.base_mass = 10;
  // Case A: sensor "free" touches no element in the base; sensor "still" does not move but is
  // stressed. Case B does not solve in the base.
  s.combinations.push_back(combination(
      "Base", 0, 10, 0, {entry("A", {no_element("free"), reading("still", 0, 20, 5)}), unsolved("B")}));
  // In case A, `still` goes from 20 to 25 in stress (+25 %) and from 5 to 4 in safety factor (-20
  // %), while its displacement has a zero base and `free` has no base reading at all. The first
  // three columns read +0.0 because both entries keep the default overall values.
  s.combinations.push_back(combination(
      "x", 1, 10, -1, {entry("A", {reading("free", 1, 1, 1), reading("still", 0, 25, 4)}),
                       entry("B", {reading("free", 1, 1, 1), reading("still", 1, 1, 1)})}));
  const std::string doc = write_study_report(s, "m", "d", true);
  const std::string note =
      "<p class=\"note\">No usable reference for this case (base value is zero or the case did "
      "not solve).</p>";
  EXPECT_NE(doc.find("<h3>free</h3>" + note + "</div>"), std::string::npos);
  // The stress chart follows the heading directly: a sensor that lacks only its displacement
  // reference loses that chart and keeps the other.
  EXPECT_NE(doc.find("<h3>still</h3><g class=\"chart\" data-metric=\"s\""), std::string::npos);
  EXPECT_EQ(count(doc, "data-metric=\"u\""), 0);
  EXPECT_EQ(count(doc, note), 3);  // A/free, B/free, B/still
  // Differences of x: case A compared, case B has no base entry to compare with.
  EXPECT_NE(doc.find("<td class=\"l\">A</td><td>yes</td><td>+0.0</td><td>+0.0</td><td>+0.0</td>"
                     "<td>—</td><td>—</td><td>—</td><td>—</td><td class=\"warnv\">+25.0</td>"
                     "<td class=\"warnv\">-20.0</td></tr>"),
            std::string::npos)
      << "case A of x";
}

TEST(StudyReport, ChartsReadTheirOwnCaseWhenARequestedIdNamesNoCase) {
  // Requested ids 77 (no such case) then "C": combinations hold two entries, the page one heading.
  StudyResults with_gap = four_points();
  // The first case heading must read entry 1 of each combination, since the line below puts an
  // unsolved entry in front of "C". Reading entry 0 instead would find nothing to draw.
  with_gap.case_entries = {1};
  for (auto& c : with_gap.combinations) c.cases.insert(c.cases.begin(), unsolved("cas 77"));
  StudyResults plain = four_points();
  plain.case_entries = {0};
  const std::string a = write_study_report(with_gap, "m", "d", true);
  const std::string b = write_study_report(plain, "m", "d", true);
  EXPECT_EQ(between(a, "<h2>C</h2>", "</div></div>"), between(b, "<h2>C</h2>", "</div></div>"));
  // Two empty strings would also compare equal above, so this makes sure that a chart was really
  // found.
  EXPECT_NE(between(a, "<h2>C</h2>", "</div></div>").find("data-metric=\"u\""), std::string::npos);
}

TEST(StudyReport, UnsolvedEntriesAndTheBaseRow) {
  StudyResults s = four_points();
  // The entry is replaced after combination() has run, so the unsolved list is updated by hand to
  // match.
  s.combinations[2].cases[0] = unsolved("C");
  s.combinations[2].unsolved = {"C"};
  const std::string doc = write_study_report(s, "m", "d", true);
  // Six value columns: three for the whole structure and three for the single sensor. The row is
  // expected twice, once in the table of values and once in the table of differences.
  const std::string dashes6 = "<td>—</td><td>—</td><td>—</td><td>—</td><td>—</td><td>—</td>";
  EXPECT_EQ(count(doc, "<td class=\"l\">C</td><td class=\"bad\">no</td>" + dashes6 + "</tr>"), 2);
  // The base's own row of extremes: no mass change, +0.0 without a class everywhere.
  const std::string plain0 = "<td title=\"case / sensor : C / S\">+0.0</td>";
  std::string base_row = "<tr class=\"newblock\"><td class=\"l\"><b>Base</b></td><td>100.00</td>"
                         "<td>—</td>";
  // Six cells, the best and the worst of each of the three quantities.
  for (int i = 0; i < 6; ++i) base_row += plain0;
  EXPECT_NE(doc.find(base_row + "</tr>"), std::string::npos);
  // c1: |u| +4.0 both best and worst, σvm and SF unchanged.
  EXPECT_NE(doc.find("<td>-10.0</td><td class=\"warnv\" title=\"case / sensor : C / S\">+4.0</td>"
                     "<td class=\"warnv\" title=\"case / sensor : C / S\">+4.0</td>"),
            std::string::npos);
  // The unsolved combination has nothing measurable.
  const std::string none = "<td title=\"nothing measurable\">—</td>";
  // The mass does not depend on a solution, so 80.00 and -20.0 are still given beside the empty
  // cells.
  EXPECT_NE(doc.find("<b>c2</b></td><td>80.00</td><td>-20.0</td>" + none + none + none + none +
                     none + none + "</tr>"),
            std::string::npos);
  // The document must be complete to its last newline and use bare line feeds.
  EXPECT_TRUE(doc.ends_with("</body>\n</html>\n"));
  EXPECT_EQ(doc.find('\r'), std::string::npos);
}

TEST(StudyReport, EntriesThatMemoryStoppedSaySo) {
  StudyResults s = four_points();
  StudyCaseResult short_entry = unsolved("C");
  short_entry.out_of_memory = true;
  short_entry.failure = "mémoire insuffisante pour la factorisation du cas « C » : 813 Mo demandés";
  // Combination 2 ran out of memory and combination 3 is merely unsolved, so the page has to tell
  // the two apart.
  s.combinations[2].cases[0] = short_entry;
  s.combinations[2].unsolved = {"C"};
  s.combinations[3].cases[0] = unsolved("C");
  s.combinations[3].unsolved = {"C"};
  // The failure text is passed on unchanged as the cell's title, in French on the English page
  // too; only the visible words follow the page language.
  const std::string cell = "<td class=\"bad\" title=\"mémoire insuffisante pour la factorisation "
                           "du cas « C » : 813 Mo demandés\">";
  const std::string english = write_study_report(s, "m", "d", true);
  // In both detail tables, values and differences; the other unsolved entry stays a plain no.
  EXPECT_EQ(count(english, cell + "no — out of memory</td>"), 2);
  EXPECT_EQ(count(english, "<td class=\"bad\">no</td>"), 2);
  const std::string french = write_study_report(s, "m", "d", false);
  EXPECT_EQ(count(french, cell + "non — mémoire insuffisante</td>"), 2);
}

TEST(StudyReport, BestAndWorstOverCasesAndSensors) {
  StudyResults s;
  s.cases = {"A", "B"};
  s.sensors = {"s1", "s2"};
  s.base_mass = 10;
  // The readings have no names, so the sensor names expected in the titles come from `sensors`,
  // matched by position.
  const auto r = [](double u, double svm, double sf) { return reading("", u, svm, sf); };
  s.combinations.push_back(combination(
      "Base", 0, 10, 0, {entry("A", {r(1, 10, 2), r(1, 10, 2)}), entry("B", {r(1, 10, 2), r(1, 10, 2)})}));
  // |u|: −10 (A/s1), +20 (A/s2), −10 (B/s1), +20 (B/s2): best is the last −10, worst the first +20.
  // SF: +5, −5, +5, −5: best is the first +5, worst the last −5. σvm: every change below 0.05 %.
  s.combinations.push_back(combination(
      "x", 1, 10, -1,
      {entry("A", {r(0.9, 10.004, 2.1), r(1.2, 10, 1.9)}), entry("B", {r(0.9, 10, 2.1), r(1.2, 10, 1.9)})}));
  const std::string doc = write_study_report(s, "m", "d", true);
  // The stress at A/s1 rises from 10 to 10.004, or 0.04 %, which prints as +0.0 and gets no colour
  // class, yet it is still the largest change and so is named as the worst. For the safety factor
  // a rise is the good direction: 2 to 2.1 is +5 %.
  EXPECT_NE(doc.find("<td class=\"good\" title=\"case / sensor : B / s1\">-10.0</td>"
                     "<td class=\"warnv\" title=\"case / sensor : A / s2\">+20.0</td>"
                     "<td title=\"case / sensor : B / s2\">+0.0</td>"
                     "<td title=\"case / sensor : A / s1\">+0.0</td>"
                     "<td class=\"good\" title=\"case / sensor : A / s1\">+5.0</td>"
                     "<td class=\"warnv\" title=\"case / sensor : B / s2\">-5.0</td></tr>"),
            std::string::npos);
}

TEST(StudyReport, EmptyStudyStillMakesAPage) {
  StudyResults s;
  s.cases = {"A"};
  s.sensors = {"s"};
  const std::string doc = write_study_report(s, "m", "d", true);
  // One case and one sensor still make one chart cell, which holds the note because there is no
  // base to compare with.
  EXPECT_EQ(count(doc, "No usable reference"), 1);
  EXPECT_EQ(count(doc, "<tr class=\"newblock\">"), 0);
  // The three tables are still written, without combination rows.
  EXPECT_EQ(count(doc, "<table>"), 3);
  EXPECT_NE(doc.find("<p class=\"meta\">d · Complete structure <b>0.00 kg</b> · Load cases : "
                     "<b>1</b> · Configurations : <b>0</b></p>\n"),
            std::string::npos);
  // Displacement starts as the pressed button, in line with the stress charts being hidden at
  // first.
  EXPECT_NE(doc.find("<p><button id=\"b-u\" aria-pressed=\"true\">Displacement |u|</button>"
                     "<button id=\"b-s\" aria-pressed=\"false\">Stress σvm</button>\n"
                     "<span class=\"meta\">Quantity read at the sensor</span></p>\n"),
            std::string::npos);
  // The version is spelled out here, so this text has to change together with the one the page
  // prints.
  EXPECT_NE(doc.find("\n<div id=\"tip\"></div>\n<p class=\"meta\">Generated by Talvorn 0.55.1"
                     "</p>\n<script>"),
            std::string::npos);
}

}  // namespace
}  // namespace talvorn::report
