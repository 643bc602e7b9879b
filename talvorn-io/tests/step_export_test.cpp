/*
 * Pins down, character by character, the exchange file that write_step_wireframe builds from a
 * Model, and the helpers that format its numbers, strings and id lists. The writer tests split the
 * text into lines, and data_lines cuts off the fixed frame so that the entity lines can be
 * compared. Ids run on from #101 in the order of writing, so one extra or missing entity shifts
 * the ids after it and fails the test.
 */
#include "talvorn/io/step_export.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

namespace talvorn::io {
namespace {

// A final line feed adds no empty last line, since std::getline stops at the end of input; a
// carriage return would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Entity lines after the fixed header block (lines 1-20) and before the two closing lines.
std::vector<std::string> data_lines(const std::string& text) {
  auto all = lines_of(text);
  // Needs at least 22 lines. The empty model's 25 lines leave 25 - 20 - 2 = 3.
  return {all.begin() + 20, all.end() - 2};
}

TEST(StepExport, RealAndEscapeForms) {
  struct Case {
    double v;
    const char* want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Six decimals: 1/255 = 0.0039215... rounds to 0.003922, and -1e-9 rounds to zero but keeps its
  // sign. NaN and both infinities become the valid real "0.", as STEP has no form for them.
  for (const Case& c : std::vector<Case>{{12.5, "12.500000"},
                                         {1.0 / 255.0, "0.003922"},
                                         {-1e-9, "-0.000000"},
                                         {-0.0, "-0.000000"},
                                         {1e21, "1000000000000000000000.000000"},
                                         {nan, "0."},
                                         {inf, "0."},
                                         {-inf, "0."}}) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(step_real(c.v), c.want);
  }
  EXPECT_EQ(step_escape("cadre d'essai.stp"), "cadre d''essai.stp");
  EXPECT_EQ(step_escape("a\\b'"), "a\\\\b''");
  EXPECT_EQ(step_escape("deux\r\nlignes\n"), "deux  lignes ");
  // Exchange-file strings hold printable ASCII: the rest in its UCS encoding.
  EXPECT_EQ(step_escape(std::string("a\0\x07\tb", 5)), "a   b");
  EXPECT_EQ(step_escape("\xC3\xA9t\xC3\xA9"), "\\X2\\00E9\\X0\\t\\X2\\00E9\\X0\\");
  EXPECT_EQ(step_escape("\xF0\x9F\x94\xA9"), "\\X4\\0001F529\\X0\\");
  // E9 with no continuation byte is not valid UTF-8, and 7F is not printable: each becomes U+FFFD.
  EXPECT_EQ(step_escape("caf\xE9\x7F"), "caf\\X2\\FFFD\\X0\\\\X2\\FFFD\\X0\\");
  EXPECT_EQ(step_id_list({}), "");
  EXPECT_EQ(step_id_list({101, 104}), "#101,#104");
}

TEST(StepExport, EmptyModelWritesOnlyTheFrame) {
  const std::string text = write_step_wireframe(Model{}, "modele.stp", "2026-12-14T14:05:30");
  const auto all = lines_of(text);
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all[0], "ISO-10303-21;");
  EXPECT_EQ(all[3],
            "FILE_NAME('modele.stp','2026-12-14T14:05:30',('Talvorn'),('Talvorn'),"
            "'Talvorn 0.55.1','Talvorn','');");
  EXPECT_EQ(all[19],
            "#13=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#12))"
            "GLOBAL_UNIT_ASSIGNED_CONTEXT((#9,#10,#11))REPRESENTATION_CONTEXT('',''));");
  // The curve set and its two wrappers are written even with nothing to hold.
  EXPECT_EQ(data_lines(text),
            (std::vector<std::string>{
                "#101=GEOMETRIC_CURVE_SET('wireframe',());",
                "#102=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('modele.stp',(#101),#13);",
                "#103=SHAPE_DEFINITION_REPRESENTATION(#8,#102);"}));
  EXPECT_EQ(all[23], "ENDSEC;");
  EXPECT_EQ(all[24], "END-ISO-10303-21;");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(StepExport, OneSegmentWithDefaultSectionColour) {
  Model m;
  const Id n1 = add_node(m, {0, 0, 0});
  const Id n2 = add_node(m, {1000, 0, 0});
  Segment s;
  s.a = n1;
  s.b = n2;
  s.section = 9;  // names no section: default colour 9 mod 8 = 1
  // The map key gives the name 'segment 3' in the output.
  m.segments[3] = s;
  // Each entity refers only to lines before it: points, polyline, set and shape first, then
  // colour, font, curve style, assignment and styled item. The colour is (219, 153, 64) / 255.
  EXPECT_EQ(data_lines(write_step_wireframe(m, "modele.stp", "t")),
            (std::vector<std::string>{
                "#101=CARTESIAN_POINT('',(0.000000,0.000000,0.000000));",
                "#102=CARTESIAN_POINT('',(1000.000000,0.000000,0.000000));",
                "#103=POLYLINE('segment 3',(#101,#102));",
                "#104=GEOMETRIC_CURVE_SET('wireframe',(#103));",
                "#105=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('modele.stp',(#104),#13);",
                "#106=SHAPE_DEFINITION_REPRESENTATION(#8,#105);",
                "#107=COLOUR_RGB('',0.858824,0.600000,0.250980);",
                "#108=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');",
                "#109=CURVE_STYLE('',#108,POSITIVE_LENGTH_MEASURE(0.7),#107);",
                "#110=PRESENTATION_STYLE_ASSIGNMENT((#109));",
                "#111=STYLED_ITEM('segment 3',(#110),#103);",
                "#112=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#111),#13);"}));
}

TEST(StepExport, ColoursAreSharedAndSkippedGeometryLeavesNoTrace) {
  Model m;
  Section red;
  red.color = Rgb{255, 0, 0};
  const Id sec_red = add_section(m, red);  // id 1
  const Id sec_plain = add_section(m, Section{});  // id 2, no colour: default entry 2
  const Id lone = add_node(m, {5, 5, 5});  // id 3: no segment, written as "noeud 3"
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {0, 0, 10});
  const Id c = add_node(m, {0, 10, 10});
  // 1e-13 apart is still a different double, so the writer must compare lengths with a tolerance
  // rather than test for equality.
  const Id zero = add_node(m, {0, 10, 10.0 + 1e-13});  // only on a zero-length segment
  const Id bad = add_node(m, {std::numeric_limits<double>::quiet_NaN(), 0, 0});
  auto seg = [&](Id p, Id q, std::optional<Id> sec) {
    const Id id = m.next_id++;
    // Writing into the map directly lets a segment name a node that does not exist, such as 999
    // below.
    Segment& s = m.segments[id];
    s.a = p;
    s.b = q;
    s.section = sec;
    return id;
  };
  const Id s1 = seg(a, b, sec_red);
  const Id s2 = seg(b, c, sec_red);
  seg(c, zero, sec_plain);  // zero length: left out
  seg(c, 999, sec_plain);   // missing node: left out
  seg(a, bad, sec_plain);   // non-finite node: left out
  const Id s6 = seg(a, c, std::nullopt);
  const Id s7 = seg(b, c, sec_plain);

  const auto d = data_lines(write_step_wireframe(m, "x", "t"));
  // Points are per segment end, never shared: 4 segments written give 12 point/polyline lines.
  ASSERT_GE(d.size(), 13u);
  // d[i] holds id 101 + i. A written segment takes three ids, two points and a polyline; the three
  // left out take none, so s6 starts at #107, right after #106 of s2.
  EXPECT_EQ(d[2], "#103=POLYLINE('segment " + std::to_string(s1) + "',(#101,#102));");
  EXPECT_EQ(d[5], "#106=POLYLINE('segment " + std::to_string(s2) + "',(#104,#105));");
  EXPECT_EQ(d[8], "#109=POLYLINE('segment " + std::to_string(s6) + "',(#107,#108));");
  EXPECT_EQ(d[11], "#112=POLYLINE('segment " + std::to_string(s7) + "',(#110,#111));");
  EXPECT_EQ(d[12], "#113=CARTESIAN_POINT('noeud " + std::to_string(lone) +
                       "',(5.000000,5.000000,5.000000));");
  EXPECT_EQ(d[13], "#114=GEOMETRIC_CURVE_SET('wireframe',(#103,#106,#109,#112,#113));");
  // Three colours (red, grey, default entry 2) for four styled segments.
  EXPECT_EQ(d[16], "#117=COLOUR_RGB('',1.000000,0.000000,0.000000);");
  // A style takes four ids (colour, font, curve style, assignment), so the assignments are #120,
  // #124 and #128. Grey, 160/255 = 0.627451, is for s6, which has no section.
  EXPECT_EQ(d[20], "#121=COLOUR_RGB('',0.627451,0.627451,0.627451);");
  EXPECT_EQ(d[24], "#125=COLOUR_RGB('',0.419608,0.760784,0.439216);");
  EXPECT_EQ(d[28], "#129=STYLED_ITEM('segment " + std::to_string(s1) + "',(#120),#103);");
  EXPECT_EQ(d[29], "#130=STYLED_ITEM('segment " + std::to_string(s2) + "',(#120),#106);");
  EXPECT_EQ(d[30], "#131=STYLED_ITEM('segment " + std::to_string(s6) + "',(#124),#109);");
  EXPECT_EQ(d[31], "#132=STYLED_ITEM('segment " + std::to_string(s7) + "',(#128),#112);");
  EXPECT_EQ(d[32],
            "#133=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',"
            "(#129,#130,#131,#132),#13);");
  EXPECT_EQ(d.size(), 33u);
}

TEST(StepExport, NamesAreEscapedAndCannotBreakLines) {
  // The line feed becomes a space and the quote is doubled, so #999=X(); stays inside the string
  // and the file keeps its 25 lines.
  const std::string text = write_step_wireframe(Model{}, "cadre d'essai\\\n#999=X();.stp",
                                                "2026\r\n");
  const auto all = lines_of(text);
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all[3],
            "FILE_NAME('cadre d''essai\\\\ #999=X();.stp','2026  ',('Talvorn'),('Talvorn'),"
            "'Talvorn 0.55.1','Talvorn','');");
  EXPECT_EQ(all[21],
            "#102=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION("
            "'cadre d''essai\\\\ #999=X();.stp',(#101),#13);");
}

}  // namespace
}  // namespace talvorn::io
