/*
 * Exercises the model tab of the side pane: the summary figures, the warning about unassigned
 * segments, the segment groups by section and the model settings. Figures and group headers are
 * checked by calling their functions on the model, the rest by drawing frames and clicking
 * recorded items. Hiding and selecting change only the view and take no undo step. Settings vary:
 * those that re-subdivide segments take one, the shear box raises only the revision, and the
 * tolerances touch neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "left_panel_fixture.hpp"
#include "panels/left.hpp"
#include "panels/left_items.hpp"
#include "panels/left_tabs.hpp"
#include "commands/undo.hpp"

namespace talvorn::app::testing {
namespace {

using ModelTab = LeftPanelFixture;

// A free function taking the model, since ModelTab is only an alias of the shared fixture and has
// no helpers of its own.
Id add_steel(Model& model) {
  return add_material(model, Material{"S355", 210000.0, 0.3, 7.85e-9, 355.0});
}

// Starts from the empty model, which must still give three figures with zero values.
TEST_F(ModelTab, FiguresCountSegmentsNodesAndMass) {
  auto figures = model_figures(app->doc.model);
  ASSERT_EQ(figures.size(), 3U);
  EXPECT_EQ(figures[0].value, "0");
  EXPECT_EQ(figures[1].value, "0");
  EXPECT_EQ(figures[2].value, "0.0 kg");
  EXPECT_EQ(figures[2].caption, "mass");

  const Id steel = add_steel(app->doc.model);
  const Id tube = add_section(
      app->doc.model, Section{"Tube 100x10", RoundTube{100.0, 10.0}, std::nullopt, std::nullopt});
  // Neighbouring segments share a node, so four segments make five nodes. The material is set on
  // each segment because the section carries none.
  for (const Id s : add_chain(4, tube, 1000.0)) app->doc.model.segments.at(s).material = steel;
  figures = model_figures(app->doc.model);
  EXPECT_EQ(figures[0].value, "4");
  EXPECT_EQ(figures[1].value, "5");
  // The text must agree with total_mass. The next check rules out both being zero, which would
  // also agree.
  EXPECT_EQ(figures[2].value, fmt::format("{:.1f} kg", total_mass(app->doc.model, {})));
  EXPECT_NE(figures[2].value, "0.0 kg");
  // Captions are chosen when the figures are built, so a new call after the switch gives the
  // French one.
  set_language_flag(0);
  EXPECT_EQ(model_figures(app->doc.model)[1].caption, "nœuds");
}

// A segment counts as unassigned when it lacks a section or a material, unless it is disabled.
TEST_F(ModelTab, WarningShowsOnlyForActiveUnassignedSegmentsAndSelectsThem) {
  const Id steel = add_steel(app->doc.model);
  const Id tube = add_section(app->doc.model,
                              Section{"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const std::vector<Id> chain = add_chain(4, tube);
  for (const Id s : chain) app->doc.model.segments.at(s).material = steel;
  frame();
  EXPECT_FALSE(has("show_unassigned"));

  // chain[1] has no material and chain[2] no section. chain[3] has no section either but is
  // disabled, so only the first two may be selected.
  app->doc.model.segments.at(chain[1]).material.reset();
  app->doc.model.segments.at(chain[2]).section.reset();
  app->doc.model.segments.at(chain[3]).section.reset();
  app->doc.model.segments.at(chain[3]).disabled = true;
  // A node selected beforehand shows that the button replaces the segment selection and leaves the
  // nodes alone.
  app->viewport.view.selected_nodes = {1};
  frame();
  click("show_unassigned");
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{chain[1], chain[2]}));
  EXPECT_EQ(app->viewport.view.selected_nodes, (std::set<Id>{1}));
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

// Covers three kinds of group: no section, a known section, and a section id that matches no
// record.
TEST_F(ModelTab, GroupHeadersNameTheSectionAndTheHiddenCount) {
  const Id tube = add_section(app->doc.model,
                              Section{"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const std::vector<Id> loose = add_chain(2, std::nullopt);
  const std::vector<Id> tubes = add_chain(12, tube, 100.0, 500.0);
  // The id 9999 has no section behind it. Its segments still form a group, named after the id
  // instead of a section name.
  const std::vector<Id> missing = add_chain(250, Id{9999}, 10.0, 900.0);
  // Hiding 3 of 12 must give a count in the header, while hiding both loose segments must give the
  // plain "(hidden)".
  for (std::size_t i = 0; i < 3; ++i) app->viewport.view.hidden_segments.insert(tubes[i]);
  app->viewport.view.hidden_segments.insert(loose.begin(), loose.end());

  const std::vector<SectionGroup> groups = section_groups(app->doc.model, app->viewport.view);
  // The group without a section comes first, and the checks below index the groups by that order.
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_FALSE(groups[0].key.has_value());
  EXPECT_EQ(groups[1].key, tube);
  EXPECT_EQ(groups[2].members, missing);
  EXPECT_EQ(section_group_header(groups[0]), "(no section) — 2 (hidden)");
  EXPECT_EQ(section_group_header(groups[1]), "Tube — 12 (3 hidden)");
  EXPECT_EQ(section_group_header(groups[2]), "Section 9999 — 250");
  set_language_flag(0);
  // The groups are built again and the header text follows the language set at the time of the
  // call.
  EXPECT_EQ(section_group_header(section_groups(app->doc.model, app->viewport.view)[1]),
            "Tube — 12 (3 masqués)");
}

TEST_F(ModelTab, EyeButtonHidesAndShowsTheWholeGroup) {
  const Id tube = add_section(app->doc.model,
                              Section{"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const std::vector<Id> tubes = add_chain(12, tube);
  // The group starts partly hidden, which decides what the first click does: it hides the nine
  // still visible instead of showing the three.
  for (std::size_t i = 0; i < 3; ++i) app->viewport.view.hidden_segments.insert(tubes[i]);
  // Both are visible segments that the click will hide, and hidden segments must not stay
  // selected.
  app->viewport.view.selected_segments = {tubes[5], tubes[6]};
  const std::string key = std::to_string(tube);
  frame();
  click("eye:" + key);
  EXPECT_EQ(app->viewport.view.hidden_segments.size(), 12U);
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  // The message gives the size of the whole group, 12, not the 9 whose state changed.
  EXPECT_EQ(app->status, "Tube : 12 segments hidden.");
  EXPECT_EQ(section_group_header(section_groups(app->doc.model, app->viewport.view)[0]),
            "Tube — 12 (hidden)");
  // With the whole group hidden, the same button now shows it.
  click("eye:" + key);
  EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
  EXPECT_TRUE(app->viewport.view.selected_segments.empty()) << "showing selects nothing again";
  EXPECT_EQ(app->status, "Tube : 12 segments shown again.");
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

// The open state must be tied to the section id. If it followed the position in the list, a new
// first group would take over the state of another.
TEST_F(ModelTab, OpenGroupsFollowTheirSectionNotTheirPlace) {
  const Id a =
      add_section(app->doc.model, Section{"A", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const Id b =
      add_section(app->doc.model, Section{"B", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  add_chain(2, a);
  const std::vector<Id> bs = add_chain(3, b, 100.0, 300.0);
  frame();
  EXPECT_FALSE(has(fmt::format("row:{}", bs[0]))) << "groups start closed";
  // Opening B must leave A closed: only an open group draws its rows and its select button.
  click("group:" + std::to_string(b));
  EXPECT_TRUE(has(fmt::format("row:{}", bs[0])));
  EXPECT_TRUE(has("select_group:" + std::to_string(b)));
  EXPECT_FALSE(has("select_group:" + std::to_string(a)));

  // A group that comes first now (no section) shifts B down; B stays open, the newcomer closed.
  const std::vector<Id> loose = add_chain(2, std::nullopt, 100.0, 600.0);
  frame();
  EXPECT_TRUE(has(fmt::format("row:{}", bs[2])));
  EXPECT_FALSE(has(fmt::format("row:{}", loose[0])));
  EXPECT_FALSE(has("select_group:none"));
  // The arrow closes the group that the header click opened, so both control the same state.
  click("arrow:" + std::to_string(b));
  EXPECT_FALSE(has(fmt::format("row:{}", bs[0])));
}

TEST_F(ModelTab, GroupSelectionAndRowClicks) {
  const Id tube = add_section(app->doc.model,
                              Section{"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  const std::vector<Id> tubes = add_chain(5, tube);
  // One hidden member, which selecting the group must leave out.
  app->viewport.view.hidden_segments = {tubes[1]};
  const std::string key = std::to_string(tube);
  frame();
  click("group:" + key);
  // An id from outside the group shows whether a click replaces the selection or adds to it.
  app->viewport.view.selected_segments = {77};
  click("select_group:" + key);
  EXPECT_EQ(app->viewport.view.selected_segments,
            (std::set<Id>{tubes[0], tubes[2], tubes[3], tubes[4]}));

  app->viewport.view.selected_segments = {77};
  click(fmt::format("row:{}", tubes[0]), true);
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{77, tubes[0]})) << "Ctrl adds";
  click(fmt::format("row:{}", tubes[0]), true);
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{77}))
      << "Ctrl on a selected row removes";
  click(fmt::format("row:{}", tubes[2]));
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{tubes[2]}))
      << "a plain click replaces";
  click(fmt::format("row:{}", tubes[2]));
  EXPECT_TRUE(app->viewport.view.selected_segments.empty())
      << "a plain click on the selected row empties";
}

// The rows of a group are capped at 200, while its header still counts all 250.
TEST_F(ModelTab, GroupRowsStopAtTwoHundred) {
  const std::vector<Id> chain = add_chain(250, std::nullopt, 1.0);
  frame();
  click("group:none");
  EXPECT_EQ(section_group_header(section_groups(app->doc.model, app->viewport.view)[0]),
            "(no section) — 250");
  EXPECT_TRUE(has(fmt::format("row:{}", chain[0])));
  // At the end of the pane the last rows drawn are the 200th and its neighbours.
  scroll_to_end = true;
  // At 800 the pane no longer holds the whole list, so scrolling to the end leaves the early rows
  // out of sight.
  window_height = 800;
  // The scroll limit comes from the content size of the previous frame, so it takes more than one
  // frame to reach the end.
  frame();
  frame();
  EXPECT_FALSE(has(fmt::format("row:{}", chain[50]))) << "rows out of sight are not drawn";
  // Indices start at 0: chain[199] is the 200th row and the last allowed, and chain[200] is the
  // first beyond the cap.
  EXPECT_TRUE(has(fmt::format("row:{}", chain[199])));
  EXPECT_FALSE(has(fmt::format("row:{}", chain[200])));
  EXPECT_FALSE(has(fmt::format("row:{}", chain[249])));
}

TEST_F(ModelTab, MeshSizeBoxAppliesTheRuleWithAnUndoStep) {
  // Segments of 1000 mm with the initial mesh size of 100 mm give 1000 / 100 = 10 subdivisions
  // each.
  add_chain(3, std::nullopt, 1000.0);
  frame();
  EXPECT_FALSE(has("mesh_size"));
  click("mesh_size_on");
  ASSERT_TRUE(app->doc.model.settings.mesh_size.has_value());
  EXPECT_EQ(*app->doc.model.settings.mesh_size, 100.0);
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  EXPECT_EQ(app->doc.model.segments.begin()->second.subdivisions, 10U);
  EXPECT_EQ(app->status,
            "Mesh updated: 3 segment(s) re-subdivided. Subdivisions set by hand are kept.");
  frame();
  EXPECT_TRUE(has("mesh_size")) << "the size field shows from the next frame";
  // Unticking clears the size and is an undo step of its own.
  click("mesh_size_on");
  EXPECT_FALSE(app->doc.model.settings.mesh_size.has_value());
  EXPECT_EQ(app->doc.undo_stack.size(), 2U);
}

TEST_F(ModelTab, ToleranceFieldsRefuseTypedValuesBeyondTheirBoundsWithoutUndoOrRevision) {
  frame();
  // Taken once and compared at the end, so it covers the accepted values as well as the refused
  // ones.
  const std::uint64_t revision = app->doc.model.revision;
  const double tolerance = app->doc.model.settings.weld_tolerance;
  // Above the upper bound of 100; the next entry lies below the lower bound of 0.001. Both leave
  // the stored value as it was.
  type_into("weld_tolerance", "250");
  EXPECT_DOUBLE_EQ(app->doc.model.settings.weld_tolerance, tolerance);
  EXPECT_EQ(app->status, "Value refused: “250” is outside the field's limits (0.001 to 100).");
  type_into("weld_tolerance", "0.0001");
  EXPECT_DOUBLE_EQ(app->doc.model.settings.weld_tolerance, tolerance);
  // Too large for a double, so it is refused as not finite, with a message different from the one
  // for limits.
  type_into("weld_tolerance", "1e999");
  EXPECT_DOUBLE_EQ(app->doc.model.settings.weld_tolerance, tolerance);
  EXPECT_EQ(app->status, "Value refused: “1e999” is not a finite number.");
  // The bound itself is accepted, so the range includes its upper end.
  type_into("weld_tolerance", "100");
  EXPECT_DOUBLE_EQ(app->doc.model.settings.weld_tolerance, 100.0);
  type_into("arc_sagitta", "2.5");
  EXPECT_DOUBLE_EQ(app->doc.model.settings.arc_sagitta, 2.5);
  EXPECT_EQ(app->doc.model.revision, revision);
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(ModelTab, SubdivisionFieldAppliesTheRule) {
  add_chain(2, std::nullopt);
  frame();
  const std::uint32_t before = app->doc.model.settings.default_subdivisions;
  // 40 is out of range and 2.5 is within it but not whole, so each is refused for a different
  // reason.
  for (const char* refused : {"40", "2.5"}) {
    SCOPED_TRACE(refused);
    type_into("default_subdivisions", refused);
    EXPECT_EQ(app->doc.model.settings.default_subdivisions, before);
    EXPECT_TRUE(app->doc.undo_stack.empty());
  }
  // The status still holds the message of the last value tried, 2.5.
  EXPECT_EQ(app->status, "Value refused: “2.5” is not a whole number.");
  // An accepted value also reaches the existing segments, which is why this field takes an undo
  // step when the tolerances do not.
  type_into("default_subdivisions", "32");
  EXPECT_EQ(app->doc.model.settings.default_subdivisions, 32U);
  EXPECT_EQ(app->doc.model.segments.begin()->second.subdivisions, 32U);
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
}

TEST_F(ModelTab, ShearBoxRaisesTheRevisionWithoutUndo) {
  frame();
  const std::uint64_t revision = app->doc.model.revision;
  // Read first, so the test holds whichever way the setting starts.
  const bool shear = app->doc.model.settings.shear_deformation;
  click("shear_deformation");
  EXPECT_EQ(app->doc.model.settings.shear_deformation, !shear);
  EXPECT_EQ(app->doc.model.revision, revision + 1);
  EXPECT_TRUE(app->doc.undo_stack.empty());
}

TEST_F(ModelTab, FrameFollowsTheMainTabAndTheResultsView) {
  // The tile is drawn on tab 0 only. 7 stands for a stored tab number with no tab of its own,
  // which must not fall back to the first.
  for (const std::uint8_t tab : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(static_cast<int>(tab));
    app->viewport.view.main_tab = tab;
    frame();
    EXPECT_EQ(has("tile:0"), tab == 0);
  }
  app->viewport.view.main_tab = 0;
  app->viewport.view.deformed = true;
  frame();
  EXPECT_FALSE(has("tile:0")) << "the results view replaces the tabs";
  // Switched off again, so that the colour mode alone has to bring up the results view.
  app->viewport.view.deformed = false;
  app->viewport.view.color_mode = ColorMode::SafetyFactor;
  frame();
  EXPECT_FALSE(has("tile:0"));
  // Colouring by material is not a result, so the tab comes back.
  app->viewport.view.color_mode = ColorMode::ByMaterial;
  frame();
  EXPECT_TRUE(has("tile:0"));
}

}  // namespace
}  // namespace talvorn::app::testing
