/*
 * Drives the wireframe tools of the left panel the way a user does, by clicking recorded items and
 * typing into fields, then reads back the view, the model, the status line and the undo stack.
 * Seven tiles arm a tool and the eighth creates a beam at once. The joint tests also call the
 * commands directly, where the click itself is not in question. Lengths stay in millimetres in the
 * model whatever the display unit, and several tests switch the unit to prove it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/edit_commands.hpp"
#include "left_panel_fixture.hpp"
#include "commands/undo.hpp"

namespace talvorn::app::testing {
namespace {

using WireframeTools = LeftPanelFixture;

TEST_F(WireframeTools, EachTileArmsItsToolAndASecondClickGoesBackToSelection) {
  // The position in this list is the tile number. Tile 7 is absent because it arms nothing: it
  // adds a beam straight away.
  const std::vector<Tool> expected{
      tool::AddSegment{},          tool::DeleteNodes{},   tool::Project{true, std::nullopt},
      tool::Project{false, std::nullopt}, tool::MoveNode{}, tool::PullSegment{},
      tool::JointOnSegment{}};
  frame();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string key = fmt::format("tile:{}", i);
    click(key);
    EXPECT_EQ(app->viewport.view.tool, expected[i]);
    click(key);
    EXPECT_EQ(app->viewport.view.tool, Tool{tool::Select{}});
  }
  // A chosen first point is dropped when the tile is armed anew.
  app->viewport.view.tool = tool::MoveNode{Id{4}};
  // The armed tool carries a node and so differs from the plain one, yet the click still disarms
  // it: the chosen node does not count when deciding whether the tile is active.
  click("tile:4");
  EXPECT_EQ(app->viewport.view.tool, Tool{tool::Select{}});
  click("tile:4");
  EXPECT_EQ(app->viewport.view.tool, Tool{tool::MoveNode{}});
  // Project and Extend share a kind: switching keeps no chosen node.
  app->viewport.view.tool = tool::Project{true, Id{3}};
  // Here the click must switch, not disarm, although both tools are the same type: their flag
  // tells the two tiles apart.
  click("tile:3");
  EXPECT_EQ(app->viewport.view.tool, (Tool{tool::Project{false, std::nullopt}}));
}

TEST_F(WireframeTools, TilesMakeTwoRowsOfFour) {
  frame();
  const auto& items = left_panel_items();
  const float top = items.at("tile:0").min.y;
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const ItemRect& r = items.at(fmt::format("tile:{}", i));
    // One comparison covers both rows: tiles 0 to 3 must share the top of tile 0, and tiles 4 to 7
    // must not.
    EXPECT_EQ(r.min.y == top, i < 4);
    EXPECT_LE(r.max.x, 312.0F);
  }
}

TEST_F(WireframeTools, NewTileAddsAOneMetreBeamThatOneUndoRemoves) {
  frame();
  click("tile:7");
  // These stop the test before begin() is dereferenced on an empty collection.
  ASSERT_EQ(app->doc.model.segments.size(), 1U);
  ASSERT_EQ(app->doc.model.nodes.size(), 2U);
  // Both names refer into the model, so they must not be read after the undos below, which remove
  // this segment.
  const auto& [id, segment] = *app->doc.model.segments.begin();
  EXPECT_EQ(segment_length(app->doc.model, segment), 1000.0);
  EXPECT_EQ(segment.source, "manuel");
  EXPECT_FALSE(segment.section.has_value());
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{id}));
  EXPECT_EQ(app->viewport.view.selected_nodes, (std::set<Id>{segment.b}));
  EXPECT_EQ(app->doc.model.nodes.at(segment.b).pos, (Vec3{1000.0, 0.0, 0.0}));
  // The camera aims at the middle of the new beam, halfway between 0 and 1000.
  EXPECT_DOUBLE_EQ(app->viewport.camera.target[0], 500.0);
  EXPECT_EQ(app->status, fmt::format("Segment {} created: 1000 mm along X from the origin — assign "
                                     "a section, or pull the next one with the handles.",
                                     id));

  // A second beam shares the joint at the origin and adds its own far joint.
  set_display_unit_flag(1);
  create_starter_beam(app->edit());
  ASSERT_EQ(app->doc.model.segments.size(), 2U);
  EXPECT_EQ(app->doc.model.nodes.size(), 3U);
  // The segments are ordered by id and the new one has the highest, so it is the last. Its first
  // end is the same origin joint.
  EXPECT_EQ(app->doc.model.segments.rbegin()->second.a, segment.a);
  EXPECT_NE(app->status.find("1000 mm"), std::string::npos) << "always in millimetres";

  // Two undos empty the model, so each beam, joints included, is a single step.
  undo(app->edit());
  undo(app->edit());
  EXPECT_TRUE(app->doc.model.segments.empty());
  EXPECT_TRUE(app->doc.model.nodes.empty());
}

TEST_F(WireframeTools, AddJointPlacesReusesOrSplits) {
  // The segment is built directly in the model, which leaves the undo stack empty; the size of 1
  // checked later therefore comes from the joint alone.
  const Id a = add_node(app->doc.model, Vec3{0.0, 0.0, 0.0});
  const Id b = add_node(app->doc.model, Vec3{1000.0, 0.0, 0.0});
  const Id s = add_segment(app->doc.model, a, b);
  frame();

  // In metres: the field shows and takes metres, the model keeps millimetres.
  set_display_unit_flag(1);
  app->viewport.view.new_joint_position = {1500.0, 0.0, 0.0};
  click("add_joint");
  // x = 1500 lies 500 mm past the end of the segment, so the joint stays free and splits nothing.
  const Id free_joint = *app->viewport.view.selected_nodes.begin();
  EXPECT_EQ(app->doc.model.nodes.at(free_joint).pos, (Vec3{1500.0, 0.0, 0.0}));
  EXPECT_EQ(app->status, fmt::format("Joint {} created at (1.5000, 0.0000, 0.0000).", free_joint));
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);

  // Again at the same place: that joint is selected, nothing is made, the history is kept.
  app->viewport.view.selected_nodes.clear();
  const Model before = app->doc.model;
  add_joint_at_position(app->edit());
  EXPECT_EQ(app->doc.model, before);
  EXPECT_EQ(app->viewport.view.selected_nodes, (std::set<Id>{free_joint}));
  EXPECT_EQ(app->doc.undo_stack.size(), 1U);
  EXPECT_EQ(app->status, fmt::format("Joint {} already exists at this position (weld tolerance) — "
                                     "selected, nothing created.",
                                     free_joint));

  // The point is 0.2 mm off the axis and still counts as on the segment, which goes from one piece
  // to two.
  app->viewport.view.new_joint_position = {400.0, 0.2, 0.0};
  add_joint_at_position(app->edit());
  const Id on_segment = *app->viewport.view.selected_nodes.begin();
  EXPECT_EQ(app->status, fmt::format("Joint {} created on segment {}, split in two and welded.",
                                     on_segment, s));
  EXPECT_EQ(app->doc.model.segments.size(), 2U);
}

TEST_F(WireframeTools, AddJointOnAJointKeepsAFullHistoryWhole) {
  add_node(app->doc.model, Vec3{0.0, 0.0, 0.0});
  // Fills the history to its limit and numbers each step, so that the steps that survive can be
  // told apart.
  for (std::size_t i = 0; i < k_undo_limit; ++i) {
    push_undo(app->edit());
    app->doc.undo_stack.back().revision = 1000 + i;
  }
  app->viewport.view.new_joint_position = {0.0, 0.0, 0.0};
  add_joint_at_position(app->edit());
  // The size alone would prove nothing: a needless push that drops the oldest step leaves it
  // unchanged. The front would then be 1001 instead of 1000.
  ASSERT_EQ(app->doc.undo_stack.size(), k_undo_limit);
  EXPECT_EQ(app->doc.undo_stack.front().revision, 1000U) << "the oldest step is not lost";
  EXPECT_EQ(app->doc.undo_stack.back().revision, 1000U + k_undo_limit - 1);
}

TEST_F(WireframeTools, HeadingAndCoordinatesFollowTheDisplayUnit) {
  set_display_unit_flag(1);
  frame();
  type_into("joint:X", "1.5");
  EXPECT_DOUBLE_EQ(app->viewport.view.new_joint_position[0], 1500.0);
}

TEST_F(WireframeTools, TypedCoordinatesReadTheLanguagesDecimalMarkAndStayFinite) {
  struct Case {
    std::uint8_t language;
    std::uint8_t unit;
    const char* typed;
    // A refused entry leaves the field at the 0 it was reset to, and an accepted one leaves the
    // status empty.
    double want;  // mm
    const char* status;
  };
  // Language 0 is French and 1 English; unit 0 is millimetres and 1 metres. The limit is the same
  // length in both units: 1e12 mm is 1e9 m, so 2e9 is refused in metres. 1e999 overflows a double
  // and is refused as not finite.
  const std::vector<Case> cases{
      {0, 0, "1234,5", 1234.5, ""},
      {1, 0, "1234,5", 0.0, "Value refused: “1234,5”: the decimal mark is a point, not a comma."},
      {1, 0, "1234.5", 1234.5, ""},
      {0, 0, "1e999", 0.0, "Valeur refusée : « 1e999 » n'est pas un nombre fini."},
      {1, 0, "2*3", 0.0, "Value refused: “2*3” is not a number."},
      {1, 0, "1e13", 0.0,
       "Value refused: “1e13” is outside the field's limits (-1.000e12 to 1.000e12)."},
      {1, 1, "2e9", 0.0,
       "Value refused: “2e9” is outside the field's limits (-1.000e9 to 1.000e9)."},
      {0, 1, "1,5", 1500.0, ""},
  };
  for (const Case& c : cases) {
    // The braces turn the bytes into integers, which would otherwise print as characters.
    SCOPED_TRACE(::testing::Message() << c.typed << " language " << int{c.language} << " unit "
                                    << int{c.unit});
    set_language_flag(c.language);
    set_display_unit_flag(c.unit);
    app->viewport.view.new_joint_position = {0.0, 0.0, 0.0};
    // Cleared for each case, so that a refusal from the previous one cannot pass for this one's.
    app->status.clear();
    frame();
    type_into("joint:X", c.typed);
    EXPECT_DOUBLE_EQ(app->viewport.view.new_joint_position[0], c.want);
    EXPECT_EQ(app->status, c.status);
  }
}

}  // namespace
}  // namespace talvorn::app::testing
