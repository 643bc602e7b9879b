/*
 * Checks what startup automation does to an open project. The tests fill an AutomationVariables,
 * call apply_startup_automation on the app, then read the result from the app's selection,
 * windows, view, jobs and status or from files in a temporary folder. The rows of a table share
 * one app, so loops set the fields they check to values the row should change or keep before each
 * call. Automation can leave a job running, so the loops that may start one run the jobs first,
 * and TearDown does so at the end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include <sys/stat.h>

#include "commands/file_commands.hpp"
#include "platform/file_io.hpp"
#include "startup/automation.hpp"
#include "talvorn/core/project.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::AppFixture;

/// A new project with nodes 3 to 7 on a line, segments 8 to 11 between them and the load
/// cases 12 (checked) and 13 (not checked).
class StartupAutomation : public AppFixture {
 protected:
  // Nodes, segments and load cases draw their ids from one running sequence. After create() the
  // next free id is 3, so five nodes take 3 to 7, four segments 8 to 11 and the two cases 12 and
  // 13. The tests use these numbers as literals, so adding anything here shifts the ids they
  // expect.
  void SetUp() override {
    AppFixture::SetUp();
    create();
    for (int i = 0; i < 5; ++i) add_node(app->doc.model, {100.0 * i, 0, 0});
    // Segment 8 joins nodes 3 and 4, and so on up to segment 11 between 6 and 7.
    for (Id n = 3; n < 7; ++n) add_segment(app->doc.model, n, n + 1);
    LoadCase checked;
    checked.name = "A";
    add_load_case(app->doc.model, checked);
    LoadCase unchecked;
    unchecked.name = "B";
    unchecked.enabled = false;
    add_load_case(app->doc.model, unchecked);
    // The last id of each kind is enough to prove the numbering. A failure here stops the test
    // before its body runs with wrong ids.
    ASSERT_TRUE(app->doc.model.nodes.contains(7));
    ASSERT_TRUE(app->doc.model.segments.contains(11));
    ASSERT_TRUE(app->doc.model.cases.contains(13));
  }
  // A test may end with a solve still pending, so the jobs run while the fixture is still whole,
  // before the base class takes it down.
  void TearDown() override {
    run_jobs();
    AppFixture::TearDown();
  }
};

// A value that names an existing node selects that node, with a plus sign or blanks around it
// allowed. Other text falls back to the first node, 3: a negative number, a word, an empty string,
// the unknown id 999, and 8, which is a segment and not a node.
TEST_F(StartupAutomation, NodeSelection) {
  const struct {
    const char* value;
    std::set<Id> selected;
  } cases[] = {
      {"+7", {7}}, {" 5 ", {5}}, {"-7", {3}}, {"abc", {3}}, {"999", {3}}, {"", {3}}, {"8", {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // No row expects node 6, so a call that left the selection alone would fail in every row.
    app->viewport.view.selected_nodes = {6};
    AutomationVariables vars;
    vars.select_node = c.value;
    apply_startup_automation(*app, vars);
    EXPECT_EQ(app->viewport.view.selected_nodes, c.selected);
  }
  // Not text: as if absent.
  app->viewport.view.selected_nodes = {6};
  AutomationVariables vars;
  // The byte 0xFF occurs in no valid UTF-8 text. Unlike "abc", which falls back to node 3, it
  // leaves the selection at 6.
  vars.select_node = "\xff";
  apply_startup_automation(*app, vars);
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{6});
}

// With no first node to fall back on, the selection stays as it was, even though 42 names nothing
// in the model.
TEST_F(StartupAutomation, NodeSelectionOnAModelWithoutNodes) {
  app->doc.model.nodes.clear();
  app->viewport.view.selected_nodes = {42};
  AutomationVariables vars;
  vars.select_node = "3";
  apply_startup_automation(*app, vars);
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{42});
}

// The two lists follow different rules. Selecting adds to what is already selected and takes only
// existing segments, so 8 and 9 join 10 while the empty entry, 99 and "foo" are dropped. Hiding
// does not look the id up, so 123456 is recorded, but -1 is not.
TEST_F(StartupAutomation, SegmentSelectionAddsAndHidingRecordsAnyId) {
  app->viewport.view.selected_segments = {10};
  AutomationVariables vars;
  vars.select_segments = "8,,99,foo, +9";
  vars.hide = "123456, 8,-1";
  apply_startup_automation(*app, vars);
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{8, 9, 10}));
  EXPECT_EQ(app->viewport.view.hidden_segments, (std::set<Id>{8, 123456}));
}

// The value is a plane in either letter case, optionally followed by a colon and a list of
// segments. Without a list, or with an empty one, all segments are selected. With "xz:9, 11 ,x"
// the selection becomes 9 and 11, replacing the earlier 10. The unknown plane "zx" changes
// nothing, so 10 stays.
TEST_F(StartupAutomation, MirrorSelectsItsSegmentsOrNothing) {
  const struct {
    const char* value;
    std::set<Id> selected;
  } cases[] = {
      {"XY", {8, 9, 10, 11}},
      {"xy:", {8, 9, 10, 11}},
      {"xz:9, 11 ,x", {9, 11}},
      {"zx", {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    app->viewport.view.selected_segments = {10};
    AutomationVariables vars;
    vars.mirror = c.value;
    apply_startup_automation(*app, vars);
    EXPECT_EQ(app->viewport.view.selected_segments, c.selected);
  }
}

TEST_F(StartupAutomation, FlagsSetByPresence) {
  AutomationVariables vars;
  vars.sensors = true;
  vars.edit_scale = true;
  vars.licenses = true;
  vars.prefs = true;
  vars.wireframe = true;
  apply_startup_automation(*app, vars);
  EXPECT_TRUE(app->windows.sensor_readings_open);
  EXPECT_TRUE(app->viewport.view.scale_editor_open);
  EXPECT_TRUE(app->windows.licenses_open);
  EXPECT_TRUE(app->windows.prefs_open);
  EXPECT_TRUE(app->viewport.view.wireframe);
  // Neither modal nor study was set, so the modal window stays closed and the tab stays at 0.
  EXPECT_FALSE(app->windows.modal_open);
  EXPECT_EQ(app->viewport.view.main_tab, 0);
}

// The words are matched exactly, in lower case. Only "free" leaves the analysis without a load
// case; the other values take 12, the checked case. Only "sparse" turns on the sparse solver flag.
TEST_F(StartupAutomation, ModalValues) {
  const struct {
    const char* value;
    std::optional<Id> modal_case;
    bool sparse;
  } cases[] = {
      {"free", std::nullopt, false}, {"Free", 12, false},  {"", 12, false},
      {"SPARSE", 12, false},         {"sparse", 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    run_jobs();
    app->windows.modal_open = false;
    app->jobs.sparse_modal = false;
    // Case 13 is a result no row expects, so both the choice of 12 and the clearing by "free" show
    // as a change.
    app->doc.modal_case = 13;
    AutomationVariables vars;
    vars.modal = c.value;
    apply_startup_automation(*app, vars);
    EXPECT_TRUE(app->windows.modal_open);
    EXPECT_EQ(app->doc.modal_case, c.modal_case);
    EXPECT_EQ(app->jobs.sparse_modal, c.sparse);
  }
}

// Only the exact word "energy" colours by strain energy; another spelling or an empty value gives
// von Mises. The mode is already set when the call returns, without waiting for the solve.
TEST_F(StartupAutomation, AutosolveColouring) {
  const struct {
    const char* value;
    ColorMode mode;
  } cases[] = {{"energy", ColorMode::StrainEnergy},
               {"Energy", ColorMode::VonMises},
               {"", ColorMode::VonMises}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    run_jobs();
    app->viewport.view.color_mode = ColorMode::BySection;
    // Differs from the current mode, so the test would notice if automation stored BySection here
    // while switching the colours.
    app->viewport.view.saved_color_mode = ColorMode::ByMaterial;
    AutomationVariables vars;
    vars.autosolve = c.value;
    apply_startup_automation(*app, vars);
    EXPECT_EQ(app->viewport.view.color_mode, c.mode);
    EXPECT_EQ(app->viewport.view.saved_color_mode, ColorMode::ByMaterial);
  }
}

TEST_F(StartupAutomation, AutosolveWithoutCheckedCase) {
  for (auto& [id, c] : app->doc.model.cases) c.enabled = false;
  // The status text expected below is the English one.
  set_language_flag(1);
  AutomationVariables vars;
  vars.autosolve = "1";
  apply_startup_automation(*app, vars);
  EXPECT_EQ(app->status, "No cases checked — nothing to solve.");
  EXPECT_FALSE(job_running(app->jobs));
}

TEST_F(StartupAutomation, StudyGoesToTheStudyTab) {
  AutomationVariables vars;
  vars.study = true;
  apply_startup_automation(*app, vars);
  EXPECT_EQ(app->viewport.view.main_tab, 3);
}

TEST_F(StartupAutomation, UnreadableImportShowsTheSystemsText) {
  // An existing report stands in for earlier state: a failed import must leave it in place.
  app->doc.import_report = ImportReport{};
  AutomationVariables vars;
  vars.import_path = (local.path() / "absent.stp").string();
  apply_startup_automation(*app, vars);
  ASSERT_TRUE(app->windows.error_message);
  EXPECT_EQ(*app->windows.error_message, "Aucun fichier ou dossier de ce nom");
  EXPECT_TRUE(app->doc.import_report) << "nothing else happens";
}

// A pipe with no writer would hold the start-up for ever, a device would be read without end:
// both are refused at once, the path named, and nothing is imported.
TEST_F(StartupAutomation, AnImportThatIsNoRegularFileIsRefusedAtOnce) {
  set_language_flag(1);
  const std::string pipe = (local.path() / "tube.stp").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {pipe, pipe + " : not a regular file but a named pipe; it is not read"},
      {"/dev/zero", "/dev/zero : not a regular file but a device; it is not read"},
  };
  // A copy to compare with after each refusal. The empty undo stack shows as well that no import
  // step was recorded.
  const Model before = app->doc.model;
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    AutomationVariables vars;
    vars.import_path = path;
    apply_startup_automation(*app, vars);
    EXPECT_EQ(app->windows.error_message, error);
    EXPECT_EQ(app->doc.model, before);
    EXPECT_TRUE(app->doc.undo_stack.empty());
  }
}

// Cases that leave different segments active get one deck each, named as the export would.
// A project on the command line that cannot be read, whether no JSON or no file at all: the
// Error window says why and none of the variables acts on the new project the program fell back
// to: no export of its empty model, no solve, no window, no selection. A readable one is opened
// and acted on.
TEST_F(StartupAutomation, NothingActsOnTheNewProjectOfAnUnreadableOne) {
  // Copied now because create() below replaces the project; the copy is later saved as the
  // readable file.
  const Model fixture = app->doc.model;
  const std::filesystem::path not_json = local.path() / "abime.talvorn";
  testing::write_text(not_json, "ceci n'est pas du JSON");
  const std::filesystem::path missing = local.path() / "absent.talvorn";
  const std::filesystem::path out = local.path() / "out";
  AutomationVariables vars;
  vars.export_folder = out.string();
  // An empty string counts as given, not as absent: here it still asks for a solve, and for
  // select_node it means the first node.
  vars.autosolve = "";
  vars.study = true;
  vars.prefs = true;
  vars.select_node = "";
  vars.modal = "free";
  vars.screenshot = (local.path() / "shot.ppm").string();
  for (const std::filesystem::path& project : {not_json, missing}) {
    SCOPED_TRACE(project.filename().string());
    create({"talvorn", project.string()});
    ASSERT_EQ(app->unreadable_project, project.string());
    ASSERT_TRUE(app->windows.error_message);
    // Taken after the failed opening, so the comparison below covers only what automation itself
    // does to the status.
    const std::string status = app->status;
    apply_startup_automation(*app, vars);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(job_running(app->jobs));
    EXPECT_FALSE(app->windows.prefs_open || app->windows.modal_open);
    EXPECT_TRUE(app->viewport.view.selected_nodes.empty());
    EXPECT_EQ(app->status, status);
  }

  // The same variables on a project that reads: exported and solved.
  const auto text = save_project(fixture);
  ASSERT_TRUE(text);
  testing::write_text(local.path() / "sain.talvorn", *text);
  create({"talvorn", (local.path() / "sain.talvorn").string()});
  EXPECT_FALSE(app->unreadable_project);
  apply_startup_automation(*app, vars);
  // Both cases keep the same segments active, so there is a single deck and its name carries no
  // number.
  EXPECT_TRUE(std::filesystem::exists(out / "modele.stp"));
  EXPECT_TRUE(std::filesystem::exists(out / "modele.bdf"));
  EXPECT_TRUE(job_running(app->jobs));
  EXPECT_TRUE(app->windows.prefs_open);
}

TEST_F(StartupAutomation, ExportWritesOneDeckPerSetOfActiveSegments) {
  // Case 12 keeps all segments and case 13 loses 11, which makes two sets and so modele_1 and
  // modele_2 in place of modele.bdf. Case 13 gets its deck although it is unchecked.
  app->doc.model.cases.at(13).deactivated = {11};
  // The line above edits the case directly, so the revision is raised by hand. A mesh carries the
  // revision it was built from, and this keeps an earlier one from matching the edited model.
  app->doc.model.revision += 1;
  const auto dir = local.path() / "decks";
  AutomationVariables vars;
  vars.export_folder = dir.string();
  apply_startup_automation(*app, vars);
  EXPECT_FALSE(std::filesystem::exists(dir / "modele.bdf"));
  const std::string first = testing::read_text(dir / "modele_1.bdf");
  const std::string second = testing::read_text(dir / "modele_2.bdf");
  EXPECT_NE(first.find("SUBCASE"), std::string::npos);
  EXPECT_NE(second.find("SUBCASE"), std::string::npos);
  EXPECT_NE(second.find("(éléments absents) : 11"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "modele_3.bdf"));
}

TEST_F(StartupAutomation, ExportWritesBothFilesAndShowsAFailedFolder) {
  const std::string status = app->status;
  // Neither "a" nor "b" exists yet, so the export has to create the whole chain of folders.
  const auto dir = local.path() / "a" / "b";
  AutomationVariables vars;
  vars.export_folder = dir.string();
  apply_startup_automation(*app, vars);
  EXPECT_TRUE(testing::read_text(dir / "modele.stp").starts_with("ISO-10303-21;"));
  EXPECT_NE(testing::read_text(dir / "modele.bdf").find("GRID"), std::string::npos);
  // The export leaves its mesh in the document, marked with the model's current revision.
  ASSERT_TRUE(app->doc.mesh);
  EXPECT_EQ(app->doc.mesh->revision, app->doc.model.revision);
  EXPECT_EQ(app->status, status);

  EXPECT_FALSE(app->windows.error_message);
  EXPECT_FALSE(app->scripted_output_failed);

  // A folder that cannot be made: nothing is written, and the Error window says so.
  testing::write_text(local.path() / "plain", "x");
  // "plain" is a file, so no folder can be created beneath it.
  vars.export_folder = (local.path() / "plain" / "c").string();
  apply_startup_automation(*app, vars);
  EXPECT_FALSE(std::filesystem::exists(local.path() / "plain" / "c"));
  EXPECT_EQ(app->status, status);
  ASSERT_TRUE(app->windows.error_message);
  EXPECT_TRUE(app->windows.error_message->starts_with(
      (local.path() / "plain" / "c" / "modele.bdf").string() + " : "))
      << *app->windows.error_message;
  EXPECT_TRUE(app->scripted_output_failed);
}

// A full disk or a file-size limit: the old files stay, and the Error window shows what the
// menu's export of the same file shows.
TEST_F(StartupAutomation, AFailedExportKeepsTheOldFilesAndShowsTheMenusError) {
  const struct {
    const char* what;
    int error;
  } cases[] = {{"full disk", ENOSPC}, {"file-size limit", EFBIG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::TempDir out;
    testing::write_text(out.path() / "modele.stp", "ancien stp");
    testing::write_text(out.path() / "modele.bdf", "ancien bdf");
    app->windows.error_message.reset();
    app->scripted_output_failed = false;
    AutomationVariables vars;
    vars.export_folder = out.path().string();
    // The injected fault makes the write step fail with the given error number. It is cleared
    // right after the call so that it cannot reach later writes.
    inject_write_fault(WriteFault{WriteStep::Write, c.error});
    apply_startup_automation(*app, vars);
    inject_write_fault(std::nullopt);
    EXPECT_EQ(testing::read_text(out.path() / "modele.stp"), "ancien stp");
    EXPECT_EQ(testing::read_text(out.path() / "modele.bdf"), "ancien bdf");
    EXPECT_TRUE(app->scripted_output_failed);
    ASSERT_TRUE(app->windows.error_message);
    // Copied because the message is reset before the menu's export produces its own.
    const std::string automated = *app->windows.error_message;

    // The menu's Nastran export into the same file, under the same fault.
    app->windows.error_message.reset();
    // The answer is queued before export_nastran asks for a file name. The writing happens when
    // the dialog result is handled, so the fault is set only around that call.
    platform->answer_next_dialog((out.path() / "modele.bdf").string());
    export_nastran(*app);
    inject_write_fault(WriteFault{WriteStep::Write, c.error});
    handle_dialog_result(*app);
    inject_write_fault(std::nullopt);
    handle_dialog_result(*app);
    ASSERT_TRUE(app->windows.error_message);
    EXPECT_EQ(automated, *app->windows.error_message);
    EXPECT_EQ(testing::read_text(out.path() / "modele.bdf"), "ancien bdf");
  }
}

}  // namespace
}  // namespace talvorn::app
