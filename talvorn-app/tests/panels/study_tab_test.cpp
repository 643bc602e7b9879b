/*
 * Checks the study tab at two levels: drawn by itself in a bare ImGui window, to show that drawing
 * leaves the model alone, and inside the side pane, where clicks and typing go through the item
 * keys the pane records. The click tests set up the document directly, act on a key, then read
 * back the model, the window flags or the tool. Edits are measured by how far the undo stack and
 * the model revision have moved, so a test first drops the movement left by its own setup.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "panels/left_tabs.hpp"
#include "left_panel_fixture.hpp"
#include "talvorn/core/section.hpp"
#include "commands/undo.hpp"

namespace talvorn::app {
namespace {

class StudyTab : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    set_language_flag(1);
    // Starts from an empty model, so whatever the tab lists comes from the test itself.
    app->doc.model = Model{};
  }
  void frame() {
    ImGui::NewFrame();
    ImGui::Begin("tab");
    study_tab_ui(app->panel_scope());
    ImGui::End();
    ImGui::Render();
  }
};

TEST_F(StudyTab, DrawingAloneNeverEditsTheModel) {
  // One sensor and one configuration give both lists a row with a name to draw; the ids 3 and 5
  // need no matching node or segment in the empty model.
  app->doc.model.sensors = {Sensor{"Faîtage", 3}};
  app->doc.model.configurations = {Configuration{"Config 1", {4, 5}}};
  const Model before = app->doc.model;
  const std::size_t undo = app->doc.undo_stack.size();
  // Several frames, since a widget could write its value back on a later frame than the first.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(app->doc.model, before);
  EXPECT_EQ(app->doc.undo_stack.size(), undo);
  // Results being present brings out further buttons, so the unchanged model is checked again with
  // them drawn.
  app->doc.study_results = StudyResults{};
  frame();
  EXPECT_EQ(app->doc.model, before);
}

/// The tab inside the side pane, clicked through the rectangles the pane recorded.
class StudyTabClicks : public testing::LeftPanelFixture {
 public:
  void SetUp() override {
    LeftPanelFixture::SetUp();
    app->viewport.view.main_tab = 3;
    app->doc.undo_stack.clear();
    segments = add_chain(3, std::nullopt);
  }
  /// Undo snapshots and revision steps since the last call.
  std::pair<std::size_t, std::uint64_t> steps() {
    // Both differences are unsigned: a stack shorter than at the last call would wrap to a huge
    // count, so no undo may run between two calls. A sensor deletion gives {1, 1}, a rename {0, n}
    // with n at least 1.
    const auto result =
        std::pair{app->doc.undo_stack.size() - undo_mark, app->doc.model.revision - revision_mark};
    undo_mark = app->doc.undo_stack.size();
    revision_mark = app->doc.model.revision;
    return result;
  }
  std::vector<std::string> configuration_names() const {
    std::vector<std::string> names;
    for (const Configuration& c : app->doc.model.configurations) names.push_back(c.name);
    return names;
  }
  std::vector<Id> segments;
  // The marks start at zero, so the first call returns totals that include the setup; tests call
  // steps() once and ignore the result before measuring.
  std::size_t undo_mark = 0;
  std::uint64_t revision_mark = 0;
};

using Steps = std::pair<std::size_t, std::uint64_t>;
using Names = std::vector<std::string>;

TEST_F(StudyTabClicks, SensorButtonArmsAndDisarmsTheSensorTool) {
  steps();
  click("study:sensor_tool");
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Sensor);
  click("study:sensor_tool");
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);
  app->viewport.view.tool = tool::AddSegment{};  // another tool chosen elsewhere
  click("study:sensor_tool");
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Sensor);
  EXPECT_EQ(steps(), (Steps{0, 0}));
}

TEST_F(StudyTabClicks, SensorsAreRenamedInPlaceAndDeletedWithAnUndoStep) {
  app->doc.model.sensors = {Sensor{"Faîtage", 2}, Sensor{"Pied", 3}};
  // Empty results are enough for the readings button, which needs both results and at least one
  // sensor.
  app->doc.results = StaticResults{};
  click("study:readings");
  EXPECT_TRUE(app->windows.sensor_readings_open);
  app->windows.sensor_readings_open = false;
  steps();
  type_into("study:sensor_name:1", "Base");
  EXPECT_EQ(app->doc.model.sensors[1].name, "Base");
  const auto [undo_steps, revisions] = steps();
  EXPECT_EQ(undo_steps, 0U) << "a rename takes no snapshot";
  // Typing may raise the revision more than once, so just a lower bound is checked.
  EXPECT_GE(revisions, 1U);
  click("study:sensor_delete:0");
  EXPECT_EQ(steps(), (Steps{1, 1}));
  ASSERT_EQ(app->doc.model.sensors.size(), 1U);
  EXPECT_EQ(app->doc.model.sensors[0].name, "Base");
  EXPECT_FALSE(has("study:no_sensor"));
  // Keys follow the position in the list: "Base" moved from index 1 to 0 with the first deletion,
  // so the same key now removes it.
  click("study:sensor_delete:0");
  EXPECT_TRUE(app->doc.model.sensors.empty());
  EXPECT_TRUE(has("study:no_sensor")) << "shown in the frame of the deletion";
  // The results are still there, so the missing sensor alone keeps the window closed.
  click("study:readings");
  EXPECT_FALSE(app->windows.sensor_readings_open) << "no sensor left";
}

TEST_F(StudyTabClicks, ConfigurationsAreAddedFilledShownAndDeleted) {
  steps();
  click("study:add_configuration");  // nothing selected: an empty set
  EXPECT_EQ(steps(), (Steps{1, 1}));
  ASSERT_EQ(configuration_names(), (Names{"Config 1"}));
  EXPECT_TRUE(app->doc.model.configurations[0].deactivated.empty());
  click("study:config_show:0");  // disabled while the set is empty
  click("study:config_fill:0");  // disabled while nothing is selected
  EXPECT_EQ(steps(), (Steps{0, 0}));

  // With segments selected, a new configuration takes them as its deactivated set at once, without
  // a separate fill.
  app->viewport.view.selected_segments = {segments[0], segments[1]};
  click("study:add_configuration");
  EXPECT_EQ(configuration_names(), (Names{"Config 1", "Config 2"}));
  EXPECT_EQ(app->doc.model.configurations[1].deactivated, app->viewport.view.selected_segments);

  app->viewport.view.selected_segments = {segments[2]};
  steps();
  click("study:config_fill:0");
  EXPECT_EQ(steps(), (Steps{1, 1}));
  EXPECT_EQ(app->doc.model.configurations[0].deactivated, (std::set<Id>{segments[2]}));

  // Show replaces the whole selection, without an undo step or a revision.
  click("study:config_show:1");
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{segments[0], segments[1]}));
  EXPECT_EQ(steps(), (Steps{0, 0}));

  // Names come from the count: deleting "Config 1" of two and adding gives "Config 2" again.
  click("study:config_delete:0");
  EXPECT_EQ(steps(), (Steps{1, 1}));
  EXPECT_EQ(configuration_names(), (Names{"Config 2"}));
  click("study:add_configuration");
  EXPECT_EQ(configuration_names(), (Names{"Config 2", "Config 2"}));
  type_into("study:config_name:1", "Sans diagonale");
  EXPECT_EQ(configuration_names(), (Names{"Config 2", "Sans diagonale"}));
}

TEST_F(StudyTabClicks, AddingStopsAtTwelveConfigurations) {
  // Twelve is the limit itself; thirteen stands for a model already above it, which must neither
  // grow nor lose its last row, index 12, from the list.
  for (std::size_t count : {12U, 13U}) {
    SCOPED_TRACE(count);
    app->doc.model.configurations.assign(count, Configuration{"C", {}});
    steps();
    click("study:add_configuration");
    EXPECT_EQ(app->doc.model.configurations.size(), count);
    EXPECT_EQ(steps(), (Steps{0, 0}));
    EXPECT_TRUE(has(fmt::format("study:config:{}", count - 1))) << "every one is shown";
  }
  // Eleven leaves room for one more, named from the count: 11 + 1 gives "Config 12".
  app->doc.model.configurations.resize(11);
  click("study:add_configuration");
  EXPECT_EQ(app->doc.model.configurations.back().name, "Config 12");
}

TEST_F(StudyTabClicks, StudyButtonsFollowTheResultsAndTheSensors) {
  frame();
  EXPECT_FALSE(has("study:summary")) << "only once a study has results";
  EXPECT_TRUE(has("study:no_case"));
  app->doc.study_results = StudyResults{};
  click("study:summary");
  EXPECT_TRUE(app->windows.study_summary_open);
  click("study:tradeoff");
  EXPECT_FALSE(app->windows.tradeoff_open) << "needs a sensor";
  // The study results are already set, so adding the sensor is the one change that lets the same
  // click open the window.
  app->doc.model.sensors = {Sensor{"S", 2}};
  click("study:tradeoff");
  EXPECT_TRUE(app->windows.tradeoff_open);
}

TEST_F(StudyTabClicks, SolveNeedsACheckedCaseAndNoRunningJob) {
  LoadCase off;
  off.enabled = false;
  add_load_case(app->doc.model, off);
  click("study:solve");
  EXPECT_FALSE(job_running(app->jobs));
  EXPECT_TRUE(has("study:no_case"));
  // Left at its defaults, a load case counts as checked, unlike the one switched off above.
  LoadCase on;
  add_load_case(app->doc.model, on);
  // Stands in for the real analysis and returns one label per case id it receives, so the size of
  // the cases list tells how many were passed on: 1 of the 2 in the model.
  app->jobs.analyses.study = [](const Model&, const FeMesh&, const std::vector<Id>& cases,
                                const ProgressFn&, std::stop_token) {
    StudyResults r;
    r.combinations.resize(1);
    r.cases.assign(cases.size(), "on");
    return r;
  };
  click("study:solve");
  EXPECT_FALSE(has("study:no_case"));
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.study_results);
  EXPECT_EQ(app->doc.study_results->cases.size(), 1U) << "the checked case only";
}

}  // namespace
}  // namespace talvorn::app
