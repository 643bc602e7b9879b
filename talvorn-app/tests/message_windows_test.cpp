/*
 * Checks the lines of the import report and overlap windows by calling the functions that build
 * them, without drawing a window. Both tests set the language first, and the overlap test sets the
 * display unit too, since the text depends on these flags.
 */
#include "windows/message_windows.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

using testing::ScopedFlags;

std::vector<std::string> texts(const std::vector<MessageLine>& lines) {
  std::vector<std::string> out;
  for (const MessageLine& line : lines) out.push_back(line.text);
  return out;
}

// The plain report leaves the optional counters at zero and gets two lines; the full one fills
// them all and gets a line or block for each.
TEST(ImportReportLines, ShowOnlyWhatTheImportDid) {
  ScopedFlags flags;
  set_language_flag(1);
  ImportReport plain;
  plain.points_imported = 8;
  plain.node_merges = 2;
  plain.segments_created = 4;
  plain.degenerate = 1;
  EXPECT_EQ(import_report_lines(plain),
            (std::vector<MessageLine>{{"8 points imported, 2 node merges"},
                                      {"4 segments created (1 degenerate, 0 duplicates dropped)"}}));

  ImportReport full = plain;
  full.isolated_points = 3;
  full.links = 5;
  full.splits = 4;
  full.end_merges = 1;
  full.dangling_ends = {7, 9};
  // Twelve pairs, more than the report lists: only the first eight get a line, the last being 8 –
  // 108 at 0.25 × 8 = 2.000 mm.
  for (Id i = 1; i <= 12; ++i) full.near_welds.push_back(NearWeld{i, i + 100, 0.25 * i});
  const std::vector<MessageLine> lines = import_report_lines(full);
  // Two lines of counts, then isolated points, links, dangling ends, the heading of the pairs,
  // eight pairs and the closing advice: 15 in all.
  ASSERT_EQ(lines.size(), 2U + 1 + 1 + 1 + 1 + 8 + 1);
  EXPECT_EQ(lines[2].text,
            "3 isolated points imported (free joints — usable as rigid-link anchors)");
  EXPECT_EQ(lines[3].text, "5 links between nearby segments (crossings/T) (4 splits, 1 end merges)");
  EXPECT_EQ(lines[4], (MessageLine{"2 dangling ends (valence 1) — check the connectivity", true}));
  EXPECT_EQ(lines[5], (MessageLine{"12 node pairs almost welded (< 5 × tolerance):", true}));
  EXPECT_EQ(lines[6].text, "  nodes 1 – 101 : 0.250 mm");
  EXPECT_EQ(lines[13].text, "  nodes 8 – 108 : 2.000 mm");
  EXPECT_EQ(lines[14].text, "Adjust the tolerance (Model tab) and re-import if needed.");
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].warning, i == 4 || i == 5);

  set_language_flag(0);
  EXPECT_EQ(texts(import_report_lines(plain))[0], "8 points importés, 2 fusions de nœuds");
}

TEST(OverlapWindowLines, GiveTheCountAndBothLengthsInTheDisplayUnit) {
  ScopedFlags flags;
  set_language_flag(1);
  // Flag 0 shows whole millimetres, so 850.4 reads 850 mm; flag 1 shows metres with three
  // decimals, so 850.0 reads 0.850 m.
  set_display_unit_flag(0);
  EXPECT_EQ(overlap_window_lines(2, 12, 850.4, 15, 1200.0),
            (std::vector<std::string>{
                "2 pair(s) to arbitrate",
                "Two wireframe segments are piecewise coincident (highlighted in the viewport) — "
                "which one to keep?",
                "Segment 12 — 850 mm (orange)", "Segment 15 — 1200 mm (cyan)"}));
  set_display_unit_flag(1);
  EXPECT_EQ(overlap_window_lines(1, 12, 850.0, 15, 1200.0)[2], "Segment 12 — 0.850 m (orange)");
}

}  // namespace
}  // namespace talvorn::app
