#include <gtest/gtest.h>

#include <future>

#include "startup/automation.hpp"
#include "frame_update.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "test_support.hpp"
#include "commands/undo.hpp"

#include <imgui_internal.h>

namespace talvorn::app {
namespace {

using testing::AppFixture;

class FrameUpdate : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    // The keys the GLFW backend maps (its key codes are the upper-case letters).
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Z] = 'Z';
    io.KeyMap[ImGuiKey_Y] = 'Y';
  }

  /// One frame as the window runs it.
  Frame frame(const std::function<void(ImGuiIO&)>& input = {}) {
    ImGuiIO& io = ImGui::GetIO();
    if (input) input(io);
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
    return f;
  }
};

TEST_F(FrameUpdate, PanelsLeaveTheCentreToTheViewport) {
  frame();
  frame();
  const RectPoints r = app->viewport.viewport_rect;
  // Pane of 312 points on the left, inspector of 320 on the right, bars above and below.
  EXPECT_GE(r.left, 300.0F);
  EXPECT_LE(r.right, 1280.0F - 300.0F);
  EXPECT_GT(r.top, 40.0F);
  EXPECT_LT(r.bottom, 800.0F - 20.0F);
  EXPECT_GT(r.right - r.left, 500.0F);
}

TEST_F(FrameUpdate, RunningJobKeepsFramesComingAndItsResultShowsInTheSameFrame) {
  add_node(app->doc.model, {0, 0, 0});
  add_node(app->doc.model, {1000, 0, 0});
  add_segment(app->doc.model, 3, 4);
  LoadCase c;
  c.name = "A";
  add_load_case(app->doc.model, c);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto real = app->jobs.analyses.static_analysis;
  app->jobs.analyses.static_analysis = [=](const Model& m, const FeMesh& mesh,
                                           const std::vector<Id>& ids, const ProgressFn& progress,
                                           std::stop_token stop) {
    released.wait();
    return real(m, mesh, ids, progress, stop);
  };
  set_language_flag(1);
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(app->jobs.solve_rx);
  const Frame waiting = frame();
  ASSERT_TRUE(waiting.repaint_after);
  EXPECT_LE(*waiting.repaint_after, std::chrono::milliseconds{50});
  release.set_value();
  for (int i = 0; i < 2000 && app->jobs.solve_rx; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
  }
  EXPECT_FALSE(app->jobs.solve_rx);
  EXPECT_TRUE(app->doc.results);
  const Frame idle = frame();
  EXPECT_FALSE(idle.repaint_after) << "no job, nothing to wait for";
}

TEST_F(FrameUpdate, UndoThenRedoInTheSameFrameAndTheKeysAreTaken) {
  push_undo(app->edit());
  add_node(app->doc.model, {1, 2, 3});
  const std::size_t nodes = app->doc.model.nodes.size();
  frame([](ImGuiIO& io) {
    io.KeyCtrl = true;
    io.KeysDown['Z'] = true;
    io.KeysDown['Y'] = true;
  });
  EXPECT_EQ(app->doc.model.nodes.size(), nodes) << "undone, then redone";
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
  EXPECT_TRUE(app->doc.redo_stack.empty());
  // Held down: no second press in the next frame.
  frame();
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
  frame([](ImGuiIO& io) {
    io.KeysDown['Z'] = false;
    io.KeysDown['Y'] = false;
    io.KeyCtrl = false;
  });
}

TEST_F(FrameUpdate, ScreenshotEndsTheRun) {
  const auto path = local.path() / "shot.ppm";
  app->environment.automation.screenshot = path.string();
  ImGui::NewFrame();
  Frame f;
  f.screenshots.push_back(WindowPicture{2, 1, {9, 8, 7, 0, 6, 5, 4, 0}});
  app->windows.error_message = "visible";
  app->update(ctx, f);
  ImGui::Render();
  EXPECT_EQ(f.exit_code, 0);
  EXPECT_EQ(testing::read_text(path), std::string("P6\n2 1\n255\n\x09\x08\x07\x06\x05\x04", 17));
}

TEST_F(FrameUpdate, ErrorWindowShowsWhileTheMessageIsSet) {
  app->windows.error_message = "Fichier illisible";
  frame();
  frame();
  EXPECT_NE(ImGui::FindWindowByName("Erreur###talvorn_error"), nullptr);
  EXPECT_TRUE(app->windows.error_message) << "only its OK button clears it";
}

/// Segments 5 (3-4) and 6 (3-4 again, overlapping) and 8 (4-7): node 4 is shared with 8.
class Overlaps : public FrameUpdate {
 protected:
  void SetUp() override {
    FrameUpdate::SetUp();
    add_node(app->doc.model, {0, 0, 0});
    add_node(app->doc.model, {100, 0, 0});
    add_segment(app->doc.model, 3, 4);
    add_segment(app->doc.model, 3, 4);
    add_node(app->doc.model, {100, 100, 0});
    add_segment(app->doc.model, 4, 7);
    ASSERT_TRUE(app->doc.model.segments.contains(5) && app->doc.model.segments.contains(6) &&
                app->doc.model.segments.contains(8));
    app->doc.overlap_pairs = {{5, 6}, {5, 8}, {5, 6}};
  }
};

TEST_F(Overlaps, Outcomes) {
  using Pairs = std::vector<std::pair<Id, Id>>;
  apply_overlap_outcome(*app, 5, 6, std::nullopt, false);
  EXPECT_EQ(app->doc.overlap_pairs, (Pairs{{5, 6}, {5, 8}, {5, 6}}));
  apply_overlap_outcome(*app, 5, 6, OverlapChoice::KeepBoth, false);
  EXPECT_EQ(app->doc.overlap_pairs, (Pairs{{5, 8}}));
  EXPECT_EQ(app->doc.model.segments.size(), 3u);
  apply_overlap_outcome(*app, 5, 8, std::nullopt, true);
  EXPECT_TRUE(app->doc.overlap_pairs.empty());
}

TEST_F(Overlaps, DeletingOneKeepsTheNodesOthersStillUse) {
  set_language_flag(1);
  delete_segment(app->doc.model, 6);
  apply_overlap_outcome(*app, 5, 8, OverlapChoice::DeleteSecond, false);
  EXPECT_FALSE(app->doc.model.segments.contains(8));
  EXPECT_TRUE(app->doc.model.nodes.contains(4)) << "segment 5 still ends there";
  EXPECT_FALSE(app->doc.model.nodes.contains(7)) << "used by no segment any more";
  EXPECT_EQ(app->status, "Segment 8 deleted (overlap resolved).");
  EXPECT_EQ(app->doc.overlap_pairs, (std::vector<std::pair<Id, Id>>{{5, 6}, {5, 6}}));
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(Overlaps, PairsOfDeletedSegmentsShowNothingAndStay) {
  delete_segment(app->doc.model, 5);
  const auto pairs = app->doc.overlap_pairs;
  frame();
  EXPECT_EQ(app->doc.overlap_pairs, pairs);
  EXPECT_EQ(ImGui::FindWindowByName("Segments superposés###talvorn_overlap"), nullptr);
}

TEST_F(FrameUpdate, AcceptedSplashFollowsItsTickBox) {
  app->windows.splash_open = true;
  app->windows.splash_dont_show = true;
  accept_splash(*app);
  EXPECT_FALSE(app->windows.splash_open);
  EXPECT_EQ(app->prefs.splash_accepted, "0.55.1");
  EXPECT_NE(testing::read_text(prefs_file()).find("0.55.1"), std::string::npos);
  app->windows.splash_open = true;
  app->windows.splash_dont_show = false;
  accept_splash(*app);
  EXPECT_FALSE(app->prefs.splash_accepted);
  EXPECT_EQ(testing::read_text(prefs_file()).find("0.55.1"), std::string::npos);
}

TEST_F(FrameUpdate, StudyWindowsCloseWithoutTheirData) {
  app->windows.study_summary_open = true;
  app->windows.tradeoff_open = true;
  app->windows.sensor_readings_open = true;
  frame();
  EXPECT_FALSE(app->windows.study_summary_open);
  EXPECT_FALSE(app->windows.tradeoff_open);
  EXPECT_TRUE(app->windows.sensor_readings_open) << "waits for results and a mesh";
}

}  // namespace
}  // namespace talvorn::app
