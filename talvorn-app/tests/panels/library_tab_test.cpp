/*
 * Exercises the library page of the side pane, where sections and materials are added, edited and
 * deleted, along with the text helpers that format their figures. Some tests call the edit
 * functions directly through app->edit(). Others draw frames and click or type on items found by
 * string keys such as "section:header:{id}", and an editor's fields are reachable only once its
 * header has been clicked open. The tests then read back the shared document: its records, its
 * revision counter and its undo stack. Edits differ in which of the last two they touch, so many
 * checks pin both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "left_panel_fixture.hpp"
#include "panels/left_tabs.hpp"
#include "panels/library_edits.hpp"
#include "talvorn/core/section.hpp"
#include "commands/undo.hpp"

namespace talvorn::app::testing {
namespace {

// Selects main tab 1, the tab that draws the library, before each test.
class LibraryTab : public LeftPanelFixture {
 protected:
  // The base SetUp must run first: it calls create() and swaps in an empty model, and the lines
  // after it write through app.
  void SetUp() override {
    LeftPanelFixture::SetUp();
    app->viewport.view.main_tab = 1;
    // Tests compare the stack size with absolute counts, so it has to start at zero.
    app->doc.undo_stack.clear();
  }
  // Writes straight to the model, so it adds no undo step. Each call makes a new record with its
  // own id, even though the content is the same.
  Id steel() {
    return add_material(app->doc.model, Material{"S355", 210000.0, 0.3, 7.85e-9, 355.0});
  }
};

// Covers the three inputs that shape an added record: the library index, the default material and
// the model's next id.
TEST_F(LibraryTab, AddsLibraryEntriesWithTheDefaultMaterialAndUndoRemovesThem) {
  const auto library = default_sections();
  // With no default material set, the new section gets no material link, and it has no colour of
  // its own.
  const Id first = add_library_section(app->edit(), 0);
  EXPECT_EQ(app->doc.model.sections.at(first).name, library[0].name);
  EXPECT_EQ(app->doc.model.sections.at(first).shape, library[0].shape);
  EXPECT_FALSE(app->doc.model.sections.at(first).material.has_value());
  EXPECT_FALSE(app->doc.model.sections.at(first).color.has_value());

  // Once a default material exists, the same library entry is added again as a separate section
  // that links to it.
  const Id m = steel();
  app->doc.model.settings.default_material = m;
  const Id second = add_library_section(app->edit(), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(app->doc.model.sections.at(second).name, library[0].name);
  EXPECT_EQ(app->doc.model.sections.at(second).material, m);
  // A remembered index past the end picks the last entry.
  const Id last = add_library_section(app->edit(), 9999);
  EXPECT_EQ(app->doc.model.sections.at(last).name, library.back().name);
  // One step for each of the three section additions. The steel and the default setting were
  // written directly and left none.
  EXPECT_EQ(app->doc.undo_stack.size(), 3U);

  const auto materials = default_materials();
  // Both counters are read just before the addition: the new material must take next_id as it
  // stood, and id and revision each advance by exactly one.
  const Id next = app->doc.model.next_id;
  const std::uint64_t revision = app->doc.model.revision;
  const Id added = add_library_material(app->edit(), 1);
  EXPECT_EQ(added, next);
  EXPECT_EQ(app->doc.model.next_id, next + 1);
  EXPECT_EQ(app->doc.model.revision, revision + 1);
  EXPECT_EQ(app->doc.model.materials.at(added), materials[1]);
  // Undo runs backwards, so the first call removes the material and the second removes the section
  // added before it.
  undo(app->edit());
  EXPECT_FALSE(app->doc.model.materials.contains(added));
  undo(app->edit());
  EXPECT_FALSE(app->doc.model.sections.contains(last));
}

TEST_F(LibraryTab, DeletionIsRefusedWhileSegmentsUseTheRecordAndLeavesNoDanglingLink) {
  const Id m = steel();
  const Id other = steel();
  app->doc.model.settings.default_material = m;
  // The section links to m, while the segment added below gets `other` as its own material. This
  // gives one material used directly by a segment and one linked only through records.
  const Id s = add_section(app->doc.model, Section{"Tube", RoundTube{40, 2}, std::nullopt, m});
  const std::vector<Id> segments = add_chain(1, s);
  app->doc.model.segments.at(segments[0]).material = other;

  // Three refusals: a section in use, a material named by a segment, and an id that does not
  // exist. A refused deletion returns false and must not leave an undo step behind.
  EXPECT_FALSE(delete_section(app->edit(), s));
  EXPECT_FALSE(delete_material(app->edit(), other));
  EXPECT_FALSE(delete_section(app->edit(), 4242));
  EXPECT_TRUE(app->doc.undo_stack.empty());

  // Linked to a section and the default, but used by no segment: it may go.
  const std::uint64_t revision = app->doc.model.revision;
  EXPECT_TRUE(delete_material(app->edit(), m));
  EXPECT_FALSE(app->doc.model.materials.contains(m));
  // The deletion clears the links in the settings and the section too, so neither keeps an id that
  // no longer resolves.
  EXPECT_FALSE(app->doc.model.settings.default_material.has_value());
  EXPECT_FALSE(app->doc.model.sections.at(s).material.has_value());
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  // This deletion takes an undo step but leaves the revision as it was, unlike an addition, which
  // raises it.
  EXPECT_EQ(app->doc.model.revision, revision);

  // With the last use gone, the same call that was refused above now succeeds.
  app->doc.model.segments.at(segments[0]).section.reset();
  EXPECT_TRUE(delete_section(app->edit(), s));
  EXPECT_TRUE(app->doc.model.sections.empty());
  EXPECT_EQ(app->doc.undo_stack.size(), 2U);
  undo(app->edit());
  EXPECT_TRUE(app->doc.model.sections.contains(s));
}

// The range of one dimension depends on the others in the same shape, so each case pairs a shape
// with the limits expected for its fields.
TEST_F(LibraryTab, WallsStayWithinTheOuterDimensionsAnEditCanReach) {
  struct Case {
    const char* what;
    SectionShape shape;
    // In the order of the fields returned by dimension_fields.
    std::vector<DimensionRange> ranges;
  };
  // An outer size must hold two walls and a wall at most half of it: RoundTube{100, 10} gives a
  // diameter from 2 × 10 = 20 and a wall up to 100 / 2 = 50. Fixed floors apply when the walls are
  // thin: 2 × 0.2 = 0.4 is raised to 1. A rectangular tube takes the smaller side, 30 / 2 = 15.
  // For the I-beam, 2 × 5.7 = 11.4 bounds the height and the width bounds the web. A wall of 5000
  // would need 10000, which is capped, so the range shrinks to 2000 alone.
  const std::vector<Case> cases{
      {"round tube", RoundTube{100, 10}, {{20, 2000}, {0.1, 50}}},
      {"thin round tube", RoundTube{1.5, 0.2}, {{1, 2000}, {0.1, 0.75}}},
      {"round bar", RoundBar{20}, {{0.5, 2000}}},
      {"rect tube", RectTube{50, 30, 4}, {{8, 3000}, {8, 3000}, {0.1, 15}}},
      {"rect bar", RectBar{50, 30}, {{0.5, 3000}, {0.5, 3000}}},
      {"I-beam", IBeam{100, 55, 4.1, 5.7}, {{11.4, 3000}, {5, 1000}, {0.5, 55}, {0.5, 50}}},
      {"I-beam with thick flanges", IBeam{100, 55, 8, 40}, {{80, 3000}, {8, 1000}, {0.5, 55}, {0.5, 50}}},
      // Stored out of proportion: the fields offer only values that mend it.
      {"tube wall past the axis", RoundTube{1, 100}, {{200, 2000}, {0.1, 0.5}}},
      {"wall too thick for any tube", RoundTube{10, 5000}, {{2000, 2000}, {0.1, 5}}},
      {"custom", Custom{}, {}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    const auto fields = dimension_fields(c.shape);
    // Stops here on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(fields.size(), c.ranges.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(fields[i].label_en);
      EXPECT_DOUBLE_EQ(fields[i].range.min, c.ranges[i].min);
      EXPECT_DOUBLE_EQ(fields[i].range.max, c.ranges[i].max);
      // Checked apart from the table, so that a zero lower bound written into a case would fail as
      // well.
      EXPECT_GT(fields[i].range.min, 0.0);
    }
  }
}

TEST(LibraryTexts, ScientificNotationAndShearModulus) {
  // The mantissa keeps three decimals and the exponent has no plus sign or padding. 99999.9 is
  // 9.99999e4, whose mantissa rounds up to 10.000, so it must be carried to 1.000e5. Zero gets
  // exponent 0.
  const std::vector<std::pair<double, std::string>> cases{
      {2534.7, "2.535e3"}, {0.00123, "1.230e-3"}, {1.0, "1.000e0"}, {99999.9, "1.000e5"},
      {-4.2e7, "-4.200e7"}, {0.0, "0.000e0"}};
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scientific_text(value), text);
  }
  // G = E / (2(1 + nu)) = 210000 / 2.6 = 80769.2, rounded to a whole number.
  EXPECT_EQ(shear_modulus_text(Material{"S", 210000.0, 0.3, 7.85e-9, 355.0}), "G = 80769 MPa");
}

TEST(LibraryTexts, PropertiesWrapBetweenValuesOnly) {
  // One unit of width per byte, and no byte of a value is a space the toolkit could break at.
  const auto measure = [](std::string_view text) { return static_cast<float>(text.size()); };
  // Widths are 5, 10, 10 and 9, and the separator adds 3. The first three values therefore take 5
  // + 3 + 10 + 3 + 10 = 31, which is the boundary that widths 31 and 30 test.
  const std::vector<std::string> values{"A=313", "Iy=6.261e4", "Wy=2.953e3", "J=1.252e5"};
  struct Case {
    float width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {1000, {"A=313 | Iy=6.261e4 | Wy=2.953e3 | J=1.252e5"}},
      // Exactly as wide as the first three: the line is full, not over.
      {31, {"A=313 | Iy=6.261e4 | Wy=2.953e3", "J=1.252e5"}},
      {30, {"A=313 | Iy=6.261e4", "Wy=2.953e3 | J=1.252e5"}},
      {12, {"A=313", "Iy=6.261e4", "Wy=2.953e3", "J=1.252e5"}},
      // Narrower than any value: each stands whole on its own line.
      {3, {"A=313", "Iy=6.261e4", "Wy=2.953e3", "J=1.252e5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(wrap_between_values(values, " | ", c.width, measure), c.lines);
  }
  // No values give no lines, rather than one empty line.
  EXPECT_TRUE(wrap_between_values({}, " | ", 100, measure).empty());

  const SectionProperties p = section_properties(RoundTube{42.4, 2.5});
  EXPECT_EQ(section_property_values(p),
            (std::vector<std::string>{"A = 313 mm²", "Iy = 6.261e4 mm⁴", "Wy = 2.953e3 mm³",
                                      "J = 1.252e5 mm⁴"}));
}

// Checks the wrapping on the drawn pane, where the real font decides the widths.
TEST_F(LibraryTab, PropertiesOfAWideSectionStayWithinThePane) {
  const Id s = add_section(app->doc.model,
                           Section{"HEB", IBeam{1000, 300, 19, 36}, std::nullopt, std::nullopt});
  click(fmt::format("section:header:{}", s));
  // Counts up from index 0 and stops at the first key that was not drawn, so it relies on the
  // lines being numbered without gaps.
  const auto lines = [&] {
    std::vector<ItemRect> found;
    for (std::size_t i = 0; has(fmt::format("section:properties:{}:{}", s, i)); ++i) {
      found.push_back(left_panel_items().at(fmt::format("section:properties:{}:{}", s, i)));
    }
    return found;
  };
  struct Case {
    float pane;
    std::size_t fewest_lines;
  };
  // The default width, a narrow pane and a wide one. The line counts are lower bounds, except in
  // the wide pane, where a single line is required.
  for (const Case c : {Case{312, 2}, Case{180, 4}, Case{900, 1}}) {
    SCOPED_TRACE(c.pane);
    pane_width = c.pane;
    // The second frame lays out with the sizes measured in the first, after the width has changed.
    frame();
    frame();
    const std::vector<ItemRect> drawn = lines();
    EXPECT_GE(drawn.size(), c.fewest_lines);
    if (c.pane > 600) {
      EXPECT_EQ(drawn.size(), 1U);
    }
    // The pane starts at x = 0, so a line's right edge compares directly with the pane width.
    for (const ItemRect& line : drawn) EXPECT_LE(line.max.x, c.pane);
  }
}

TEST_F(LibraryTab, TypedValuesOutsideTheFieldRangesAreRefused) {
  const Id s =
      add_section(app->doc.model, Section{"Tube", RoundTube{40, 2}, std::nullopt, std::nullopt});
  // The height of 5 lies below what its field accepts, as the rows typing 7 and 12 into it show.
  const Id b =
      add_section(app->doc.model, Section{"I", IBeam{5, 55, 4.1, 2}, std::nullopt, std::nullopt});
  const Id m = add_material(app->doc.model, Material{"S355", 210000.0, 0.3, 7.85e-9, 355.0});
  click(fmt::format("section:header:{}", s));
  click(fmt::format("section:header:{}", b));
  struct Case {
    std::string key;
    const char* typed;
    // A function rather than a value, so the model is read after the typing.
    std::function<double()> stored;
    double want;
    bool taken;
  };
  // The order matters: 7 must be refused while the height is still 5, before 12 is accepted. The
  // density field works in units of 1e-9, so typing 7.9 stores 7.9e-9. The material rows come last
  // because they switch the page.
  const std::vector<Case> cases{
      {fmt::format("section:field:{}:0", s), "5000",
       [&] { return std::get<RoundTube>(app->doc.model.sections.at(s).shape).d; }, 40, false},
      {fmt::format("section:field:{}:1", s), "0.01",
       [&] { return std::get<RoundTube>(app->doc.model.sections.at(s).shape).t; }, 2, false},
      // A height kept below its range while drawn stays as it is.
      {fmt::format("section:field:{}:0", b), "7",
       [&] { return std::get<IBeam>(app->doc.model.sections.at(b).shape).h; }, 5, false},
      {fmt::format("section:field:{}:0", b), "12",
       [&] { return std::get<IBeam>(app->doc.model.sections.at(b).shape).h; }, 12, true},
      {fmt::format("material:field:{}:density", m), "7.9",
       [&] { return app->doc.model.materials.at(m).density; }, 7.9e-9, true},
      {fmt::format("material:field:{}:nu", m), "0.6",
       [&] { return app->doc.model.materials.at(m).nu; }, 0.3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.key.starts_with("material")) {
      app->viewport.view.library_page = 1;
      // The header is clicked only when its fields are absent from the last frame. The second
      // material row finds them already drawn and leaves the header alone.
      if (!has(c.key)) click(fmt::format("material:header:{}", m));
    }
    const std::uint64_t revision = app->doc.model.revision;
    // Cleared so that a message from the previous row cannot satisfy this one.
    app->status.clear();
    type_into(c.key, c.typed);
    // The tolerance scales with the expected value, because the densities are themselves around
    // 1e-9.
    EXPECT_NEAR(c.stored(), c.want, 1e-9 * std::abs(c.want));
    if (c.taken) {
      EXPECT_GT(app->doc.model.revision, revision);
      EXPECT_EQ(app->status, "");
    } else {
      EXPECT_EQ(app->doc.model.revision, revision);
      // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
      // limits printed after it open.
      EXPECT_EQ(app->status.rfind(fmt::format("Value refused: “{}” is outside the field's limits (",
                                              c.typed),
                                  0),
                0U)
          << app->status;
    }
  }
  // Accepted values raise the revision, but typing into a field takes no undo step.
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(LibraryTab, PageButtonsAddButtonAndDeleteButtonWork) {
  // Keys exist only once a frame has recorded them, so one is drawn before the first lookup.
  frame();
  EXPECT_TRUE(has("library:page:1"));
  ASSERT_TRUE(has("lib_sec:add"));
  click("lib_sec:add");
  ASSERT_EQ(app->doc.model.sections.size(), 1U);
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  const Id s = app->doc.model.sections.begin()->first;

  click(fmt::format("section:header:{}", s));
  frame();
  ASSERT_TRUE(has(fmt::format("section:delete:{}", s)));
  // Puts the section in use, so that the first delete click must leave it in place.
  const std::vector<Id> segments = add_chain(1, s);
  click(fmt::format("section:delete:{}", s));
  EXPECT_TRUE(app->doc.model.sections.contains(s));
  app->doc.model.segments.at(segments[0]).section.reset();
  click(fmt::format("section:delete:{}", s));
  EXPECT_FALSE(app->doc.model.sections.contains(s));

  click("library:page:1");
  EXPECT_EQ(app->viewport.view.library_page, 1);
  click("lib_mat:add");
  ASSERT_EQ(app->doc.model.materials.size(), 1U);
  const Id m = app->doc.model.materials.begin()->first;
  click(fmt::format("material:header:{}", m));
  // Counted here because the earlier clicks have already added steps.
  const std::size_t snapshots = app->doc.undo_stack.size();
  click(fmt::format("material:default:{}", m));
  EXPECT_EQ(app->doc.model.settings.default_material, m);
  EXPECT_EQ(app->doc.undo_stack.size(), snapshots + 1);
  // The same button works as a toggle: the first click sets the default material and the second
  // clears it.
  click(fmt::format("material:default:{}", m));
  EXPECT_FALSE(app->doc.model.settings.default_material.has_value());
  click(fmt::format("material:delete:{}", m));
  EXPECT_TRUE(app->doc.model.materials.empty());
}

TEST_F(LibraryTab, DrawingKeepsStoredValuesAndInPlaceEditsRaiseTheRevisionWithoutSnapshot) {
  // Values the fields would not accept if typed, such as nu 0.7, plus a material link of 4242 that
  // matches no record. Merely drawing them must not clamp or repair anything.
  const Id s = add_section(app->doc.model, Section{"I", IBeam{5, 55, 4.1, 2}, Rgb{1, 2, 3}, 4242});
  const Id m = add_material(app->doc.model, Material{"Odd", 1.0, 0.7, 1e-12, 1.0});
  click(fmt::format("section:header:{}", s));
  std::uint64_t revision = app->doc.model.revision;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(app->doc.model.sections.at(s),
            (Section{"I", IBeam{5, 55, 4.1, 2}, Rgb{1, 2, 3}, 4242}));
  EXPECT_EQ(app->doc.model.revision, revision);

  // Returns the section to automatic colour by dropping its own, and counts as one edit. The
  // button is then no longer drawn.
  click(fmt::format("section:auto:{}", s));
  EXPECT_FALSE(app->doc.model.sections.at(s).color.has_value());
  EXPECT_EQ(app->doc.model.revision, revision + 1);
  EXPECT_TRUE(app->doc.undo_stack.empty());
  frame();
  EXPECT_FALSE(has(fmt::format("section:auto:{}", s)));

  // A linked id naming no material shows as none and stays until a pick; picking the same entry
  // again still counts as an edit.
  click(fmt::format("section:material:{}", s));
  EXPECT_EQ(app->doc.model.sections.at(s).material, 4242U);
  // Picking takes two clicks: the first opens the list and the second hits an entry keyed by the
  // material id, or by "none".
  click(fmt::format("section:material:{}:{}", s, m));
  EXPECT_EQ(app->doc.model.sections.at(s).material, m);
  EXPECT_EQ(app->doc.model.revision, revision + 2);
  click(fmt::format("section:material:{}", s));
  click(fmt::format("section:material:{}:{}", s, m));
  EXPECT_EQ(app->doc.model.revision, revision + 3);
  click(fmt::format("section:material:{}", s));
  click(fmt::format("section:material:{}:none", s));
  EXPECT_FALSE(app->doc.model.sections.at(s).material.has_value());
  EXPECT_EQ(app->doc.model.revision, revision + 4);
  EXPECT_TRUE(app->doc.undo_stack.empty());
  // Renaming keeps the header open (its id does not follow the name) and is no edit.
  app->doc.model.sections.at(s).name = "Renamed";
  frame();
  frame();
  EXPECT_TRUE(has(fmt::format("section:delete:{}", s)));
  EXPECT_EQ(app->doc.model.revision, revision + 4);
  // Moves the baseline past the four edits above, so the material half can expect no change at
  // all.
  revision += 4;

  app->viewport.view.library_page = 1;
  click(fmt::format("material:header:{}", m));
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(app->doc.model.materials.at(m), (Material{"Odd", 1.0, 0.7, 1e-12, 1.0}));
  EXPECT_EQ(app->doc.model.revision, revision);
}

}  // namespace
}  // namespace talvorn::app::testing
