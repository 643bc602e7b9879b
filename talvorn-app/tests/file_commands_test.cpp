/*
 * Drives the project, import and export commands through a fake platform and checks the dialogs
 * they open, the files they write and the state they leave. A command runs in halves: it opens a
 * dialog, the answer comes back as a platform event, and handle_dialog_result acts on it in a
 * later frame. The fixture's run() plays that sequence, while tests that need to act between the
 * halves, or to look at the events, call the parts themselves. A dialog with no answer queued
 * counts as cancelled. Files go to a temporary folder that starts empty for each test, which lets
 * several tests count what is in it.
 */
#include "commands/file_commands.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "app_state.hpp"
#include "frame_update.hpp"
#include "platform/file_io.hpp"
#include "talvorn/core/project.hpp"
#include "talvorn/io/iges_export.hpp"
#include "talvorn/io/step_export.hpp"
#include "talvorn/io/wireframe.hpp"
#include "test_support.hpp"
#include "commands/undo.hpp"

namespace talvorn::app {
namespace {

using testing::add_cantilever;
using testing::AppFixture;
using testing::read_text;
using testing::write_text;

// Opened by many tests but not to be written to: they save under other paths. They also lean on
// its content: format_version 2, exactly one load case, at least two segments and more than 2048
// bytes once saved.
const std::filesystem::path k_portal = TALVORN_TEST_DATA "/portal_frame.talvorn";

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Gives each test a fresh application state, the fake platform and an empty folder of its own.
class FileCommands : public AppFixture {
 protected:
  // The base fixture is set up before create(), and the language is chosen last. Flag 1 gives the
  // English status lines expected below, though the proposed file names and some errors and filter
  // labels are French under it too; 0 gives French status lines.
  void SetUp() override {
    AppFixture::SetUp();
    create();
    set_language_flag(1);
  }

  /// Where the test's files go (the preferences live elsewhere).
  std::filesystem::path dir() const { return files.path(); }
  testing::TempDir files;

  /// Answers the next dialog with `path`, runs the command, then the second halves of the next
  /// frames (an export's path is taken in one frame, its written file in the next).
  template <typename F>
  void run(F&& command, std::optional<std::filesystem::path> answer) {
    // Queued before the command runs, because the command is what opens the dialog. native()
    // passes the path's bytes untouched, which the tests with a byte FF in a file name rely on;
    // nullopt stands for a cancelled dialog.
    platform->answer_next_dialog(answer ? std::optional<std::string>(answer->native())
                                        : std::nullopt);
    command();
    for (int frame = 0; frame < 3; ++frame) handle_dialog_result(*app);
  }

  void open(const std::filesystem::path& path) { run([&] { open_project(*app); }, path); }

  /// A 1 m cantilever with one load case, solved.
  Id solved_cantilever() {
    Model& m = app->doc.model;
    const Id c = add_cantilever(m, "Poids propre").load_case;
    // Solving only starts jobs; run_jobs has to finish them before the document holds results. The
    // check on results_current then makes sure that later refusals come from what a test changed,
    // not from a solve that went wrong here.
    solve_checked_cases(app->job_scope(), checked_case_ids(m));
    EXPECT_TRUE(run_jobs());
    EXPECT_TRUE(results_current(app->doc));
    return c;
  }
};

TEST_F(FileCommands, ProposedNamesFollowTheProjectStem) {
  // The animation export is refused without a solved case whose deformed shape is displayed, and a
  // refused export opens no dialog, so both are set up before the names are compared.
  solved_cantilever();
  app->viewport.view.deformed = true;
  struct Case {
    std::optional<std::filesystem::path> project;
    std::vector<std::string> names;
  };
  // Four kinds of project path. Without one, fixed names are proposed. A normal path lends its
  // stem. For ".talvorn" the leading dot starts the name and no extension, so the stem is the
  // whole ".talvorn". A stem with the byte FF is not text and falls back to the fixed names.
  // Save-as proposes projet.talvorn in all four.
  const std::vector<Case> cases = {
      {std::nullopt,
       {"modele.stp", "modele.igs", "modele.bdf", "resultats.pvd", "rapport.html", "animation.gif",
        "animation.avi", "projet.talvorn"}},
      {"/etudes/cadre.talvorn",
       {"cadre.stp", "cadre.igs", "cadre.bdf", "cadre.pvd", "cadre_rapport.html", "cadre.gif",
        "cadre.avi", "projet.talvorn"}},
      {"/etudes/.talvorn",
       {".talvorn.stp", ".talvorn.igs", ".talvorn.bdf", ".talvorn.pvd", ".talvorn_rapport.html",
        ".talvorn.gif", ".talvorn.avi", "projet.talvorn"}},
      {"/etudes/\xff.talvorn",
       {"modele.stp", "modele.igs", "modele.bdf", "resultats.pvd", "rapport.html", "animation.gif",
        "animation.avi", "projet.talvorn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project ? c.project->string() : "no project file");
    app->doc.project_path = c.project;
    platform->dialog_calls.clear();
    // The order of these eight calls is the order of the names in each row, since the two are
    // compared by index.
    export_step(*app);
    export_iges(*app);
    export_nastran(*app);
    export_paraview_results(*app);
    export_html_report(*app);
    export_animation(*app, true);
    export_animation(*app, false);
    save_project_file(*app, true);
    // Stops here on a count that differs, so that the loop does not index past the recorded calls.
    ASSERT_EQ(platform->dialog_calls.size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_TRUE(platform->dialog_calls[i].save);
      EXPECT_EQ(platform->dialog_calls[i].default_name, c.names[i]);
    }
    // Every save dialog starts in the project's folder; with no project file, no file used in
    // this run and no home folder, the system chooses.
    for (const FakeDialogCall& call : platform->dialog_calls) {
      EXPECT_EQ(call.start_dir, c.project ? std::optional<std::string>("/etudes") : std::nullopt);
    }
    EXPECT_TRUE(take_platform_events().empty());  // every dialog was cancelled
  }
  // The calls of the last row are still recorded: index 0 is the STEP export and index 2 the
  // Nastran one.
  EXPECT_EQ(platform->dialog_calls[0].filters,
            (std::vector<DialogFilter>{dialog_filter("STEP", {"stp", "step"})}));
  EXPECT_EQ(platform->dialog_calls[2].filters,
            (std::vector<DialogFilter>{dialog_filter("Nastran bulk data", {"bdf", "nas", "dat"})}));
}

// The menus' commands as the shell binds them to the state: each runs its own file command, seen
// by the dialog it opens.
TEST_F(FileCommands, TheShellsMenuCommandsRunTheirOwnFileCommands) {
  solved_cantilever();
  app->viewport.view.deformed = true;
  mark_saved(app->doc);  // nothing unsaved: New and Open go straight on
  const MenuCommands commands = shell_menu_commands(*app);
  const std::vector<DialogFilter> project_filters = {
      dialog_filter("Projet Talvorn", {"talvorn", "json"})};
  const std::vector<DialogFilter> cad_filters = {
      dialog_filter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})};
  // The save flag decides which of the last two fields is compared, so a row leaves the other one
  // empty.
  const struct {
    const char* name;
    std::function<void()> run;
    bool save;
    /// The save dialog's proposed name, or the open dialog's filters.
    std::string default_name;
    std::vector<DialogFilter> filters;
  } cases[] = {
      {"export_step", commands.export_step, true, "modele.stp", {}},
      {"export_iges", commands.export_iges, true, "modele.igs", {}},
      {"export_nastran", commands.export_nastran, true, "modele.bdf", {}},
      {"export_paraview_results", commands.export_paraview_results, true, "resultats.pvd", {}},
      {"export_html_report", commands.export_html_report, true, "rapport.html", {}},
      {"export_animation gif", [&] { commands.export_animation(true); }, true, "animation.gif", {}},
      {"export_animation avi", [&] { commands.export_animation(false); }, true, "animation.avi",
       {}},
      {"save_project_file as", [&] { commands.save_project_file(true); }, true, "projet.talvorn",
       {}},
      {"open_project", commands.open_project, false, "", project_filters},
      {"choose_cad_file", commands.choose_cad_file, false, "", cad_filters},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so that a count of one means this command opened exactly one dialog.
    platform->dialog_calls.clear();
    c.run();
    ASSERT_EQ(platform->dialog_calls.size(), 1U);
    EXPECT_EQ(platform->dialog_calls[0].save, c.save);
    if (c.save) {
      EXPECT_EQ(platform->dialog_calls[0].default_name, c.default_name);
    } else {
      EXPECT_EQ(platform->dialog_calls[0].filters, c.filters);
    }
  }
  EXPECT_TRUE(take_platform_events().empty());  // every dialog was cancelled

  // A project with its file: plain saving asks nothing, saving as still asks.
  app->doc.project_path = dir() / "cadre.talvorn";
  platform->dialog_calls.clear();
  commands.save_project_file(false);
  EXPECT_TRUE(platform->dialog_calls.empty());
  commands.save_project_file(true);
  EXPECT_EQ(platform->dialog_calls.size(), 1U);
  // The plain save reports its outcome as a platform event. It is consumed here, before the new
  // project replaces the document it belongs to.
  for (int frame = 0; frame < 3; ++frame) handle_dialog_result(*app);

  // A new project forgets the solved model.
  commands.new_project();
  EXPECT_FALSE(app->doc.results);
  EXPECT_FALSE(app->doc.project_path);
  EXPECT_TRUE(app->doc.model.segments.empty());
}

TEST_F(FileCommands, ExportsThatNeedResultsAreRefusedInTheErrorWindow) {
  const std::string status = app->status;
  struct Case {
    std::function<void()> setup;
    std::function<void()> command;
    std::string error;
  };
  // The rows run in order on one application and build on each other. The first three have no
  // results at all. The fourth solves and then moves the model's revision, which leaves stale
  // results for the fifth and sixth as well. The seventh makes the results current again but
  // empties them. Reordering the rows changes what they test.
  const std::vector<Case> cases = {
      {[] {}, [&] { export_paraview_results(*app); }, "No results to export — run a solve first."},
      {[] {}, [&] { export_html_report(*app); }, "No results to export — run a solve first."},
      {[] {}, [&] { export_animation(*app, true); },
       "Nothing to animate: display a solved case's deformed shape or a mode shape."},
      {[&] {
         solved_cantilever();
         // Results are matched to the model by revision number, so moving the number is enough to
         // make them stale; nothing in the model has to change.
         app->doc.model.revision += 1;
       },
       [&] { export_paraview_results(*app); }, "Results no longer match the model — re-solve."},
      {[] {}, [&] { export_html_report(*app); }, "Results no longer match the model — re-solve."},
      {[&] { app->viewport.view.deformed = true; }, [&] { export_animation(*app, false); },
       "Nothing to animate: display a solved case's deformed shape or a mode shape."},
      {[&] {
         // Bringing the two revisions level gets past the stale-results refusal, so that the empty
         // list of cases is what the export answers to.
         app->doc.results_revision = app->doc.model.revision;
         app->doc.results->cases.clear();
       },
       [&] { export_paraview_results(*app); }, "No solved case."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    c.setup();
    app->windows.error_message.reset();
    platform->dialog_calls.clear();
    c.command();
    // The message is reset before each command, so it must come from this row, and no dialog may
    // open before the refusal.
    EXPECT_EQ(app->windows.error_message, c.error);
    EXPECT_TRUE(platform->dialog_calls.empty());
  }
  // A stale mode shape does not count, a current deformed shape does.
  app->windows.modal_open = true;
  app->doc.modal = ModalState{};
  app->doc.modal->mode_shown = true;
  // One revision behind the model, so the mode shape is stale although it is marked as shown. The
  // last row above left results_revision level with the model, which is why the deformed shape
  // still counts as current here.
  app->doc.modal->revision = app->doc.model.revision - 1;
  app->viewport.view.deformed = true;
  app->windows.error_message.reset();
  export_animation(*app, true);
  EXPECT_FALSE(app->windows.error_message);
  ASSERT_EQ(platform->dialog_calls.size(), 1U);
  EXPECT_EQ(platform->dialog_calls[0].filters,
            (std::vector<DialogFilter>{dialog_filter("GIF animé", {"gif"})}));
}

TEST_F(FileCommands, OpeningAProjectReplacesEverythingOfThePreviousModel) {
  solved_cantilever();
  // Each field below is filled with a placeholder first, since checking that opening clears a
  // field proves nothing if the field was empty already. The numbers themselves have no meaning.
  app->doc.study_results = StudyResults{};
  app->doc.modal = ModalState{};
  app->doc.modal_case = 3;
  app->doc.import_report = ImportReport{};
  app->doc.overlap_pairs = {{1, 2}};
  app->viewport.view.selected_segments = {1};
  push_undo(app->edit());

  open(k_portal);
  // The same file loaded separately, as the reference for what the command should have put in the
  // document.
  const Model expected = *load_project(read_text(k_portal));
  EXPECT_EQ(app->status, fmt::format("Project opened: {} segments, {} cases.",
                                     expected.segments.size(), expected.cases.size()));
  // Opening moves the revision one past the loaded one: a model loaded with revision 0 would stand
  // at 1.
  EXPECT_EQ(app->doc.model.revision, expected.revision + 1);
  EXPECT_EQ(app->doc.model.nodes, expected.nodes);
  EXPECT_EQ(app->doc.project_path, k_portal);
  EXPECT_FALSE(app->doc.results);
  EXPECT_FALSE(app->doc.mesh);
  EXPECT_FALSE(app->doc.modal);
  EXPECT_FALSE(app->doc.modal_case);
  EXPECT_FALSE(app->doc.study_results);
  EXPECT_FALSE(app->doc.import_report);
  EXPECT_TRUE(app->doc.overlap_pairs.empty());
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  EXPECT_TRUE(app->doc.undo_stack.empty());
  ASSERT_FALSE(expected.cases.empty());
  EXPECT_EQ(app->viewport.view.active_case, expected.cases.begin()->first);
  EXPECT_EQ(platform->dialog_calls.back().filters,
            (std::vector<DialogFilter>{dialog_filter("Projet Talvorn", {"talvorn", "json"})}));

  // A new project in turn forgets the opened one.
  app->doc.import_report = ImportReport{};
  // Set again because opening the project has just cleared them.
  app->doc.overlap_pairs = {{7, 8}};
  new_project(*app);
  EXPECT_EQ(app->status, "New project.");
  EXPECT_FALSE(app->doc.project_path);
  EXPECT_FALSE(app->doc.import_report);
  EXPECT_TRUE(app->doc.overlap_pairs.empty());
  EXPECT_EQ(app->doc.model.segments, new_project_model(app->prefs).segments);
}

TEST_F(FileCommands, ProjectsThatCannotBeOpenedLeaveTheStateAlone) {
  std::string newer = read_text(k_portal);
  // The 19 characters replaced are the quoted key (16), the colon, the space and the digit. The
  // search expects exactly this spacing in the data file; if it found nothing, replace would throw
  // std::out_of_range and the test would fail here.
  newer.replace(newer.find("\"format_version\": 2"), 19, "\"format_version\": 9");
  write_text(dir() / "newer.talvorn", newer);
  // JSON cut off after a key, so parsing fails; the next file is complete JSON whose byte E9 is
  // not valid UTF-8, which is reported by a message of its own.
  write_text(dir() / "broken.talvorn", "{\"format_version\": 2, \"nodes\": ");
  write_text(dir() / "latin1.talvorn", "{\"name\": \"caf\xe9\"}");
  // What is no regular file is refused at once, the path named: a pipe with no writer would hold
  // the program, a device would never end.
  ASSERT_EQ(::mkfifo((dir() / "tube.talvorn").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"newer.talvorn", "Version de fichier 9 non prise en charge (max 2)"},
      {"broken.talvorn", "Fichier projet invalide : "},
      {"latin1.talvorn", "This project file is not UTF-8."},
      {"missing.talvorn", "No such file or directory"},
      {"tube.talvorn", (dir() / "tube.talvorn").string() +
                           " : not a regular file but a named pipe; it is not read"},
      {"/dev/zero", "/dev/zero : not a regular file but a device; it is not read"},
  };
  // A node is added so that the model is not the one a new project starts with, and a replaced or
  // reset model would show.
  add_node(app->doc.model, {1, 2, 3});
  const Model before = app->doc.model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    app->windows.error_message.reset();
    // Joining an absolute path replaces the left side, so dir() / "/dev/zero" is simply /dev/zero,
    // while the other names land in the test's folder.
    open(dir() / c.file);
    ASSERT_TRUE(app->windows.error_message);
    // Only the start is compared, since what follows can hold details such as the parser's own
    // message. substr cuts at the end of a shorter string instead of throwing.
    EXPECT_EQ(app->windows.error_message->substr(0, c.error_start.size()), c.error_start);
    EXPECT_EQ(app->doc.model, before);
    EXPECT_FALSE(app->doc.project_path);
  }
}

TEST_F(FileCommands, SaveAndSaveAsWriteTheProjectByteForByte) {
  open(k_portal);
  // Serialized before the save, so the file is compared with the model as it was opened.
  const std::string expected = *talvorn::save_project(app->doc.model);
  const auto copy = dir() / "copie.talvorn";
  run([&] { save_project_file(*app, true); }, copy);
  EXPECT_EQ(read_text(copy), expected);
  EXPECT_EQ(app->status, "Saved: " + copy.string());
  EXPECT_EQ(app->doc.project_path, copy);

  // A plain save of a project with a file asks nothing and writes at once.
  app->doc.model.settings.arc_sagitta = 2.5;
  platform->dialog_calls.clear();
  run([&] { save_project_file(*app, false); }, std::nullopt);
  EXPECT_TRUE(platform->dialog_calls.empty());
  // The expected text is serialized again, now with the new sagitta, so a file left over from the
  // save-as above would not match if that value differs.
  EXPECT_EQ(read_text(copy), *talvorn::save_project(app->doc.model));

  // Reading it back and saving again gives the same bytes; no temporary file is left behind.
  const std::string saved = read_text(copy);
  open(copy);
  run([&] { save_project_file(*app, false); }, std::nullopt);
  EXPECT_EQ(read_text(copy), saved);
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    // Adds one for a project file and one for any name that starts with a dot, which would catch a
    // hidden temporary file. With only copie.talvorn there the sum is 1.
    kept += entry.path().extension() == ".talvorn" || entry.path().filename().string()[0] == '.';
  }
  EXPECT_EQ(kept, 1U);

  // A cancelled save-as changes nothing.
  const std::string status = app->status;
  run([&] { save_project_file(*app, true); }, std::nullopt);
  EXPECT_EQ(app->status, status);
  EXPECT_EQ(app->doc.project_path, copy);
}

TEST_F(FileCommands, PathsThatAreNotTextAreUsedAsTheyAreAndShownWithReplacementCharacters) {
  // The byte FF occurs in no valid UTF-8 but is allowed in a Linux file name. The command must use
  // the path byte for byte, while the status line, being text, shows U+FFFD (EF BF BD) in its
  // place.
  const std::filesystem::path odd = dir() / "cadre\xff.talvorn";
  run([&] { save_project_file(*app, true); }, odd);
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_EQ(app->doc.project_path, odd);
  EXPECT_EQ(app->status, "Saved: " + (dir() / "cadre\xEF\xBF\xBD.talvorn").string());
  open(odd);
  EXPECT_EQ(app->doc.project_path, odd);
  EXPECT_FALSE(app->windows.error_message);
}

// Run in a child process: a file-size limit smaller than the project makes every write of it
// fail, as a full disk would.
TEST_F(FileCommands, AFailedSaveReportsAndKeepsTheOldFile) {
  open(k_portal);
  const auto file = dir() / "cadre.talvorn";
  run([&] { save_project_file(*app, true); }, file);
  const std::string old = read_text(file);
  // The child's limit is 1024 bytes, so a project of more than 2048 is sure to run into it. A
  // smaller one could be written whole and the test would show nothing.
  ASSERT_GT(old.size(), 2048U);
  app->doc.model.settings.arc_sagitta = 2.5;

  // A child process is used because the file-size limit holds for a whole process: set in the test
  // binary itself, it would also hit the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    save_project_file(*app, false);
    // The events are taken directly instead of through handle_dialog_result, so the failure itself
    // can be inspected: exactly one event, a Failed, whose message starts with the file's path.
    std::vector<PlatformEvent> events = take_platform_events();
    const bool failed = events.size() == 1 && std::holds_alternative<Failed>(events[0]) &&
                        std::get<Failed>(events[0]).message.starts_with(file.string() + " : ");
    // _exit leaves without running destructors or the fixture's tear-down, which belong to the
    // parent and its folder. Expectations failing in the child would not reach the parent's test
    // report, so the outcome travels as the exit code.
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case the exit status read next would mean
  // nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report its failure";
  EXPECT_EQ(read_text(file), old);
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    (void)entry;
    ++entries;
  }
  // The single entry is cadre.talvorn itself; anything more would come from the failed write.
  EXPECT_EQ(entries, 1U) << "a temporary file was left behind";

  // A folder that does not exist fails the same way, shown in the Error window.
  run([&] { save_project_file(*app, true); }, dir() / "absent" / "x.talvorn");
  ASSERT_TRUE(app->windows.error_message);
  EXPECT_TRUE(
      app->windows.error_message->starts_with((dir() / "absent" / "x.talvorn").string() + " : "));
  // A failed save-as must not move the project to the new path: the next plain save still goes to
  // the file that exists.
  EXPECT_EQ(app->doc.project_path, file);
}

// A project naming records it does not hold opens, with every such reference listed at once.
TEST_F(FileCommands, OpeningListsTheDanglingReferences) {
  std::string text = read_text(k_portal);
  Model damaged = *load_project(text);
  Segment& first = damaged.segments.begin()->second;
  // Identifiers that no record of the project is meant to have. Both sit in one segment, so the
  // message has to list two references for it.
  first.a = 9001;
  first.section = 9002;
  const Id first_id = damaged.segments.begin()->first;
  const auto file = dir() / "abime.talvorn";
  // save_project writes the dangling references as they are, which is what makes it possible to
  // build the damaged file this way.
  write_text(file, *save_project(damaged));
  app->windows.error_message.reset();
  open(file);
  EXPECT_EQ(app->doc.project_path, file);
  EXPECT_EQ(app->doc.model.segments.size(), damaged.segments.size());
  ASSERT_TRUE(app->windows.error_message);
  EXPECT_EQ(
      *app->windows.error_message,
      fmt::format("Le projet fait référence à des éléments absents : 2 références (segment {0} "
                  "→ nœud 9001 ; segment {0} → section 9002). Les corriger avant le calcul.",
                  first_id));
  // A sound project says nothing.
  app->windows.error_message.reset();
  open(k_portal);
  EXPECT_FALSE(app->windows.error_message);
}

TEST_F(FileCommands, ModelExportsAreWrittenAndReadBack) {
  open(k_portal);
  const std::size_t segments = app->doc.model.segments.size();

  // Each export is read back and compared with the model, not just checked for existence. For STEP
  // and IGES the test is one imported curve per segment.
  run([&] { export_step(*app); }, dir() / "cadre.stp");
  EXPECT_TRUE(app->status.starts_with(fmt::format("STEP exported ({} segments, ", segments)));
  const std::string step = read_text(dir() / "cadre.stp");
  EXPECT_NE(step.find("cadre.stp"), std::string::npos);
  auto from_step = io::import_file("cadre.stp", bytes_of(step));
  ASSERT_TRUE(from_step);
  EXPECT_EQ(from_step->curves.size(), segments);

  run([&] { export_iges(*app); }, dir() / "cadre.igs");
  EXPECT_EQ(app->status,
            fmt::format("IGES exported ({} segments) : {}", segments, (dir() / "cadre.igs").string()));
  auto from_iges = io::import_file("cadre.igs", bytes_of(read_text(dir() / "cadre.igs")));
  ASSERT_TRUE(from_iges);
  EXPECT_EQ(from_iges->curves.size(), segments);

  run([&] { export_nastran(*app); }, dir() / "cadre.bdf");
  // The Nastran export is what creates the mesh here, since opening a project leaves none. The
  // counts below dereference it, hence the assertion.
  ASSERT_TRUE(app->doc.mesh);
  EXPECT_EQ(app->status, fmt::format("Nastran exported ({} GRID, {} CBAR, {} SUBCASE) : {}",
                                     app->doc.mesh->nodes.size(), app->doc.mesh->elements.size(),
                                     app->doc.model.cases.size(), (dir() / "cadre.bdf").string()));
  const std::string deck = read_text(dir() / "cadre.bdf");
  std::size_t grids = 0;
  // Counts the lines that start with GRID: the newline in the pattern skips the word inside a
  // line, and searching on from one character further moves past the match just found.
  for (std::size_t at = deck.find("\nGRID"); at != std::string::npos;
       at = deck.find("\nGRID", at + 1)) {
    ++grids;
  }
  EXPECT_EQ(grids, app->doc.mesh->nodes.size());
  EXPECT_NE(deck.find("TITLE"), std::string::npos);
  EXPECT_NE(deck.find("cadre"), std::string::npos);
  EXPECT_FALSE(app->windows.error_message);
}

// The status line counts what the deck holds: a disabled segment and a segment without section
// are in the mesh but give no CBAR.
TEST_F(FileCommands, NastranStatusCountsTheDecksOwnEntries) {
  open(k_portal);
  ASSERT_GE(app->doc.model.segments.size(), 2u);
  auto seg = app->doc.model.segments.begin();
  const Id disabled = seg->first;
  seg->second.disabled = true;
  // Steps to the next segment before reading its identifier, so the disabled one and the one
  // without section are two different segments; the size check above makes sure there is a second.
  const Id bare = (++seg)->first;
  seg->second.section.reset();
  // The fields were written directly, which does not move the revision, so the test does it to
  // mark the model as changed.
  app->doc.model.revision += 1;
  for (const bool french : {false, true}) {
    SCOPED_TRACE(french ? "fr" : "en");
    // Flag 0 is French, 1 English. Both languages format the line separately, so the counts are
    // checked in each.
    set_language_flag(french ? 0 : 1);
    run([&] { export_nastran(*app); }, dir() / "cadre.bdf");
    const FeMesh& mesh = *app->doc.mesh;
    const std::string deck = read_text(dir() / "cadre.bdf");
    std::size_t cbars = 0;
    // The comma keeps out longer entry names that merely begin with CBAR.
    for (std::size_t at = deck.find("\nCBAR,"); at != std::string::npos;
         at = deck.find("\nCBAR,", at + 1)) {
      ++cbars;
    }
    // The mesh keeps the elements of both segments while the deck leaves them out. With 40
    // elements, 10 in each of the two, the deck and the status line must both say 20.
    EXPECT_EQ(cbars, mesh.elements.size() - mesh.segment_elements.at(disabled).size() -
                         mesh.segment_elements.at(bare).size());
    EXPECT_EQ(app->status, fmt::format("{} ({} GRID, {} CBAR, {} SUBCASE) : {}",
                                       french ? "Nastran exporté" : "Nastran exported",
                                       mesh.nodes.size(), cbars, app->doc.model.cases.size(),
                                       (dir() / "cadre.bdf").string()));
  }
}

// A case that deactivates a segment solves another structure: it gets a deck of its own, named
// after the chosen file, and the status line names every deck written.
TEST_F(FileCommands, NastranCasesWithOtherActiveSegmentsGetTheirOwnDeck) {
  open(k_portal);
  ASSERT_EQ(app->doc.model.cases.size(), 1u);
  LoadCase second = app->doc.model.cases.begin()->second;
  second.name = "sans montant";
  const Id removed = app->doc.model.segments.begin()->first;
  // The second case is a copy that differs in its name and in this one deactivated segment, so the
  // two cases have different sets of active segments and cannot share a deck.
  second.deactivated = {removed};
  add_load_case(app->doc.model, second);
  app->doc.model.revision += 1;
  run([&] { export_nastran(*app); }, dir() / "absent" / "x.bdf");
  ASSERT_TRUE(app->windows.error_message);
  // Two decks mean numbered file names in place of the chosen one, so the message is matched only
  // as far as the folder.
  EXPECT_TRUE(app->windows.error_message->starts_with((dir() / "absent").string()));

  app->windows.error_message.reset();
  run([&] { export_nastran(*app); }, dir() / "x.bdf");
  EXPECT_FALSE(app->windows.error_message);
  const std::size_t removed_elements = app->doc.mesh->segment_elements.at(removed).size();
  // Every node is written to both decks, hence twice the GRID count. The second deck lacks the
  // removed segment's elements: with 40 elements, 10 of them in that segment, the CBAR total is 40
  // + 30 = 70. The first deck is named by its full path, the second by its file name alone.
  EXPECT_EQ(app->status,
            fmt::format("Nastran exported (2 files, one per set of active segments; {} GRID, {} "
                        "CBAR, 2 SUBCASE) : {}, x_2.bdf",
                        2 * app->doc.mesh->nodes.size(),
                        2 * app->doc.mesh->elements.size() - removed_elements,
                        (dir() / "x_1.bdf").string()));
  // With more than one deck the chosen name is only a stem: x.bdf becomes x_1.bdf and x_2.bdf, and
  // no file of the chosen name is written.
  EXPECT_FALSE(std::filesystem::exists(dir() / "x.bdf"));
  const std::string full = read_text(dir() / "x_1.bdf");
  const std::string partial = read_text(dir() / "x_2.bdf");
  auto count = [](const std::string& deck, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = deck.find(what); at != std::string::npos; at = deck.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(full, "\nSUBCASE "), 1u);
  EXPECT_EQ(count(partial, "\nSUBCASE "), 1u);
  EXPECT_NE(partial.find("LABEL = sans montant"), std::string::npos);
  // The mesh itself still holds all elements; the deactivated segment is left out only when its
  // deck is written.
  EXPECT_EQ(count(full, "\nCBAR,"), app->doc.mesh->elements.size());
  EXPECT_EQ(count(partial, "\nCBAR,"), app->doc.mesh->elements.size() - removed_elements);
}

TEST_F(FileCommands, ResultsExportWritesOneFilePerCaseBesideTheCollection) {
  const Id solved = solved_cantilever();
  // A second solved case whose load case is gone since.
  app->doc.results->cases[solved + 100] = app->doc.results->cases.at(solved);
  run([&] { export_paraview_results(*app); }, dir() / "essai.pvd");
  EXPECT_EQ(app->status, "Results exported (ParaView) (2 cases) : " + (dir() / "essai.pvd").string());
  const std::string collection = read_text(dir() / "essai.pvd");
  // A file name is made of the collection's stem, a two-digit position and the case's name with
  // spaces turned into underscores. The second result has no load case to take a name from, so it
  // becomes cas_2 after its position.
  for (const std::string name : {"essai_01_Poids_propre.vtu", "essai_02_cas_2.vtu"}) {
    SCOPED_TRACE(name);
    // The collection refers to the files by bare name, so the whole set can be moved to another
    // folder together.
    EXPECT_NE(collection.find("file=\"" + name + "\""), std::string::npos);
    const std::string vtu = read_text(dir() / name);
    EXPECT_NE(vtu.find("<VTKFile"), std::string::npos);
    EXPECT_NE(vtu.find("UnstructuredGrid"), std::string::npos);
  }

  // A per-case file that cannot be written stops the export before the collection.
  std::filesystem::create_directories(dir() / "x" / "again_01_Poids_propre.vtu");
  // A folder stands where the first case's file should go, so that write fails even for a user
  // whom file permissions would not stop.
  run([&] { export_paraview_results(*app); }, dir() / "x" / "again.pvd");
  ASSERT_TRUE(app->windows.error_message);
  EXPECT_TRUE(app->windows.error_message->starts_with(
      (dir() / "x" / "again_01_Poids_propre.vtu").string() + " : "));
  // The collection comes last and the first failure ends the export, so neither it nor the second
  // case's file may exist.
  EXPECT_FALSE(std::filesystem::exists(dir() / "x" / "again.pvd"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "x" / "again_02_cas_2.vtu"));

  // The report's second half hands the path to the capture.
  run([&] { export_html_report(*app); }, dir() / "rapport.html");
  // The status shows only that the capture has begun; no report file is expected at this point.
  EXPECT_EQ(app->status, "Report: capturing the 3D views…");
}

// The model edited while the save dialog was open: its results belong to another model, and the
// second half refuses them as the report does.
TEST_F(FileCommands, ResultsExportRefusesResultsOfAnEarlierModel) {
  const Id solved = solved_cantilever();
  // run() is not used here because the edit has to fall between the two halves: the command opens
  // the dialog with current results, and the answer is handled after the model has changed.
  platform->answer_next_dialog((dir() / "essai.pvd").native());
  export_paraview_results(*app);
  app->doc.model.cases.at(solved).name = "Renommé pendant le dialogue";
  ++app->doc.model.revision;
  for (int frame = 0; frame < 3; ++frame) handle_dialog_result(*app);
  EXPECT_EQ(app->windows.error_message, "Results no longer match the model — re-solve.");
  // The refusal comes before any writing, so neither the collection nor a per-case file was
  // started.
  EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

TEST_F(FileCommands, EventsOfAnotherKindAreIgnored) {
  const Model before = app->doc.model;
  const std::string status = app->status;
  // Event types and file kinds paired wrongly: a chosen save path for opening, saving a project or
  // importing, and an opened file for an export. The handler must look at both and leave such
  // pairs alone.
  push_platform_event(SavePathChosen{FileKind::OpenProject, (dir() / "a").string()});
  push_platform_event(SavePathChosen{FileKind::SaveProject, (dir() / "b").string()});
  push_platform_event(SavePathChosen{FileKind::ImportCad, (dir() / "c").string()});
  push_platform_event(FileOpened{FileKind::ExportStep, (dir() / "d").string(), {}});
  handle_dialog_result(*app);
  EXPECT_EQ(app->doc.model, before);
  EXPECT_EQ(app->status, status);
  EXPECT_FALSE(app->windows.error_message);
  EXPECT_FALSE(std::filesystem::exists(dir() / "b"));
}

/// Two collinear segments that share 500 mm, and a third one apart.
Model overlapping_model() {
  // Along x, the first segment runs from 0 to 1000 and the second from 500 to 1500, so they share
  // 500 to 1000. The third stands apart at y = 2000 and runs along z.
  Model m;
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {1000, 0, 0});
  const Id c = add_node(m, {500, 0, 0});
  const Id d = add_node(m, {1500, 0, 0});
  const Id e = add_node(m, {0, 2000, 0});
  const Id f = add_node(m, {0, 2000, 800});
  add_segment(m, a, b);
  add_segment(m, c, d);
  add_segment(m, e, f);
  return m;
}

TEST_F(FileCommands, CadImportFillsTheModelAndReportsOverlaps) {
  const Model source = overlapping_model();
  struct Case {
    std::string name;
    std::string text;
  };
  // The input comes from the program's own writers, with a fixed time stamp so that the text is
  // the same on each run. The upper-case extension checks that the format is recognized whatever
  // the letter case.
  const std::vector<Case> cases = {
      {"frame.stp", io::write_step_wireframe(source, "frame.stp", "2026-12-16T00:00:00")},
      {"frame.IGS", io::write_iges(source, "frame.igs", "20261216.000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each format from an empty model, so that the undo count and the node count below
    // belong to this import alone.
    new_project(*app);
    // A distance far smaller than the imported model, so that any framing has to increase it.
    app->viewport.camera.distance = 1.0;
    write_text(dir() / c.name, c.text);
    run([&] { choose_cad_file(*app); }, dir() / c.name);
    EXPECT_EQ(platform->dialog_calls.back().filters,
              (std::vector<DialogFilter>{
                  dialog_filter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})}));
    EXPECT_FALSE(app->windows.error_message);
    // A lower bound, since the status line counts curves and segments separately and three curves
    // may give more than three segments.
    EXPECT_GE(app->doc.model.segments.size(), 3U);
    // The whole import is one undo step, however many nodes and segments it adds.
    EXPECT_EQ(app->doc.undo_stack.size(), 1U);
    EXPECT_TRUE(app->status.starts_with("Import : 3 curves → "));
    EXPECT_NE(app->status.find(fmt::format("{} nodes", app->doc.model.nodes.size())),
              std::string::npos);
    EXPECT_GT(app->viewport.camera.distance, 1.0) << "the camera frames the imported model";
    ASSERT_TRUE(app->doc.import_report);
    EXPECT_EQ(app->doc.import_report->overlaps, app->doc.overlap_pairs);
    ASSERT_FALSE(app->doc.overlap_pairs.empty());
    for (const auto& [a, b] : app->doc.overlap_pairs) {
      // Imported segments keep the name of the file they came from, without its folder.
      EXPECT_EQ(app->doc.model.segments.at(a).source, std::optional<std::string>(c.name));
      EXPECT_TRUE(app->doc.model.segments.contains(b));
    }
  }

  // Arbitration: keeping the first deletes the second and its unused end nodes, in one undo step.
  const auto [a, b] = app->doc.overlap_pairs.front();
  const std::size_t pairs = app->doc.overlap_pairs.size();
  const std::size_t undo_steps = app->doc.undo_stack.size();
  // The pair was copied out of the list beforehand, so a and b stay usable after the call removes
  // it.
  apply_overlap_outcome(*app, a, b, OverlapChoice::DeleteSecond, false);
  EXPECT_TRUE(app->doc.model.segments.contains(a));
  EXPECT_FALSE(app->doc.model.segments.contains(b));
  EXPECT_EQ(app->doc.undo_stack.size(), undo_steps + 1);
  EXPECT_EQ(app->doc.overlap_pairs.size(), pairs - 1);
  EXPECT_EQ(app->status, fmt::format("Segment {} deleted (overlap resolved).", b));
  // Undo brings the deleted segment back in the model. The list of pairs is set by hand
  // afterwards, so the next checks do not depend on what undo does to it.
  undo(app->edit());
  EXPECT_TRUE(app->doc.model.segments.contains(b));
  app->doc.overlap_pairs = {{a, b}, {b, a}};
  // The same two segments are listed in both orders to show that only the exact pair {a, b} is
  // dropped.
  apply_overlap_outcome(*app, a, b, OverlapChoice::KeepBoth, false);
  EXPECT_EQ(app->doc.overlap_pairs, (std::vector<std::pair<Id, Id>>{{b, a}}));
  // No choice together with true takes the pair off the list without touching either segment.
  apply_overlap_outcome(*app, b, a, std::nullopt, true);
  EXPECT_TRUE(app->doc.overlap_pairs.empty());
  EXPECT_TRUE(app->doc.model.segments.contains(a) && app->doc.model.segments.contains(b));
}

TEST_F(FileCommands, CadImportErrorsOnlyShowTheError) {
  // The content starts like a STEP file, yet the refusal goes by the extension. The file named by
  // the single byte FF has no extension at all, so its message is matched only up to the colon.
  write_text(dir() / "notes.txt", "ISO-10303-21;");
  write_text(dir() / "bad.stp", "not a step file");
  write_text(dir() / "\xff", "ISO-10303-21;");
  ASSERT_EQ(::mkfifo((dir() / "tube.stp").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"notes.txt", "Format non reconnu : txt"},
      {"bad.stp", "Fichier invalide : "},
      {"\xff", "Format non reconnu : "},
      {"missing.stp", "No such file or directory"},
      {"tube.stp", (dir() / "tube.stp").string() +
                       " : not a regular file but a named pipe; it is not read"},
      {"/dev/urandom", "/dev/urandom : not a regular file but a device; it is not read"},
  };
  // A pair is put in beforehand to show that a failed import keeps the overlaps still waiting for
  // a decision.
  app->doc.overlap_pairs = {{1, 2}};
  const Model before = app->doc.model;
  const std::string status = app->status;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->windows.error_message.reset();
    // As the absolute name replaces dir(), the /dev/urandom row reads the device itself.
    run([&] { choose_cad_file(*app); }, dir() / c.name);
    ASSERT_TRUE(app->windows.error_message);
    EXPECT_TRUE(app->windows.error_message->starts_with(c.error_start))
        << *app->windows.error_message;
    EXPECT_EQ(app->doc.model, before);
    EXPECT_EQ(app->status, status);
    EXPECT_TRUE(app->doc.undo_stack.empty());
    EXPECT_EQ(app->doc.overlap_pairs.size(), 1U);
  }
}

TEST_F(FileCommands, ShortcutsAndWindowsInTheFrameLoop) {
  // One whole frame as the program runs it, with update() between NewFrame and Render, so that
  // shortcuts and windows go through the real path and not through direct calls to the commands.
  const auto frame = [&] {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
  };
  // The chord draws its own frames through the lambda, which is why the dialog's answer has to be
  // queued before the key is pressed.
  const auto press = [&](int key) { testing::ctrl_chord(key, frame); };
  // Ctrl+O: the open dialog, then the project in the next frame.
  platform->answer_next_dialog(k_portal.native());
  press('O');
  EXPECT_EQ(app->doc.project_path, k_portal);
  ASSERT_EQ(platform->dialog_calls.size(), 1U);
  EXPECT_FALSE(platform->dialog_calls[0].save);

  // Ctrl+S of a project with a file writes it without a dialog and says so in a later frame.
  const auto file = dir() / "cadre.talvorn";
  // Points the open project at the test's folder before Ctrl+S, which would otherwise write over
  // the shared data file.
  app->doc.project_path = file;
  press('S');
  frame();
  // Still the one dialog from Ctrl+O: saving asked nothing.
  EXPECT_EQ(platform->dialog_calls.size(), 1U);
  EXPECT_EQ(read_text(file), *talvorn::save_project(app->doc.model));
  EXPECT_EQ(app->status, "Saved: " + file.string());

  // An import through the menu's command opens the report and the overlap window.
  write_text(dir() / "frame.stp",
             io::write_step_wireframe(overlapping_model(), "frame.stp", "2026-12-16T00:00:00"));
  platform->answer_next_dialog((dir() / "frame.stp").native());
  choose_cad_file(*app);
  // The imported file has to be taken from its event before the windows can be drawn, and a window
  // can be found by name only after it has been drawn, hence two frames.
  frame();
  frame();
  // Dear ImGui builds a window's identity from the part starting at ###, so the lookup does not
  // depend on the translated title before it.
  EXPECT_NE(ImGui::FindWindowByName("Import report###talvorn_import"), nullptr);
  EXPECT_NE(ImGui::FindWindowByName("Overlapping segments###talvorn_overlap"), nullptr);
  ASSERT_FALSE(app->doc.overlap_pairs.empty());
}

TEST(DialogStartFolder, TheProjectsFolderThenTheLastFilesThenHome) {
  using Path = std::optional<std::filesystem::path>;
  using Text = std::optional<std::string>;
  struct Case {
    const char* what;
    Path project;
    Path last;
    Text home;
    Text expected;
  };
  // A bare file name has no folder part, so its row expects the folder the test binary runs in.
  const std::string here = std::filesystem::current_path().string();
  // Each row gives the project path, the last file used and the home folder, tried in that order.
  // A candidate that yields no folder passes the turn on: "/etudes/" ends in a slash and names no
  // file, so the row falls to /imports. When nothing is left the result is nullopt and the system
  // chooses.
  const std::vector<Case> cases = {
      {"the project's folder first", "/etudes/cadre.talvorn", "/imports/poutre.stp", "/home/u",
       "/etudes"},
      {"the last file's folder without a project file", std::nullopt, "/imports/poutre.stp",
       "/home/u", "/imports"},
      {"home without either", std::nullopt, std::nullopt, "/home/u", "/home/u"},
      {"nothing known: the system chooses", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"an empty home is no folder", std::nullopt, std::nullopt, "", std::nullopt},
      {"a bare file name lies in the current folder", "cadre.talvorn", std::nullopt, "/home/u",
       here},
      {"a path naming no file is passed over", "/etudes/", "/imports/poutre.stp", std::nullopt,
       "/imports"},
      {"a name that is not text keeps its folder", "/etudes/\xff.talvorn", std::nullopt,
       std::nullopt, "/etudes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dialog_start_folder(c.project, c.last, c.home), c.expected);
  }
}

TEST_F(FileCommands, DialogsStartWhereTheLastFileWasUsedThenInTheProjectsFolder) {
  // Set directly in the application's environment, so the result does not depend on the home
  // folder of whoever runs the test.
  app->environment.user_folders.home = "/home/quelquun";
  choose_cad_file(*app);
  EXPECT_EQ(platform->dialog_calls.back().start_dir, std::optional<std::string>("/home/quelquun"));
  EXPECT_FALSE(platform->dialog_calls.back().save);

  // An imported file, then a written export, each move the dialogs to their folder.
  testing::TempDir imports;
  write_text(imports.path() / "cadre.stp",
             io::write_step_wireframe(overlapping_model(), "cadre.stp", "2026-12-16T00:00:00"));
  run([&] { choose_cad_file(*app); }, imports.path() / "cadre.stp");
  // No answer is queued, so the dialog is cancelled; it is opened only to record its start folder,
  // and being cancelled it does not move that folder.
  open_project(*app);
  EXPECT_EQ(platform->dialog_calls.back().start_dir,
            std::optional<std::string>(imports.path().string()));
  run([&] { export_iges(*app); }, dir() / "modele.igs");
  // It is the written file that moves the start folder, so the test first makes sure that the
  // export went through.
  ASSERT_TRUE(std::filesystem::exists(dir() / "modele.igs"));
  export_step(*app);
  EXPECT_EQ(platform->dialog_calls.back().start_dir, std::optional<std::string>(dir().string()));

  // A project saved in a folder keeps the dialogs there, whatever is used elsewhere afterwards.
  testing::TempDir projects;
  run([&] { save_project_file(*app, true); }, projects.path() / "cadre.talvorn");
  ASSERT_EQ(app->doc.project_path, projects.path() / "cadre.talvorn");
  // This makes dir() the folder last used, yet the four dialogs below must start in the project's
  // folder, which comes first.
  run([&] { export_iges(*app); }, dir() / "encore.igs");
  for (const auto& command : std::vector<std::function<void()>>{
           [&] { open_project(*app); }, [&] { choose_cad_file(*app); },
           [&] { export_nastran(*app); }, [&] { save_project_file(*app, true); }}) {
    command();
    EXPECT_EQ(platform->dialog_calls.back().start_dir,
              std::optional<std::string>(projects.path().string()));
  }
  // The four cancelled dialogs must leave no event behind.
  EXPECT_TRUE(take_platform_events().empty());
}

TEST(ImportStatusLine, CountsOnlyWhatHappenedAndTheFirstThreeWarnings) {
  testing::ScopedFlags flags;
  set_language_flag(0);
  // Curves, segments, nodes and merges are stated even at zero, whereas the parts for isolated
  // points, crossing links, curves set aside and warnings appear only when there is something to
  // tell.
  io::ImportedWireframe w;
  EXPECT_EQ(import_status_line(w, 0, 4, 0, 0, 0, {}),
            "Import : 0 courbes → 0 segments, 4 nœuds (0 fusions).");
  w.curves.resize(2);
  w.skipped_surface_curves = 6;
  // The line adds up the kinds: 2 of A and 3 of B give 5 unsupported curves.
  w.unsupported = {{"A", 2}, {"B", 3}};
  // Five warnings for a line that shows three: w4 and w5 must not appear.
  const std::vector<std::string> warnings = {"w1", "w2", "w3", "w4", "w5"};
  set_language_flag(1);
  // The numbers all differ from their neighbours, so swapped arguments would show: 5 segments, 6
  // nodes, 1 merge, 2 isolated points, 3 crossing links.
  EXPECT_EQ(import_status_line(w, 5, 6, 1, 2, 3, warnings),
            "Import : 2 curves → 5 segments, 6 nodes (1 merges). 2 isolated points. 3 crossing "
            "links created. 6 curves of faces, surfaces or solids set aside (wireframe only). 5 "
            "unsupported wireframe curves. ⚠ w1 ⚠ w2 ⚠ w3");
}

}  // namespace
}  // namespace talvorn::app
