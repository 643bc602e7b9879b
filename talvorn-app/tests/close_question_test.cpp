#include "windows/close_question.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "commands/file_commands.hpp"
#include "platform/file_io.hpp"
#include "talvorn/core/project.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;
using testing::read_text;
using testing::write_text;

class Closing : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
  }

  /// One frame as the window runs it, with a close request from the window when `asked`.
  Frame frame(bool asked = false) {
    ImGui::NewFrame();
    Frame f;
    f.close_asked = asked;
    app->update(ctx, f);
    ImGui::Render();
    return f;
  }

  void edit() { add_node(app->doc.model, {0, 0, 0}); }

  bool question_shown() const {
    return ImGui::FindWindowByName("Modifications non enregistrées###talvorn_close") != nullptr &&
           ImGui::FindWindowByName("Modifications non enregistrées###talvorn_close")->Active;
  }

  /// The project saved once to a file of the test, so that a plain save needs no dialog.
  std::filesystem::path saved_project() {
    const auto path = local.path() / "cadre.talvorn";
    platform->answer_next_dialog(path.string());
    save_project_file(*app, true);
    handle_dialog_result(*app);
    return path;
  }
};

TEST_F(Closing, NothingIsAskedWithoutChangesOrInAnAutomatedRun) {
  EXPECT_FALSE(unsaved_changes(*app));
  EXPECT_TRUE(frame(true).close_requested);
  app->windows.quit_requested = true;
  EXPECT_TRUE(frame().close_requested) << "File → Quit takes the same road";

  // Saved, then changed and saved again: nothing left to ask.
  edit();
  EXPECT_TRUE(unsaved_changes(*app));
  saved_project();
  EXPECT_FALSE(unsaved_changes(*app));
  EXPECT_TRUE(frame(true).close_requested);

  edit();
  app->automated = true;
  EXPECT_TRUE(frame(true).close_requested);
  EXPECT_FALSE(app->windows.closing.question_open);
}

// Only a run that ends by itself skips the question: a window started by any other automation
// variable is one a person may go on working in.
TEST_F(Closing, OnlyAScreenshotRunClosesWithoutAskingAboutUnsavedChanges) {
  const struct {
    const char* name;
    std::function<void(AutomationVariables&)> set;
    bool asks;
  } cases[] = {
      {"TALVORN_SCREENSHOT", [](AutomationVariables& v) { v.screenshot = "x.ppm"; }, false},
      {"TALVORN_SCREENSHOT with TALVORN_IMPORT",
       [](AutomationVariables& v) {
         v.screenshot = "x.ppm";
         v.import_path = "piece.stp";
       },
       false},
      {"TALVORN_IMPORT", [](AutomationVariables& v) { v.import_path = "piece.stp"; }, true},
      {"TALVORN_MIRROR", [](AutomationVariables& v) { v.mirror = "xy"; }, true},
      {"TALVORN_EXPORT", [](AutomationVariables& v) { v.export_folder = "sortie"; }, true},
      {"TALVORN_STUDY", [](AutomationVariables& v) { v.study = true; }, true},
      {"TALVORN_MODAL", [](AutomationVariables& v) { v.modal = "free"; }, true},
      {"TALVORN_AUTOSOLVE", [](AutomationVariables& v) { v.autosolve = ""; }, true},
      {"TALVORN_CAPTURE", [](AutomationVariables& v) { v.capture = "gif"; }, true},
      {"TALVORN_TRADEOFF", [](AutomationVariables& v) { v.tradeoff = true; }, true},
      {"nothing", [](AutomationVariables&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    environment.automation = {};
    c.set(environment.automation);
    create();
    EXPECT_EQ(app->automated, !c.asks);
    edit();
    const Frame closing = frame(true);
    EXPECT_EQ(closing.close_requested, !c.asks);
    EXPECT_EQ(app->windows.closing.question_open, c.asks);
  }
}

// A termination signal closes at once, question or not, and writes nothing.
TEST_F(Closing, ATerminationSignalClosesWithoutTheQuestionAndWithoutSaving) {
  const auto path = saved_project();
  const std::string on_disk = read_text(path);
  edit();
  for (const bool question_shown_first : {false, true}) {
    SCOPED_TRACE(question_shown_first ? "over the question" : "straight away");
    if (question_shown_first) {
      EXPECT_FALSE(frame(true).close_requested);
      ASSERT_TRUE(app->windows.closing.question_open);
    }
    Frame f;
    f.terminate_asked = true;
    ImGui::NewFrame();
    app->update(ctx, f);
    ImGui::Render();
    EXPECT_TRUE(f.close_requested);
    EXPECT_FALSE(app->windows.closing.question_open);
    EXPECT_TRUE(take_platform_events().empty());
    EXPECT_EQ(read_text(path), on_disk);
    EXPECT_TRUE(unsaved_changes(*app));
  }
}

TEST_F(Closing, UnsavedChangesAskFirstAndCancelKeepsEverything) {
  edit();
  const Model before = app->doc.model;
  for (const bool from_menu : {false, true}) {
    SCOPED_TRACE(from_menu ? "File → Quit" : "the window's close button");
    app->windows.quit_requested = from_menu;
    EXPECT_FALSE(frame(!from_menu).close_requested);
    EXPECT_TRUE(app->windows.closing.question_open);
    EXPECT_FALSE(frame().close_requested);
    EXPECT_TRUE(question_shown());
    answer_close_question(*app, CloseAnswer::Cancel);
    EXPECT_FALSE(frame().close_requested);
    EXPECT_FALSE(app->windows.closing.question_open);
    EXPECT_EQ(app->doc.model, before);
    EXPECT_TRUE(unsaved_changes(*app));
  }
  // In English the question speaks English.
  set_language_flag(1);
  frame(true);
  frame();
  EXPECT_NE(ImGui::FindWindowByName("Unsaved changes###talvorn_close"), nullptr);
  answer_close_question(*app, CloseAnswer::DontSave);
  EXPECT_TRUE(frame().close_requested);
}

TEST_F(Closing, SaveWritesTheProjectAndClosesOnlyOnceItIsWritten) {
  const auto path = saved_project();
  edit();
  const Model edited = app->doc.model;
  frame(true);
  answer_close_question(*app, CloseAnswer::Save);
  // The write is queued; the next frame applies it and closes.
  EXPECT_TRUE(frame().close_requested);
  EXPECT_EQ(load_project(read_text(path)).value().nodes, edited.nodes);
  EXPECT_FALSE(unsaved_changes(*app));
}

TEST_F(Closing, AFailedSaveKeepsTheProgramOpenWithTheError) {
  const auto path = saved_project();
  const std::string on_disk = read_text(path);
  edit();
  frame(true);
  inject_write_fault(WriteFault{WriteStep::Write, ENOSPC});
  answer_close_question(*app, CloseAnswer::Save);
  inject_write_fault(std::nullopt);
  EXPECT_FALSE(frame().close_requested);
  EXPECT_FALSE(frame().close_requested);
  ASSERT_TRUE(app->windows.error_message);
  EXPECT_EQ(*app->windows.error_message, path.string() + " : Plus de place sur le disque");
  EXPECT_EQ(read_text(path), on_disk);
  EXPECT_TRUE(unsaved_changes(*app));
  // A later plain save does not close the program by surprise.
  save_project_file(*app, false);
  EXPECT_FALSE(frame().close_requested);
}

TEST_F(Closing, ANewProjectAsksForAFileAndACancelledDialogKeepsItOpen) {
  edit();
  frame(true);
  // The dialog is cancelled.
  answer_close_question(*app, CloseAnswer::Save);
  ASSERT_EQ(platform->dialog_calls.size(), 1U);
  EXPECT_TRUE(platform->dialog_calls[0].save);
  EXPECT_EQ(platform->dialog_calls[0].default_name, "projet.talvorn");
  EXPECT_FALSE(frame().close_requested);
  EXPECT_FALSE(app->windows.closing.save_then_close);
  save_project_file(*app, false);  // asks again (no file yet): cancelled too
  EXPECT_FALSE(frame().close_requested);

  // The dialog gives a file: written, then closed.
  const auto path = local.path() / "nouveau.talvorn";
  frame(true);
  platform->answer_next_dialog(path.string());
  answer_close_question(*app, CloseAnswer::Save);
  EXPECT_TRUE(frame().close_requested);
  EXPECT_TRUE(load_project(read_text(path)));
  EXPECT_EQ(app->doc.project_path, path);
}

// Closing while a study runs waits for its thread: nothing it uses goes away under it.
TEST_F(Closing, TheStateJoinsARunningStudyBeforeItGoes) {
  add_node(app->doc.model, {0, 0, 0});
  add_node(app->doc.model, {1000, 0, 0});
  add_segment(app->doc.model, 3, 4);
  LoadCase c;
  c.name = "A";
  add_load_case(app->doc.model, c);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  app->jobs.analyses.study = [finished](const Model&, const FeMesh&, const std::vector<Id>&,
                                        const ProgressFn& progress, std::stop_token) {
    for (int i = 0; i < 30; ++i) {
      progress("étude", static_cast<float>(i) / 30.0F);
      std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    finished->store(true);
    return StudyResults{};
  };
  run_study(app->job_scope());
  ASSERT_TRUE(app->jobs.study_rx);
  EXPECT_EQ(app->jobs.job_threads.running(), 1U);
  app->automated = true;
  EXPECT_TRUE(frame(true).close_requested);
  EXPECT_FALSE(finished->load()) << "the study is still running when the window closes";
  app.reset();
  EXPECT_TRUE(finished->load());
}

// Closing while a study runs asks it to stop first: the state then joins it at once.
TEST_F(Closing, ClosingAsksTheRunningJobsToStopBeforeTheStateJoinsThem) {
  add_node(app->doc.model, {0, 0, 0});
  add_node(app->doc.model, {1000, 0, 0});
  add_segment(app->doc.model, 3, 4);
  LoadCase c;
  c.name = "A";
  add_load_case(app->doc.model, c);
  app->doc.saved_revision = app->doc.model.revision;  // nothing to ask about
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  app->jobs.analyses.study = [stopped](const Model&, const FeMesh&, const std::vector<Id>&,
                                       const ProgressFn&, std::stop_token stop) {
    // A study of a minute unless it is stopped.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, std::chrono::minutes{1}, [] { return false; });
    stopped->store(stop.stop_requested());
    return StudyResults{};
  };
  run_study(app->job_scope());
  ASSERT_TRUE(app->jobs.study_rx);
  frame();
  EXPECT_FALSE(app->jobs.job_threads.stop_requested()) << "frames alone stop nothing";
  EXPECT_TRUE(frame(true).close_requested);
  EXPECT_TRUE(app->jobs.job_threads.stop_requested());
  app.reset();
  EXPECT_TRUE(stopped->load());
}

}  // namespace
}  // namespace talvorn::app
