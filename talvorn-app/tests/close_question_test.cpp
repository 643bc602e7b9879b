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
#include "frame_update.hpp"
#include "platform/file_io.hpp"
#include "talvorn/core/project.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;
using testing::read_text;
using testing::write_text;

const std::filesystem::path k_portal = TALVORN_TEST_DATA "/portal_frame.talvorn";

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

  /// Ctrl and `key` pressed over one frame, released over the next.
  void shortcut(int key) {
    testing::ctrl_chord(key, [&] { frame(); });
  }

  /// The portal frame copied to `name` in a folder of the test and opened as Ouvrir… opens it.
  std::filesystem::path opened_copy(const std::string& name) {
    const auto path = local.path() / name;
    write_text(path, read_text(k_portal));
    platform->dialog_answers.clear();
    platform->answer_next_dialog(path.string());
    open_project(*app);
    handle_dialog_result(*app);
    EXPECT_EQ(app->doc.project_path, path);
    return path;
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
  EXPECT_FALSE(unsaved_changes(app->doc));
  EXPECT_TRUE(frame(true).close_requested);
  app->windows.quit_requested = true;
  EXPECT_TRUE(frame().close_requested) << "File → Quit takes the same road";

  // Saved, then changed and saved again: nothing left to ask.
  edit();
  EXPECT_TRUE(unsaved_changes(app->doc));
  saved_project();
  EXPECT_FALSE(unsaved_changes(app->doc));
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
    EXPECT_TRUE(unsaved_changes(app->doc));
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
    EXPECT_TRUE(unsaved_changes(app->doc));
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
  EXPECT_FALSE(unsaved_changes(app->doc));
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
  EXPECT_TRUE(unsaved_changes(app->doc));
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
  EXPECT_FALSE(app->windows.closing.save_then_go_on);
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

// Every road that leaves the project, by each of the ways it is asked for, with each answer to
// the question: what the model, the file on disk and the window then hold.
TEST_F(Closing, EveryRoadAsksWithUnsavedWorkAndEachAnswerDoesWhatItSays) {
  enum class Way { Menu, Shortcut, CloseButton };
  const struct {
    const char* name;
    ProjectRoad road;
    Way way;
  } roads[] = {
      {"File → New", ProjectRoad::NewProject, Way::Menu},
      {"File → Open…", ProjectRoad::OpenProject, Way::Menu},
      {"Ctrl+O", ProjectRoad::OpenProject, Way::Shortcut},
      {"File → Quit", ProjectRoad::Close, Way::Menu},
      {"the window's close button", ProjectRoad::Close, Way::CloseButton},
  };
  const auto other = local.path() / "autre.talvorn";
  write_text(other, read_text(k_portal));
  for (const auto& r : roads) {
    for (const bool unsaved : {false, true}) {
      for (const CloseAnswer answer : {CloseAnswer::Save, CloseAnswer::DontSave,
                                       CloseAnswer::Cancel}) {
        if (!unsaved && answer != CloseAnswer::Save) continue;  // nothing asked: one case
        SCOPED_TRACE(std::string(r.name) + (unsaved ? ", unsaved work, answer " : ", all saved") +
                     (!unsaved                            ? ""
                      : answer == CloseAnswer::Save       ? "Save"
                      : answer == CloseAnswer::DontSave   ? "Don't save"
                                                          : "Cancel"));
        create();
        const auto path = opened_copy("cadre.talvorn");
        // Renaming a case raises no revision: only what a save would write tells it apart.
        if (unsaved) app->doc.model.cases.begin()->second.name = "Vent latéral";
        const std::string on_disk = read_text(path);
        const Model edited = app->doc.model;
        const std::size_t undo_steps = app->doc.undo_stack.size();
        platform->dialog_calls.clear();
        platform->dialog_answers.clear();
        platform->answer_next_dialog(other.string());  // for the open dialog, should it come

        bool closed = false;
        switch (r.way) {
          case Way::Menu: {
            const MenuCommands commands = shell_menu_commands(*app);
            if (r.road == ProjectRoad::NewProject) commands.new_project();
            if (r.road == ProjectRoad::OpenProject) commands.open_project();
            if (r.road == ProjectRoad::Close) app->windows.quit_requested = true;
            closed = frame().close_requested;
            break;
          }
          case Way::Shortcut:
            shortcut('O');
            break;
          case Way::CloseButton:
            closed = frame(true).close_requested;
            break;
        }
        EXPECT_EQ(app->windows.closing.question_open, unsaved);
        if (unsaved) {
          EXPECT_FALSE(closed);
          EXPECT_TRUE(platform->dialog_calls.empty()) << "no dialog before the answer";
          EXPECT_EQ(app->doc.model, edited) << "nothing replaced before the answer";
          frame();
          EXPECT_TRUE(question_shown());
          answer_close_question(*app, answer);
        }
        for (int i = 0; i < 3 && !closed; ++i) closed = frame().close_requested;
        EXPECT_FALSE(app->windows.closing.question_open);

        const bool goes_on = !unsaved || answer != CloseAnswer::Cancel;
        const bool saved = unsaved && answer == CloseAnswer::Save;
        EXPECT_EQ(read_text(path), saved ? *talvorn::save_project(edited) : on_disk);
        EXPECT_EQ(closed, goes_on && r.road == ProjectRoad::Close);
        switch (r.road) {
          case ProjectRoad::Close:
            EXPECT_TRUE(platform->dialog_calls.empty());
            EXPECT_EQ(app->doc.project_path, path);
            break;
          case ProjectRoad::NewProject:
            EXPECT_TRUE(platform->dialog_calls.empty());
            EXPECT_EQ(app->doc.project_path.has_value(), !goes_on);
            EXPECT_EQ(app->doc.model.segments.empty(), goes_on);
            break;
          case ProjectRoad::OpenProject:
            // The open dialog comes once the question is answered, and opens the other file.
            EXPECT_EQ(platform->dialog_calls.size(), goes_on ? 1U : 0U);
            EXPECT_EQ(app->doc.project_path, goes_on ? other : path);
            break;
        }
        if (!goes_on) {
          EXPECT_EQ(app->doc.model, edited) << "Cancel leaves everything as it was";
          EXPECT_EQ(app->doc.undo_stack.size(), undo_steps);
          EXPECT_TRUE(unsaved_changes(app->doc));
        } else if (r.road != ProjectRoad::Close) {
          EXPECT_FALSE(unsaved_changes(app->doc)) << "the project that replaced it is as saved";
        }
      }
    }
  }
}

// Enregistrer goes on only once the project is written: a failed write, a save dialog cancelled
// or a project that cannot be written stops the road and leaves the model as it was.
TEST_F(Closing, AFailedOrCancelledSaveStopsTheRoad) {
  for (const ProjectRoad road : {ProjectRoad::NewProject, ProjectRoad::OpenProject}) {
    SCOPED_TRACE(road == ProjectRoad::NewProject ? "new project" : "open");
    const auto ask = [&] {
      const MenuCommands commands = shell_menu_commands(*app);
      road == ProjectRoad::NewProject ? commands.new_project() : commands.open_project();
      frame();
      ASSERT_TRUE(app->windows.closing.question_open);
    };
    // A write that fails.
    create();
    const auto path = opened_copy("cadre.talvorn");
    const std::string on_disk = read_text(path);
    app->doc.model.settings.weld_tolerance = 2.0;
    const Model edited = app->doc.model;
    platform->dialog_calls.clear();
    ask();
    inject_write_fault(WriteFault{WriteStep::Write, ENOSPC});
    answer_close_question(*app, CloseAnswer::Save);
    inject_write_fault(std::nullopt);
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(app->windows.error_message);
    EXPECT_EQ(*app->windows.error_message, path.string() + " : Plus de place sur le disque");
    EXPECT_EQ(read_text(path), on_disk);
    EXPECT_EQ(app->doc.model, edited);
    EXPECT_TRUE(platform->dialog_calls.empty()) << "no open dialog after a failed save";
    EXPECT_TRUE(unsaved_changes(app->doc));
    // A later plain save does not take the road by surprise.
    app->windows.error_message.reset();
    save_project_file(*app, false);
    for (int i = 0; i < 2; ++i) frame();
    EXPECT_EQ(app->doc.model, edited);
    EXPECT_TRUE(platform->dialog_calls.empty());
    EXPECT_FALSE(unsaved_changes(app->doc));

    // A project without a file: the save dialog asks for one; cancelled, the road stops.
    create();
    add_node(app->doc.model, {0, 0, 0});
    const Model fresh = app->doc.model;
    platform->dialog_calls.clear();
    platform->dialog_answers.clear();
    ask();
    answer_close_question(*app, CloseAnswer::Save);
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(platform->dialog_calls.size(), 1U);
    EXPECT_TRUE(platform->dialog_calls[0].save);
    EXPECT_EQ(app->doc.model, fresh);
    EXPECT_FALSE(app->windows.closing.save_then_go_on);
    EXPECT_TRUE(unsaved_changes(app->doc));

    // The dialog gives a file: written, then the road goes on.
    const auto chosen = local.path() / "nouveau.talvorn";
    const auto other = local.path() / "autre.talvorn";
    write_text(other, read_text(k_portal));
    platform->dialog_calls.clear();
    platform->answer_next_dialog(chosen.string());
    platform->answer_next_dialog(other.string());
    ask();
    answer_close_question(*app, CloseAnswer::Save);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(read_text(chosen), *talvorn::save_project(fresh));
    if (road == ProjectRoad::NewProject) {
      EXPECT_EQ(platform->dialog_calls.size(), 1U);
      EXPECT_TRUE(app->doc.model.nodes.empty());
      EXPECT_FALSE(app->doc.project_path);
    } else {
      EXPECT_EQ(platform->dialog_calls.size(), 2U);
      EXPECT_EQ(app->doc.project_path, other);
    }
  }
}

// A project that fails to open after Don't save leaves the edited model and its unsaved work.
TEST_F(Closing, AProjectThatCannotBeOpenedKeepsTheUnsavedWork) {
  const auto damaged = local.path() / "abime.talvorn";
  write_text(damaged, read_text(k_portal).substr(0, 100));
  add_node(app->doc.model, {0, 0, 0});
  const Model edited = app->doc.model;
  platform->answer_next_dialog(damaged.string());
  shortcut('O');
  answer_close_question(*app, CloseAnswer::DontSave);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(platform->dialog_calls.size(), 1U);
  EXPECT_TRUE(app->windows.error_message);
  EXPECT_EQ(app->doc.model, edited);
  EXPECT_TRUE(unsaved_changes(app->doc));
}

// A run that ends by itself takes every road at once, as it closes at once; and one question at a
// time: closing takes over a question shown for another road, which asks nothing more.
TEST_F(Closing, AutomatedRunsNeverAskAndClosingTakesOverAnotherRoadsQuestion) {
  app->automated = true;
  add_node(app->doc.model, {0, 0, 0});
  const MenuCommands commands = shell_menu_commands(*app);
  commands.new_project();
  EXPECT_FALSE(app->windows.closing.question_open);
  EXPECT_TRUE(app->doc.model.nodes.empty());
  add_node(app->doc.model, {0, 0, 0});
  commands.open_project();
  EXPECT_FALSE(app->windows.closing.question_open);
  EXPECT_EQ(platform->dialog_calls.size(), 1U);

  app->automated = false;
  commands.new_project();
  ASSERT_TRUE(app->windows.closing.question_open);
  EXPECT_EQ(app->windows.closing.road, ProjectRoad::NewProject);
  commands.open_project();
  EXPECT_EQ(app->windows.closing.road, ProjectRoad::NewProject) << "the open waits its turn";
  EXPECT_FALSE(frame(true).close_requested);
  EXPECT_EQ(app->windows.closing.road, ProjectRoad::Close);
  frame();
  EXPECT_TRUE(question_shown());
  answer_close_question(*app, CloseAnswer::DontSave);
  EXPECT_TRUE(frame().close_requested);
  EXPECT_FALSE(app->doc.model.nodes.empty()) << "no new project on the way out";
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
  mark_saved(app->doc);  // nothing to ask about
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
