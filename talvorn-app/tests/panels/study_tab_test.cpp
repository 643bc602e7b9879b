#include <gtest/gtest.h>
#include <imgui.h>

#include "panels/left_tabs.hpp"
#include "left_panel_fixture.hpp"

namespace talvorn::app {
namespace {

class StudyTab : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    set_language_flag(1);
    app->model = Model{};
  }
  void frame() {
    ImGui::NewFrame();
    ImGui::Begin("tab");
    study_tab_ui(*app);
    ImGui::End();
    ImGui::Render();
  }
};

TEST_F(StudyTab, DrawingAloneNeverEditsTheModel) {
  app->model.sensors = {Sensor{"Faîtage", 3}};
  app->model.configurations = {Configuration{"Config 1", {4, 5}}};
  const Model before = app->model;
  const std::size_t undo = app->undo_stack.size();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(app->model, before);
  EXPECT_EQ(app->undo_stack.size(), undo);
  app->study_results = StudyResults{};
  frame();
  EXPECT_EQ(app->model, before);
}

}  // namespace
}  // namespace talvorn::app
