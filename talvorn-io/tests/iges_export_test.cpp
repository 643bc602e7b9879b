/*
 * Runs write_iges on small in-memory models and compares the fixed-width text it returns, record
 * by record. The file name and the time stamp are passed in as constants, so the same text comes
 * out on each run. The helpers cut that text up: section picks records by the letter in column 73,
 * while content and global_text take the columns before it without the padding. The expected
 * numbers hang together: D and P records point at each other, and the T record tallies the
 * sections.
 */
#include "talvorn/io/iges_export.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

namespace talvorn::io {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A record that is not exactly 80 bytes is left out, so a width error shows up as a wrong record
// count. The size test must stay first, since l[72] is out of range on a short line.
std::vector<std::string> section(const std::string& text, char letter) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text)) {
    if (l.size() == 80 && l[72] == letter) out.push_back(l);
  }
  return out;
}

// Right-aligns n in 8 columns: 3 becomes seven blanks and a 3. n must have at most 8 digits, or 8
// - s.size() wraps round to a huge length.
std::string fmt_count(std::size_t n) {
  std::string s = std::to_string(n);
  return std::string(8 - s.size(), ' ') + s;
}

std::string content(const std::string& line) {
  std::string c = line.substr(0, 72);
  // On an all-blank field find_last_not_of gives npos, npos + 1 is 0, and the whole text goes.
  c.erase(c.find_last_not_of(' ') + 1);
  return c;
}

// The Global section's text joined back from its 72-column lines.
std::string global_text(const std::string& text) {
  std::string g;
  // Padding is trimmed only once, after the loop, because a blank in column 72 may belong to a
  // string that runs over.
  for (const auto& l : section(text, 'G')) g += l.substr(0, 72);
  g.erase(g.find_last_not_of(' ') + 1);
  return g;
}

TEST(IgesExport, EmptyModel) {
  const std::string text = write_iges(Model{}, "modele.igs", "20261214.140530");
  const auto all = lines_of(text);
  for (const auto& l : all) EXPECT_EQ(l.size(), 80u) << l;
  EXPECT_EQ(all.front(),
            "Talvorn wireframe export                                                S0000001");
  EXPECT_EQ(global_text(text),
            "1H,,1H;,7HTalvorn,10Hmodele.igs,14HTalvorn 0.55.1,7HTalvorn,32,38,6,308,15,"
            "7HTalvorn,1.0,2,2HMM,1,0.5,15H20261214.140530,1.0E-6,1.000000,7HTalvorn,7HTalvorn,"
            "11,0,15H20261214.140530;");
  const auto g = section(text, 'G');
  // The Global text is 181 characters long, so it fills two records of 72 and part of a third.
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[1].substr(72), "G0000002");
  EXPECT_TRUE(section(text, 'D').empty());
  EXPECT_TRUE(section(text, 'P').empty());
  EXPECT_EQ(all.back(),
            "S0000001G0000003D0000000P0000000                                        T0000001");
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(IgesExport, LongParameterTextRunsOnTwoLines) {
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {1000, 2000, 3000});
  add_segment(m, a, b);
  const std::string text = write_iges(m, "modele.igs", "20261214.140530");
  const auto d = section(text, 'D');
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], "     110       1       0       0       0       0       0       000000000D0000001");
  EXPECT_EQ(d[1], "     110       0       0       2       0                    LINE       0D0000002");
  const auto p = section(text, 'P');
  // The type and the first five coordinates take 55 columns and the sixth needs 12 more, past the
  // 64 open to parameters; columns 65 to 72 hold the directory number 1.
  ASSERT_EQ(p.size(), 2u);
  // Cut after the last delimiter that fits, never inside a number.
  EXPECT_EQ(p[0], "110,0.000000,0.000000,0.000000,1000.000000,2000.000000,                1P0000001");
  EXPECT_EQ(p[1], "3000.000000;                                                           1P0000002");
  EXPECT_NE(global_text(text).find(",1.0E-6,3000.000000,"), std::string::npos);
  EXPECT_EQ(content(lines_of(text).back()), "S0000001G0000003D0000002P0000002");
}

TEST(IgesExport, ParameterLinesBreakAfterDelimiters) {
  // A field wider than a parameter line (only a huge coordinate) is still cut inside.
  struct Case {
    Vec3 a, b;
    std::vector<std::string> pieces;
  };
  // 1e60 prints as 60 digits, a point and 6 decimals, 67 characters in all, so it starts a record
  // of its own and is cut at column 64, after three decimals.
  for (const Case& c : std::vector<Case>{
           {{1500, 0, 0}, {123456.789012, -2000.5, 3000.25},
            {"110,1500.000000,0.000000,0.000000,123456.789012,-2000.500000,", "3000.250000;"}},
           {{1, 2, 3}, {4, 5, 6}, {"110,1.000000,2.000000,3.000000,4.000000,5.000000,6.000000;"}},
           {{0, 0, 0}, {1e60, 0, 0},
            {"110,0.000000,0.000000,0.000000,",
             "999999999999999949387135297074018866963645011013410073083904.000",
             "000,0.000000,0.000000;"}}}) {
    Model m;
    add_segment(m, add_node(m, c.a), add_node(m, c.b));
    const auto p = section(write_iges(m, "m.igs", "20261214.140530"), 'P');
    std::vector<std::string> got;
    for (const auto& l : p) {
      const std::string piece = l.substr(0, 64);
      got.push_back(piece.substr(0, piece.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(got, c.pieces);
    // Columns 25 to 32 of the second D record hold how many P records the entity takes.
    EXPECT_EQ(content(section(write_iges(m, "m.igs", "20261214.140530"), 'D')[1]).substr(24, 8),
              fmt_count(c.pieces.size()));
  }
}

TEST(IgesExport, LeftOutSegmentsPointsAndCounts) {
  Model m;
  const Id lone = add_node(m, {-1.5, 0, 2});           // lowest id, no segment: a POINT last
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {10, 0, 0});
  const Id c = add_node(m, {10, 10, 0});
  const Id zero = add_node(m, {10, 10, 1e-13});        // only on a zero-length segment
  const Id bad = add_node(m, {0, std::numeric_limits<double>::infinity(), 0});
  const Id lone_bad = add_node(m, {std::numeric_limits<double>::quiet_NaN(), 0, 0});
  add_segment(m, a, b);
  add_segment(m, b, c);
  add_segment(m, c, zero);
  add_segment(m, a, bad);
  // Stored directly in the map with an end id that no node has; next_id still moves on so that ids
  // stay unique.
  Segment dangling;
  dangling.a = c;
  dangling.b = 12345;
  m.segments[m.next_id++] = dangling;
  (void)lone;
  (void)lone_bad;
  const std::string text = write_iges(m, "modele.igs", "20261214.140530");
  for (const auto& l : lines_of(text)) EXPECT_EQ(l.size(), 80u) << l;
  const auto p = section(text, 'P');
  // Two of the five segments are left, plus the lone point. Neither zero, which is an end of a
  // segment, nor the two nodes with non-finite coordinates become a POINT.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(content(p[0]), "110,0.000000,0.000000,0.000000,10.000000,0.000000,0.000000;            1");
  EXPECT_EQ(content(p[1]), "110,10.000000,0.000000,0.000000,10.000000,10.000000,0.000000;          3");
  EXPECT_EQ(content(p[2]), "116,-1.500000,0.000000,2.000000;                                       5");
  const auto d = section(text, 'D');
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(content(d[4]), "     116       3       0       0       0       0       0       000000000");
  EXPECT_EQ(content(d[5]), "     116       0       0       1       0                   POINT       0");
  EXPECT_EQ(content(lines_of(text).back()), "S0000001G0000003D0000006P0000003");
  EXPECT_NE(global_text(text).find(",1.0E-6,10.000000,"), std::string::npos);
}

TEST(IgesExport, FileNameHollerithCountsBytesAndDropsLineBreaks) {
  struct Case {
    std::string name;
    std::string want;
  };
  // The count is of the bytes written after cleaning: each control byte becomes one blank, and the
  // invalid byte E9 becomes the three bytes of U+FFFD, so caf, 3 bytes and .igs make 10.
  for (const Case& c : std::vector<Case>{{"cadre.igs", "9Hcadre.igs"},
                                         {"a,b;c.igs", "9Ha,b;c.igs"},
                                         {"deux\r\nlignes.igs", "16Hdeux  lignes.igs"},
                                         {"\xc3\xa9t\xc3\xa9.igs", "9H\xc3\xa9t\xc3\xa9.igs"},
                                         {std::string("n\0\x07\x7F.igs", 8), "8Hn   .igs"},
                                         {"caf\xe9.igs", "10Hcaf\xef\xbf\xbd.igs"}}) {
    SCOPED_TRACE(c.want);
    const std::string text = write_iges(Model{}, c.name, "20261214.140530");
    EXPECT_NE(global_text(text).find("14HTalvorn 0.55.1"), std::string::npos);
    EXPECT_NE(global_text(text).find("," + c.want + ","), std::string::npos);
    for (const auto& l : lines_of(text)) EXPECT_EQ(l.size(), 80u);
  }
}

}  // namespace
}  // namespace talvorn::io
