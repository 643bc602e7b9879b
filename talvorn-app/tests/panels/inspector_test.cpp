#include "panels/inspector.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "talvorn/core/section.hpp"
#include "../test_support.hpp"

namespace talvorn::app {
namespace {

class Inspector : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    set_language_flag(1);
    set_display_unit_flag(0);
    Model& m = app->model;
    m = Model{};
    steel = add_material(m, default_materials()[1]);
    other = add_material(m, default_materials()[0]);
    Section linked = default_sections()[8];
    linked.material = steel;
    a = add_section(m, linked);
    b = add_section(m, default_sections()[2]);
    const Id n0 = add_node(m, {0, 0, 0});
    const Id n1 = add_node(m, {1000, 0, 0});
    const Id n2 = add_node(m, {2000, 0, 0});
    joint = n1;
    for (auto [p, q, sec] : {std::tuple{n0, n1, a}, std::tuple{n1, n2, a}, std::tuple{n0, n2, b}}) {
      const Id s = add_segment(m, p, q);
      m.segments.at(s).section = sec;
      m.segments.at(s).material = other;
      segments.push_back(s);
    }
  }

  void frame() {
    ImGui::NewFrame();
    ImGui::Begin("inspector");
    inspector_ui(*app);
    ImGui::End();
    ImGui::Render();
  }

  Id steel = 0, other = 0, a = 0, b = 0, joint = 0;
  std::vector<Id> segments;
};

TEST_F(Inspector, JointMovesTakeOneUndoStepPerGesture) {
  const std::size_t before = app->undo_stack.size();
  const std::uint64_t revision = app->model.revision;
  move_joint(*app, joint, {1000, 10, 0}, true);  // drag starts
  move_joint(*app, joint, {1000, 20, 0}, false);
  move_joint(*app, joint, {1000, 30, 0}, false);
  EXPECT_EQ(app->undo_stack.size(), before + 1);
  EXPECT_EQ(app->model.nodes.at(joint).pos, (Vec3{1000, 30, 0}));
  EXPECT_GT(app->model.revision, revision);
  // Undo brings the joint back to where the gesture started.
  EXPECT_EQ(app->undo_stack.back().nodes.at(joint).pos, (Vec3{1000, 0, 0}));
  move_joint(*app, 9999, {0, 0, 0}, true);  // a joint that no longer exists changes nothing
  EXPECT_EQ(app->undo_stack.size(), before + 1);
}

TEST_F(Inspector, DropDownTextsAndAssignments) {
  std::set<Id>& sel = app->view.selected_segments;
  sel = {segments.begin(), segments.end()};
  EXPECT_EQ(section_choice_text(app->model, sel), "(mixed)");
  EXPECT_EQ(material_choice_text(app->model, sel), default_materials()[0].name);
  sel.insert(424242);  // a stale id makes the selection mixed but is skipped by assignments
  EXPECT_EQ(material_choice_text(app->model, sel), "(mixed)");
  const std::size_t before = app->undo_stack.size();
  assign_section(*app, a);
  EXPECT_EQ(app->undo_stack.size(), before + 1);
  for (Id s : segments) {
    EXPECT_EQ(app->model.segments.at(s).section, std::optional<Id>(a));
    EXPECT_EQ(app->model.segments.at(s).material, std::optional<Id>(steel));
  }
  sel.erase(424242);
  EXPECT_EQ(section_choice_text(app->model, sel),
            default_sections()[8].name + " — " + default_materials()[1].name);
  app->model.segments.at(segments[0]).section.reset();
  sel = {segments[0]};
  EXPECT_EQ(section_choice_text(app->model, sel), "(none)");
}

TEST_F(Inspector, DeactivateReactivatesOnlyWhenAllAreDisabled) {
  app->view.selected_segments = {segments[0], segments[1]};
  app->model.segments.at(segments[0]).disabled = true;
  toggle_selected_disabled(*app);
  EXPECT_TRUE(app->model.segments.at(segments[1]).disabled);
  toggle_selected_disabled(*app);
  EXPECT_FALSE(app->model.segments.at(segments[0]).disabled);
  EXPECT_FALSE(app->model.segments.at(segments[1]).disabled);
}

TEST_F(Inspector, DrawsForAJointSegmentsAndNothing) {
  app->view.selected_nodes = {joint};
  frame();
  app->view.selected_segments = {segments[0], 77777};
  app->view.hidden_segments = {segments[2]};
  frame();
  app->view.selected_segments = {77777};
  frame();
  const Model unchanged = app->model;
  frame();
  EXPECT_EQ(app->model, unchanged);  // showing the fields never edits the model
}

}  // namespace
}  // namespace talvorn::app
