/*
 * Checks the calculation report by searching the finished HTML for exact fragments, down to tags,
 * spacing and line ends. Row gives a straight chain of segments whose results are filled in by
 * hand, while other tests use a small triangle, an empty model or the solved SampleFrame. A test
 * first shapes the model and the CaseResult, then calls write_calc_report, so a change made
 * afterwards needs a new call to show. The time is an argument, which lets a test choose the date
 * on the page. Segment ranking, length text and the template engine are also tested directly.
 */
#include "talvorn/report/calc_report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>

#include "report_test_util.hpp"
#include "sample_frame.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/report/calc_template.hpp"

namespace talvorn::report {
namespace {

using testing::count;
using testing::empty_result;
using testing::SmallModel;

// sys_days is midnight UTC, so adding 14 h and 7 min gives 14:07 UTC whatever the time zone of the
// machine. The header test relies on this to find "05/03/2026 14:07 UTC".
std::chrono::system_clock::time_point march_5_2026() {
  using namespace std::chrono;
  return system_clock::time_point(sys_days(2026y / March / 5) + 14h + 7min);
}

// A row of `n` one-element segments along x with one load case; results built by hand.
struct Row {
  // Because each segment has one element, position i in segments matches position i in the
  // elements of the mesh and of a CaseResult. The tests set r.elements[i] and expect the id
  // segments[i], so more elements per segment would break that pairing.
  SmallModel m;
  std::vector<Id> segments;
  Id load_case = 0;
  FeMesh mesh;
  explicit Row(int n) {
    // Each beam starts at the node where the last one ended, so n segments need n + 1 nodes:
    // Row(2) has nodes at x = 0, 100 and 200 mm.
    Id prev = m.node(0, 0, 0);
    for (int i = 0; i < n; ++i) {
      const Id next = m.node(100.0 * (i + 1), 0, 0);
      segments.push_back(m.beam(prev, next, 1));
      prev = next;
    }
    LoadCase lc;
    lc.name = "Cas 1";
    load_case = add_load_case(m.model, lc);
    // The mesh is built last, from a model that already holds its segments and load case. A test
    // that changes the model's geometry afterwards has to rebuild it.
    mesh = build_fe_mesh(m.model);
  }
  // Stores the result under the row's own load case id, so the page finds a matching case in the
  // model. A failed report is recorded with EXPECT, since ASSERT cannot be used in a function that
  // returns a value, and the empty string then makes the caller's searches fail instead of reading
  // a missing value.
  std::string report(const CaseResult& r, bool english = true) {
    StaticResults results;
    results.cases[load_case] = r;
    auto doc = write_calc_report(m.model, results, "essai", english, {}, march_5_2026());
    EXPECT_TRUE(doc.has_value());
    return doc.value_or("");
  }
};

// Ranking goes by the highest von Mises stress of a segment, then by the lower id. The forces come
// from the station of that peak, while the safety factor is the lowest over all stations. Of 12
// segments one is inactive, which leaves 11 for 10 places: 3, 5 and 7 lead, then 0, 1, 2, 4, 6, 8
// and 10 follow, and 11 drops out.
TEST(MostStressedSegments, TenHighestPeaksWithTheirOwnStation) {
  Row row(12);
  CaseResult r = empty_result(row.mesh);
  // Segments 3 and 5 (positions) tie at the top; 7 is next; the rest carry nothing.
  auto& e3 = *r.elements[3];
  // The two shears and the two bending moments are combined: v = hypot(3, 4) = 5 and m = hypot(6,
  // 8) = 10. Torsion loses its sign, -7 giving 7, but the axial force keeps it, so -50 still reads
  // as compression.
  e3.stations[1] = {0, -50, 3, 4, -7, 6, 8, 0, 120.0, 2.9};
  e3.stations[2] = {0, 10, 0, 0, 0, 0, 0, 0, 90.0, std::nan("")};  // NaN factor ignored
  e3.stations[4].safety_factor = 2.5;  // lowest factor of the segment, at another station
  r.elements[5]->stations[0].sigma_vm = 120.0;
  // The peak sits at a different station in each of the three loaded segments (1, 0 and 3), so
  // looking only at the ends or at one fixed station would miss some of them.
  r.elements[7]->stations[3].sigma_vm = 60.0;
  r.elements[9].reset();  // inactive: no record at all

  const auto peaks = most_stressed_segments(r, row.mesh);
  // An ASSERT, because the lines below index up to peaks[9] and would read past the end of a
  // shorter list.
  ASSERT_EQ(peaks.size(), 10u);
  EXPECT_EQ(peaks[0].segment, row.segments[3]);
  EXPECT_EQ(peaks[1].segment, row.segments[5]);  // equal peak, higher id second
  EXPECT_EQ(peaks[2].segment, row.segments[7]);
  EXPECT_DOUBLE_EQ(peaks[0].n, -50);
  EXPECT_DOUBLE_EQ(peaks[0].v, 5);
  EXPECT_DOUBLE_EQ(peaks[0].t, 7);
  EXPECT_DOUBLE_EQ(peaks[0].m, 10);
  EXPECT_DOUBLE_EQ(peaks[0].min_safety_factor, 2.5);
  // Then the unstressed segments in id order, the inactive one left out.
  const std::vector<std::size_t> rest = {0, 1, 2, 4, 6, 8, 10};
  for (std::size_t i = 0; i < rest.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(peaks[3 + i].segment, row.segments[rest[i]]);
    EXPECT_EQ(peaks[3 + i].peak_von_mises, 0.0);
    EXPECT_EQ(peaks[3 + i].n, 0.0);
    EXPECT_EQ(peaks[3 + i].min_safety_factor, 999.0);
  }
}

// With every stress at 0 the whole table is a tie, so the order falls back to the id and the
// eleventh segment is the one left out. An unloaded case still fills its ten rows instead of
// showing an empty table.
TEST(CalcReport, UnstressedCaseListsTheFirstTenSegments) {
  Row row(11);
  const std::string doc = row.report(empty_result(row.mesh));
  // No max_stress_segment is set here, so the critical segment cell holds a dash and not an id.
  EXPECT_NE(doc.find("<td>Cas 1</td><td>0.00</td><td>0.0</td><td>—</td>\r\n"), std::string::npos);
  // 11 segments, 10 rows, each at 0.0 MPa with forces 0, factor 999.00 of class ok.
  EXPECT_EQ(count(doc, "<td>0</td><td>0</td><td>0</td><td>0</td><td>0.0</td><td class=\"ok\">999.00</td>"),
            10);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_NE(doc.find("<tr><td>" + std::to_string(row.segments[i]) + "</td><td>Tube 42</td>"),
              std::string::npos);
  // The search includes the tags on both sides of the id, so a short id cannot match inside a
  // longer one.
  EXPECT_EQ(doc.find("<tr><td>" + std::to_string(row.segments[10]) + "</td><td>Tube 42</td>"),
            std::string::npos);
}

// The limits are 2 and 1, each belonging to the better class: 2.0 is ok and 1.0 is warn. The class
// comes from the unrounded factor. 1.9999 prints as 2.00 with two decimals but stays warn, and
// 0.999 prints as 1.00 but stays bad.
TEST(CalcReport, SafetyFactorClassesOfCasesAndSegments) {
  const struct {
    double sf;
    const char* cls;
  } cases[] = {{2.0, "ok"}, {1.0, "warn"}, {0.999, "bad"}, {1.9999, "warn"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sf);
    Row row(1);
    CaseResult r = empty_result(row.mesh);
    r.elements[0]->stations[0].sigma_vm = 100.0;
    // The factor is set twice because the page shows it from two sources: the segment row reads
    // the stations, while the summary row and the key figure read the case's own minimum. Setting
    // only one would leave the rows with different classes.
    r.elements[0]->stations[0].safety_factor = c.sf;
    r.min_safety_factor = c.sf;
    r.max_stress_segment = row.segments[0];
    const std::string doc = row.report(r);
    const std::string cls = std::string("class=\"") + c.cls + "\"";
    // The tag is part of the search because the legend shows the same classes in span elements,
    // which must not be counted here.
    EXPECT_EQ(count(doc, "<td " + cls + ">"), 2);  // summary row and segment row
    EXPECT_EQ(count(doc, "<b " + cls + ">"), 1);   // key figure of the case
  }
}

// A factor of 6.96 would normally be ok. Either a load that reaches no active element or a case
// with nothing active lowers the class to warn, since the figure then does not describe the whole
// load. When both hold, the two sentences share one paragraph, the inactive one first, and only
// the paragraph's start carries the sign.
TEST(CalcReport, CaseMissingItsLoadHasAWarningLineAndNoSafeClass) {
  const struct {
    const char* name;
    double uncarried_force;
    bool no_active_element;
    const char* english;
    const char* french;
  } cases[] = {
      {"load on a loose joint", 1118.0, false,
       "⚠ Warning: 1118 N and 0 N·mm of load act on joints that no active element touches; this "
       "case is solved without that load.",
       "⚠ Attention : 1118 N et 0 N·mm de charge s'appliquent sur des nœuds qu'aucun élément "
       "actif ne touche ; ce cas est calculé sans cette charge."},
      {"nothing active", 0.0, true,
       "⚠ Warning: no element is active in this case; nothing is computed, and its figures say "
       "nothing of the structure.",
       "⚠ Attention : aucun élément actif dans ce cas ; rien n'est calculé, et ses chiffres ne "
       "disent rien de la structure."},
      {"both", 2.5, true,
       "Warning: no element is active in this case; nothing is computed, and its figures say "
       "nothing of the structure. Warning: 2.50 N",
       "de la structure. Attention : 2.50 N et 0 N·mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Row row(1);
    CaseResult r = empty_result(row.mesh);
    r.elements[0]->stations[0].sigma_vm = 51.0;
    r.elements[0]->stations[0].safety_factor = 6.96;
    r.min_safety_factor = 6.96;
    r.max_stress_segment = row.segments[0];
    // Only the force is set, so the N·mm part of the sentence reads 0. The force itself follows
    // the report's number format: 1118 stays whole, while 2.5 becomes 2.50.
    r.uncarried_force = c.uncarried_force;
    r.no_active_element = c.no_active_element;
    const std::string english = row.report(r, true);
    const std::string french = row.report(r, false);
    // The line is text of the page, escaped like every name.
    EXPECT_NE(english.find(report_html_escape(c.english)), std::string::npos);
    // The French text has apostrophes, which the page writes as character references, so the
    // expected text must go through the same escaping before the search.
    EXPECT_NE(french.find(report_html_escape(c.french)), std::string::npos);
    for (const std::string* doc : {&english, &french}) {
      // The figures stay, but nothing calls the case safe: not the summary, the key figure or
      // its segments.
      EXPECT_EQ(count(*doc, "class=\"ok\""), 1) << "only the legend's sample";
      // The two cells are the case's summary row and its single segment row.
      EXPECT_EQ(count(*doc, "<td class=\"warn\">"), 2);
      EXPECT_EQ(count(*doc, "<b class=\"warn\">"), 1);
      EXPECT_NE(doc->find("<tr><td>Cas 1 ⚠</td>"), std::string::npos);
      EXPECT_EQ(count(*doc, "<p class=\"bad\">⚠ "), 1);
    }
  }
  // A sound case has neither.
  Row row(1);
  CaseResult r = empty_result(row.mesh);
  r.min_safety_factor = 6.96;
  // The English page is used here, so the search for the word "Warning" below can really fail if
  // the line appears.
  const std::string doc = row.report(r);
  EXPECT_EQ(doc.find("⚠"), std::string::npos);
  EXPECT_EQ(doc.find("Warning"), std::string::npos);
}

// The four beams measure 3000, 4000, 5000 and 5000 mm, which makes 17.0 m. The mass covers only
// the first three, 12000 mm, because the last has no material. Disabled and rigid segments still
// count for both.
TEST(CalcReport, TablesLengthAndMass) {
  SmallModel m;
  const Id a = m.node(0, 0, 0), b = m.node(3000, 0, 0), c = m.node(3000, 4000, 0);
  const Id s1 = m.beam(a, b);
  const Id s2 = m.beam(b, c);
  const Id s3 = m.beam(a, c);               // 5000 mm
  m.model.segments.at(s2).disabled = true;  // counts all the same
  m.model.segments.at(s3).rigid = true;
  // Runs back along the same 5000 mm as s3. It still uses the section, which is why the section
  // table counts four segments and the steel row only three.
  const Id bare = m.beam(c, a);
  m.model.segments.at(bare).material.reset();  // length only
  const Id alu = add_material(m.model, {"Alu <6061>", 69000.0, 0.33, 2.7e-9, 240.0});
  m.model.sections.at(m.tube).material = alu;  // a section's linked material is not counted
  (void)s1;

  auto doc = write_calc_report(m.model, {}, "m", true, {}, march_5_2026());
  ASSERT_TRUE(doc);
  const double area = section_properties(RoundTube{42.4, 2.5}).a;
  // Lengths are in mm, areas in mm² and densities in tonnes per mm³, so the factor 1000 turns
  // tonnes into kg. With an area of about 313.4 mm² the result is about 29.5 kg.
  const double mass_kg = (3000 + 4000 + 5000) * area * 7.85e-9 * 1000;
  char want[64];
  std::snprintf(want, sizeof want, "<b>%.1f</b> kg (total mass)", mass_kg);
  EXPECT_NE(doc->find(want), std::string::npos) << want;
  EXPECT_NE(doc->find("<b>17.0</b> m of beams"), std::string::npos);
  EXPECT_NE(doc->find("<td>Tube 42</td><td>Tube Ø42.4×2.5</td><td>" + format_report_number(area) +
                      "</td>"),
            std::string::npos);
  EXPECT_NE(doc->find("<td>4 seg.</td></tr>"), std::string::npos);  // section: all four
  // The fourth figure is the shear modulus, worked out as E / (2(1 + ν)): 210000 / 2.6 = 80769 for
  // the steel, and 69000 / 2.66 = 25940 for the alloy below. The density is shown in kg/m³, so
  // 7.85e-9 becomes 7850.
  EXPECT_NE(doc->find("<td>Acier S355</td><td>210000</td><td>0.30</td><td>80769</td><td>7850</td>"
                      "<td>355</td><td>3 seg.</td></tr>"),
            std::string::npos);
  EXPECT_NE(doc->find("<td>Alu &#60;6061&#62;</td><td>69000</td><td>0.33</td><td>25940</td>"
                      "<td>2700</td><td>240</td><td>0 seg.</td></tr>"),
            std::string::npos);
  EXPECT_NE(doc->find("<b>0</b> load cases solved"), std::string::npos);
}

// With no sections, materials or results, each table still has its header row, followed by a blank
// indented line where its rows would go. The drawing keeps its size with nothing inside, and the
// block for rendered images is left out since none were passed.
TEST(CalcReport, EmptyPageKeepsEveryHeadingAndHeaderRow) {
  const Model model;
  auto doc = write_calc_report(model, {}, "vide", true, {}, march_5_2026());
  ASSERT_TRUE(doc);
  for (const char* part :
       {"<h3>1.1 Sections</h3>\r\n<table>\r\n  <tr><th>Section</th>", "<th>Used by</th></tr>\r\n  \r\n</table>",
        "<h3>1.2 Materials</h3>", "<h2>2. Load-case summary</h2>",
        "<th>Residual <span class=\"sym\">|ΣF|</span> <span class=\"sym\">[N]</span></th></tr>\r\n  \r\n</table>",
        "<h2>3. Case details</h2>\r\n<p class=\"meta\">Assumptions:",
        "<svg width=\"640\" height=\"420\"></svg>\r\n<h3>1.1 Sections</h3>"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(doc->find(part), std::string::npos);
  }
  EXPECT_EQ(count(*doc, "class=\"renders\""), 0);
}

// The last byte is a lone CR with no LF after it. That is why the check for a bare CR skips the
// final position, while every earlier CR and every LF must be part of a pair.
TEST(CalcReport, LineEndsAreCrLfAndTheDocumentEndsWithACarriageReturn) {
  Row row(2);
  const std::string doc = row.report(empty_result(row.mesh));
  ASSERT_TRUE(doc.ends_with("</body>\r\n</html>\r"));
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n') {
      ASSERT_EQ(doc[i - 1], '\r') << "bare LF at byte " << i;
    }
    if (doc[i] == '\r' && i + 1 < doc.size()) {
      ASSERT_EQ(doc[i + 1], '\n') << "bare CR at " << i;
    }
  }
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n"
                              "<meta charset=\"utf-8\">\r\n<title>essai — Talvorn report</title>"));
  EXPECT_NE(doc.find("<p class=\"meta\">Generated by Talvorn · 05/03/2026 14:07 UTC · units: mm / "
                     "N / MPa · linear static analysis, 3D beams (Timoshenko)</p>"),
            std::string::npos);
}

// Covers each place where a user's text enters the page: title, heading, summary, case heading,
// section cell, image alt text and caption. The model name also holds a template tag, which must
// come out as plain text, so inserted values are not read again as template.
TEST(CalcReport, NamesAreEscapedAndDrawingsAreNot) {
  Row row(1);
  row.m.model.cases.at(row.load_case).name = "vent <fort> & \"rafale\" l'été";
  row.m.model.sections.at(row.m.tube).name = "<s>";
  // Changes the line on the analysis method, which must then say that Timoshenko is switched off.
  row.m.model.settings.shear_deformation = false;
  StaticResults results;
  CaseResult r = empty_result(row.mesh);
  r.max_stress_segment = row.segments[0];
  results.cases[row.load_case] = r;
  const std::string name = "a<b>&\"c\"'d' {{model_name}}";
  auto doc = write_calc_report(row.m.model, results, name, false,
                               {{"vue <1> & \"2\"", "data:image/png;base64,AAAA"}},
                               march_5_2026());
  ASSERT_TRUE(doc);
  const std::string esc = "a&#60;b&#62;&#38;&#34;c&#34;&#39;d&#39; {{model_name}}";
  EXPECT_NE(doc->find("<title>" + esc + " — Rapport Talvorn</title>"), std::string::npos);
  EXPECT_NE(doc->find("<h1>Rapport de calcul — " + esc + "</h1>"), std::string::npos);
  const std::string case_name = "vent &#60;fort&#62; &#38; &#34;rafale&#34; l&#39;été";
  EXPECT_NE(doc->find("<tr><td>" + case_name + "</td>"), std::string::npos);
  EXPECT_NE(doc->find("<h3>" + case_name + "</h3>"), std::string::npos);
  EXPECT_NE(doc->find("<td>&#60;s&#62;</td>"), std::string::npos);
  EXPECT_NE(doc->find("<img src=\"data:image/png;base64,AAAA\" alt=\"vue &#60;1&#62; &#38; "
                      "&#34;2&#34;\"/>\r\n    <figcaption>vue &#60;1&#62; &#38; &#34;2&#34;"
                      "</figcaption>"),
            std::string::npos);
  EXPECT_NE(doc->find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(doc->find("poutres 3D (Timoshenko désactivé)</p>"), std::string::npos);
  // Nothing of the names reaches the markup unescaped.
  for (const char* raw : {"<b>&", "<fort>", "\"rafale\"", "<s>", "<1>"}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(doc->find(raw), std::string::npos);
  }
  // One drawing for the model and one for the single case. Escaping them would turn their opening
  // brackets into character references and the count would fall to 0.
  EXPECT_EQ(count(*doc, "<svg "), 2);  // drawings written as they are
  // The French labels and the fixed headers shared by both languages.
  for (const char* part : {"<th>Nœud</th><th><span class=\"sym\">Fx [N]</span></th>", "<th>Segment</th><th>Section</th>",
                           "<th>Matériau</th><th><span class=\"sym\">E [MPa]</span></th><th><span class=\"sym\">ν</span></th>",
                           "<th>SF</th></tr>", "<span class=\"warn\">1 ≤ SF &lt; 2</span>"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(doc->find(part), std::string::npos);
  }
}

// The style sheet upper-cases header cells: every unit and symbol is marked to keep its case, so
// that mm never reads MM, ν never N and ρ never P, while the words stay styled.
TEST(CalcReport, HeaderUnitsAndSymbolsKeepTheirCase) {
  const testing::SampleFrame f;
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fr");
    auto doc = write_calc_report(f.model, f.results, "cadre", english, {}, march_5_2026());
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->find("th .sym { text-transform: none; }"), std::string::npos);
    // Every piece of header text outside a span: only words, which may be upper-cased.
    std::size_t at = 0;
    int headers = 0;
    while ((at = doc->find("<th>", at)) != std::string::npos) {
      const std::size_t end = doc->find("</th>", at);
      std::string cell = doc->substr(at + 4, end - at - 4);
      at = end;
      ++headers;
      // Removes one marked span at a time, 7 being the length of the closing tag. A cell made of
      // |u| in a span, then " max ", then [mm] in a span leaves only " max ", which is safe to
      // upper-case. Spans must not be nested for this to work.
      for (std::size_t s; (s = cell.find("<span class=\"sym\">")) != std::string::npos;) {
        cell.erase(s, cell.find("</span>", s) + 7 - s);
      }
      SCOPED_TRACE(cell);
      for (const char* mark : {"[", "|", "ν", "ρ", "σ", "Σ", "mm", "MPa"}) EXPECT_EQ(cell.find(mark), std::string::npos);
    }
    // Without this count the loop would also pass on a page where no header cell was found.
    EXPECT_EQ(headers, 21 + 2 * 15);  // two case blocks of 7 and 8 header cells
    for (const char* part : {"<th><span class=\"sym\">ρ [kg/m³]</span></th>",
                             "<th><span class=\"sym\">|u|</span> max <span class=\"sym\">[mm]</span></th>",
                             "<th><span class=\"sym\">σvm</span> max <span class=\"sym\">[MPa]</span></th>"}) {
      EXPECT_NE(doc->find(part), std::string::npos) << part;
    }
  }
}

// The second result has an id that the model does not hold. It has no name or loads to show, so it
// gets no block, but the key figure still counts the two results it was given.
TEST(CalcReport, RemovedCaseIsCountedButNotShown) {
  Row row(1);
  StaticResults results;
  results.cases[row.load_case] = empty_result(row.mesh);
  results.cases[row.load_case + 100] = empty_result(row.mesh);
  auto doc = write_calc_report(row.m.model, results, "x", true, {}, march_5_2026());
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->find("<b>2</b> load cases solved"), std::string::npos);
  EXPECT_EQ(count(*doc, "<div class=\"case\">"), 1);
}

// A checked case that did not solve has its line in the summary, after the solved ones, with the
// solver's reason; it has no block of its own, and the solved count stays the count of results.
TEST(CalcReport, UnsolvedCaseHasItsLineInTheSummary) {
  testing::SampleFrame f;
  // Removing the supports from one case only leaves the other solvable, so the run gives one
  // result and one reason. The mesh and results are then replaced so that the page is built from
  // the changed model.
  f.model.cases.at(f.lateral).supports.clear();
  f.mesh = build_fe_mesh(f.model);
  f.results = run_static_analysis(f.model, f.mesh, {f.vertical, f.lateral}, no_progress());
  ASSERT_EQ(f.results.cases.size(), 1u);
  ASSERT_EQ(f.results.unsolved.size(), 1u);
  const struct {
    bool english;
    const char* solved;
    const char* line;
  } languages[] = {
      {true, "<b>1</b> load cases solved",
       "<tr><td>Vent latéral</td><td colspan=\"5\" class=\"bad\" style=\"text-align: left; "
       "font-family: var(--font-sans); white-space: normal\">Not solved: aucun appui</td></tr>"},
      {false, "<b>1</b> cas de charge calculés",
       "<tr><td>Vent latéral</td><td colspan=\"5\" class=\"bad\" style=\"text-align: left; "
       "font-family: var(--font-sans); white-space: normal\">Non résolu : aucun appui</td></tr>"},
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.english ? "English" : "French");
    const std::string doc = f.calc_report(l.english);
    EXPECT_NE(doc.find(l.solved), std::string::npos);
    const std::size_t line = doc.find(l.line);
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(count(doc, "colspan=\"5\""), 1);
    // Below the solved case's row, closing the summary table, on a line of its own.
    EXPECT_LT(doc.find("<tr><td>Charge verticale</td>"), line);
    // The 7 is the length of the closing row tag plus CR LF. Equal positions mean that the next
    // table end follows this row directly, with no row in between.
    EXPECT_EQ(doc.find("</tr>\r\n</table>", line), doc.find("</table>", line) - 7);
    EXPECT_EQ(doc.find("<h3>Vent latéral</h3>"), std::string::npos);
    EXPECT_EQ(count(doc, "<div class=\"case\">"), 1);
  }

  // An unsolved case that the model no longer holds is left out, as a solved one is.
  f.results.unsolved[f.lateral + 100] = "aucun appui";
  EXPECT_EQ(count(f.calc_report(true), "colspan=\"5\""), 1);
}

// The deactivated figure is the length of the case's list: 12345 is not a segment of the model but
// still counts, giving 2. The residual is one length, the root of 9 + 16 + 144 = 13.
TEST(CalcReport, ReactionsAndDeactivatedCount) {
  Row row(2);
  row.m.model.cases.at(row.load_case).deactivated = {row.segments[1], 12345};
  CaseResult r = empty_result(row.mesh);
  r.reactions.push_back({1, {1500.0, -0.004, 0.0, 2.5e7, 99.996, -150.4}});
  r.residual_force = {3, 4, 12};
  const std::string doc = row.report(r);
  // The number of decimals is chosen before rounding. 99.996 is below 100, so it keeps two
  // decimals and prints as 100.00, while -150.4 loses its decimals. Very small and very large
  // values use an exponent.
  EXPECT_NE(doc.find("    <tr><td>1</td><td>1500</td><td>-4.000e-3</td><td>0</td><td>2.500e7</td>"
                     "<td>100.00</td><td>-150</td></tr>\r\n"),
            std::string::npos);
  EXPECT_NE(doc.find("<b>2</b> deactivated segments"), std::string::npos);
  EXPECT_NE(doc.find("<td>13.0</td></tr>"), std::string::npos);  // |(3, 4, 12)|
}

// Residues of the solution's round-off print as 0 (never "-0") beside the values of their column;
// small values that are real, or a column whose values are all small but real, keep their digits.
TEST(CalcReport, RoundOffResiduesPrintAsZero) {
  const struct {
    const char* name;
    std::vector<std::array<double, 6>> reactions;
    const char* row;  // the first reaction row
  } cases[] = {
      {"force residue beside a moment",
       {{7.093e-12, -3e-13, 2500.0, 1.25e6, -4e-10, 0.0}},
       "<tr><td>1</td><td>0</td><td>0</td><td>2500</td><td>1.250e6</td><td>0</td><td>0</td></tr>"},
      {"residues in another row of the column",
       {{-2e-9, 1e-10, 0.0, 0.0, 0.0, 0.0}, {4.0e3, 0.0, 0.0, 0.0, 0.0, -1e-5}},
       "<tr><td>1</td><td>0</td><td>0</td><td>0</td><td>0</td><td>0</td><td>0</td></tr>"},
      {"only moments carried: force columns scale with them over the frame's size",
       {{1e-12, -1e-13, 0.0, 0.0, -3.0e5, 0.0}},
       "<tr><td>1</td><td>0</td><td>0</td><td>0</td><td>0</td><td>-300000</td><td>0</td></tr>"},
      {"small but real",
       {{1500.0, -0.004, 0.0, 2.5e7, 99.996, -150.4}},
       "<tr><td>1</td><td>1500</td><td>-4.000e-3</td><td>0</td><td>2.500e7</td><td>100.00</td>"
       "<td>-150</td></tr>"},
      {"every value small", {{3e-5, 0.0, -2e-5, 0.0, 0.0, 0.0}},
       "<tr><td>1</td><td>3.000e-5</td><td>0</td><td>-2.000e-5</td><td>0</td><td>0</td><td>0</td>"
       "</tr>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Row row(2);
    CaseResult r = empty_result(row.mesh);
    Id node = 1;
    // Nodes are numbered from 1 in the order of the list, so the expected row, which begins with
    // node 1, is the first one given.
    for (const auto& v : c.reactions) r.reactions.push_back({node++, v});
    // The most stressed segment's station: an axial residue beside a real moment.
    r.elements[0]->stations[2] = {50, -6e-12, 0, 0, 0, 0, 4.0e5, 0, 80.0, 4.4};
    const std::string doc = row.report(r);
    EXPECT_NE(doc.find(c.row), std::string::npos) << doc.substr(doc.find("<h4>"), 700);
    EXPECT_NE(doc.find("<td>Tube 42</td><td>0</td><td>0</td><td>0</td><td>400000</td>"),
              std::string::npos);
    // A tiny negative value rounded by plain formatting would keep its minus sign, so the zeroing
    // has to drop the sign as well.
    EXPECT_EQ(doc.find(">-0<"), std::string::npos);
  }
}

// A length shows at least one decimal and normally stops at the millimetre, without trailing
// zeros: 1.2346 gives 1.235 and 17 gives 17.0. Half a millimetre keeps a fourth decimal so that it
// does not vanish, while 2.5e-7 m does print as 0.0.
TEST(CalcReport, LengthsKeepTheDigitsTheyNeed) {
  const struct {
    double metres;
    const char* text;
  } cases[] = {{0.0, "0.0"},      {0.15, "0.15"},          {0.1, "0.1"},    {17.0, "17.0"},
               {1.2346, "1.235"}, {1234.5678, "1234.568"}, {0.0005, "0.0005"}, {2.5e-7, "0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metres);
    EXPECT_EQ(length_text(c.metres), c.text);
  }
  // 150 mm of beams is not 0.1 m.
  SmallModel m;
  m.beam(m.node(0, 0, 0), m.node(150, 0, 0));
  auto doc = write_calc_report(m.model, {}, "m", false, {}, march_5_2026());
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->find("<b>0.15</b> m de poutres"), std::string::npos);
}

// A name of any length shows as its first characters and an ellipsis, wherever the report
// writes it, and never splits a character.
TEST(CalcReport, LongNamesAreShortenedEverywhere) {
  testing::SampleFrame f;
  const std::string huge(1u << 20, 'S');
  std::string accented;
  // Each é takes two bytes in UTF-8. The limit counts characters, so 199 of them, 398 bytes, must
  // remain. A limit counted in bytes would keep fewer and could cut one in half.
  for (int i = 0; i < 300; ++i) accented += "é";
  f.model.sections.at(f.tube).name = huge;
  f.model.materials.at(f.steel).name = accented;
  // One character over the limit of 200, the shortest name that is cut. The ellipsis counts
  // towards the limit, so 199 letters remain in front of it.
  f.model.cases.at(f.vertical).name = std::string(201, 'C');
  const std::string model_name(500, 'M');
  const auto doc = write_calc_report(f.model, f.results, model_name, true, {}, f.report_time());
  ASSERT_TRUE(doc);
  EXPECT_LT(doc->size(), 200'000u);
  const std::string section = std::string(199, 'S') + "…";
  EXPECT_NE(doc->find("<td>" + section + "</td><td>Tube"), std::string::npos);  // section table
  EXPECT_GE(count(*doc, "<td>" + section + "</td>"), 4);  // and the stressed segments' rows
  // Catches any place that writes the name without shortening it, since even 200 letters in a row
  // would show up here.
  EXPECT_EQ(doc->find(std::string(200, 'S')), std::string::npos);
  std::string material;
  for (int i = 0; i < 199; ++i) material += "é";
  EXPECT_NE(doc->find("<td>" + material + "…</td><td>210000</td>"), std::string::npos);
  const std::string case_name = std::string(199, 'C') + "…";
  EXPECT_NE(doc->find("<td>" + case_name + "</td>"), std::string::npos);
  EXPECT_NE(doc->find("<h3>" + case_name + "</h3>"), std::string::npos);
  const std::string shown_model = std::string(199, 'M') + "…";
  EXPECT_NE(doc->find("<title>" + shown_model + " — Talvorn report</title>"), std::string::npos);
  EXPECT_NE(doc->find(" — " + shown_model + "</h1>"), std::string::npos);
  // At the limit a name stays whole.
  f.model.cases.at(f.vertical).name = std::string(200, 'C');
  const auto whole = write_calc_report(f.model, f.results, "m", true, {}, f.report_time());
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->find("<h3>" + std::string(200, 'C') + "</h3>"), std::string::npos);
}

// An unclosed section must come back as an error that names its tag, not as an exception or a
// half-written page taken for success. The same output string is then used for a good render,
// which shows that the failure leaves nothing behind that stops the next call.
TEST(CalcTemplate, EngineErrorsComeBackAsText) {
  const CalcReportPage page{report_labels(true)};
  std::string out;
  const auto bad = render_calc_report_with("<p>{{#cases}}never closed</p>", page, out);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("cases"), std::string::npos);
  EXPECT_TRUE(render_calc_report(page, out).has_value());
  const ReportError error{ReportError::Kind::Render, bad.error()};
  EXPECT_TRUE(report_error_text(error).starts_with("Erreur de génération du rapport : "));
}

}  // namespace
}  // namespace talvorn::report
