/*
 * Opens the bar's menus by their visible title and checks the entries recorded while they were
 * drawn, or clicks one and checks what came of it. One table holds the expected labels, shortcuts
 * and enabled states in both languages; a second pairs entries with the command recorded in ran or
 * with a change in AppState. Tests that set whole_update follow a click or key further, into
 * dialogs, the quit request and the Natural modes window. Each test sets the language flag before
 * it looks for an entry, because entries are found by label. State set in a test lasts until its
 * end, so later steps often build on earlier ones.
 */
#include <gtest/gtest.h>

#include <numbers>

#include <imgui_internal.h>

#include "bar_driver.hpp"
#include "panels/left_items.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "commands/undo.hpp"

namespace talvorn::app {
namespace {

using testing::BarFixture;

/// One entry as a menu shows it: the label in both languages, its shortcut and whether it is
/// enabled in a new project (no results, nothing selected or hidden, empty histories).
struct Entry {
  std::string_view fr;
  std::string_view en;
  // Compared for each entry, so one left empty here must also be shown without a shortcut.
  std::string_view shortcut = {};
  bool enabled = true;
};
// A separator is recorded like an entry, with a dash as its label, enabled and without a shortcut,
// so it takes up an index in the comparison.
constexpr Entry k_sep{"—", "—"};

// The order of entries matters: they are compared with the drawn menu by index.
struct MenuTable {
  std::string_view fr;
  std::string_view en;
  std::vector<Entry> entries;
};

// Built once, on the first call. The views point into string literals, which live as long as the
// program, so returning a reference is enough.
const std::vector<MenuTable>& menus() {
  static const std::vector<MenuTable> table{
      {"Fichier",
       "File",
       {{"Nouveau", "New"},
        {"Ouvrir…", "Open…", "Ctrl+O"},
        {"Enregistrer", "Save", "Ctrl+S"},
        {"Enregistrer sous…", "Save as…"},
        k_sep,
        {"Importer CAO (STEP/IGES)…", "Import CAD (STEP/IGES)…"},
        {"Exporter STEP…", "Export STEP…"},
        {"Exporter Nastran (.bdf)…", "Export Nastran (.bdf)…"},
        {"Exporter les résultats (ParaView)…", "Export results (ParaView)…"},
        k_sep,
        {"Exporter une animation (GIF)…", "Export an animation (GIF)…"},
        {"Exporter une animation (AVI)…", "Export an animation (AVI)…"},
        {"Exporter IGES…", "Export IGES…"},
        k_sep,
        {"Rapport HTML…", "HTML report…", {}, false},
        k_sep,
        {"À propos…", "About…"},
        {"Préférences…", "Preferences…"},
        k_sep,
        {"Quitter", "Quit"}}},
      {"Édition",
       "Edit",
       {{"Annuler", "Undo", "Ctrl+Z", false},
        {"Rétablir", "Redo", "Ctrl+Y", false},
        k_sep,
        {"Tout sélectionner", "Select all"},
        {"Désélectionner", "Deselect"},
        {"Supprimer la sélection", "Delete selection", {}, false},
        k_sep,
        {"Cacher la sélection", "Hide selection", "H", false},
        {"Montrer tout (0)", "Show all (0)", {}, false},
        k_sep,
        {"➕ Ajouter un segment", "➕ Add a segment"},
        {"Lier les segments proches", "Link nearby segments"}}},
      {"Vue",
       "View",
       {{"Isométrique", "Isometric"},
        {"Face (−Y)", "Front (−Y)"},
        {"Droite (+X)", "Right (+X)"},
        {"Dessus (+Z)", "Top (+Z)"},
        {"Zoom ajusté", "Zoom to fit"},
        k_sep,
        {"Voir les résultats ➜", "View results ➜", {}, false},
        k_sep,
        {"Affichage filaire", "Wireframe display"},
        {"Axes locaux des poutres", "Beam local axes"},
        {"Numéros des nœuds", "Node numbers"}}},
      {"Calcul",
       "Solve",
       {{"Calculer les cas cochés", "Solve the checked cases"},
        {"Modes propres…", "Natural modes…"}}},
      {"?",
       "?",
       {{"À propos de Talvorn…", "About Talvorn…"},
        {"Licences des composants tiers…", "Third-party component licences…"}}},
  };
  return table;
}

class Menus : public BarFixture {};

// Nothing is clicked or edited between menus, so the states in the table, which hold for a new
// project, stay true through both languages.
TEST_F(Menus, EveryMenuShowsItsEntriesInBothLanguages) {
  // 0 selects French and 1 English.
  for (const std::uint8_t lang : {0, 1}) {
    set_language_flag(lang);
    for (const MenuTable& menu : menus()) {
      const std::string_view title = lang == 1 ? menu.en : menu.fr;
      SCOPED_TRACE(std::string(title));
      const std::vector<MenuEntryRecord> shown = open_menu(title);
      // Stops here on a difference in length, because the loop indexes menu.entries with positions
      // from shown and a longer menu would read past the end.
      ASSERT_EQ(shown.size(), menu.entries.size());
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const Entry& want = menu.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].label, lang == 1 ? want.en : want.fr);
        // The Delete key is written in the language; the other shortcuts are the same.
        std::string_view shortcut = want.shortcut;
        // The table leaves this shortcut empty, and the entry is recognised by its English label
        // whichever language is shown.
        if (want.en == "Delete selection") shortcut = lang == 1 ? "Del" : "Suppr";
        EXPECT_EQ(shown[i].shortcut, shortcut);
        EXPECT_EQ(shown[i].enabled, want.enabled);
      }
    }
  }
}

/// A model of two segments in a line, 1000 mm each.
void two_segments(Model& model) {
  const Id a = add_node(model, {0, 0, 0});
  // The middle node belongs to both segments, so they are connected at x = 1000 and have no
  // crossing left to link.
  const Id b = add_node(model, {1000, 0, 0});
  const Id c = add_node(model, {2000, 0, 0});
  add_segment(model, a, b);
  add_segment(model, b, c);
}

// Goes through the states in sequence on one app: results without a case, with a case, stale, a
// running capture, histories, selection, hidden segments and the result view.
TEST_F(Menus, EntriesAreEnabledByTheStateTheyNeed) {
  set_language_flag(1);
  two_segments(app->doc.model);
  // Opens the menu anew on each call, so the answer reflects the state set just before. A label
  // that isn't there adds a failure of its own, otherwise the returned false would let
  // EXPECT_FALSE pass on a misspelt name.
  const auto enabled = [&](std::string_view menu, std::string_view label) {
    for (const MenuEntryRecord& e : open_menu(menu)) {
      if (e.label == label) return e.enabled;
    }
    ADD_FAILURE() << "no entry " << label;
    return false;
  };
  // Results of the model as it is, with nothing solved (a failed solve): no view to show.
  app->doc.results = StaticResults{};
  // Equal revisions mark the results as belonging to the current model, so only the lack of a
  // solved case can disable the entry below.
  app->doc.results_revision = app->doc.model.revision;
  EXPECT_FALSE(enabled("View", "View results ➜"));
  // With a solved case.
  app->doc.results->cases[1] = CaseResult{};
  EXPECT_TRUE(enabled("File", "HTML report…"));
  EXPECT_TRUE(enabled("View", "View results ➜"));
  // The model changed since: they are stale.
  app->doc.results_revision = app->doc.model.revision - 1;
  EXPECT_FALSE(enabled("File", "HTML report…"));
  EXPECT_FALSE(enabled("View", "View results ➜"));
  EXPECT_TRUE(enabled("File", "Export results (ParaView)…")) << "the export checks for itself";
  // A capture runs: no animation can start.
  app->capture = CaptureSession{};
  EXPECT_FALSE(enabled("File", "Export an animation (GIF)…"));
  EXPECT_FALSE(enabled("File", "Export an animation (AVI)…"));
  app->capture.reset();
  EXPECT_TRUE(enabled("File", "Export an animation (AVI)…"));
  // Histories and selection.
  push_undo(app->edit());
  EXPECT_TRUE(enabled("Edit", "Undo"));
  // Undoing moves the step to the redo stack, which is what enables Redo.
  undo(app->edit());
  EXPECT_TRUE(enabled("Edit", "Redo"));
  app->viewport.view.selected_segments = {app->doc.model.segments.begin()->first};
  EXPECT_TRUE(enabled("Edit", "Delete selection"));
  EXPECT_TRUE(enabled("Edit", "Hide selection"));
  // The label carries the number of hidden segments. Hiding both gives (2), where the table for a
  // new project has (0), and a wrong count would fail as a missing entry.
  for (const auto& [id, s] : app->doc.model.segments) app->viewport.view.hidden_segments.insert(id);
  EXPECT_TRUE(enabled("Edit", "Show all (2)"));
  // In the result view the toggle goes back, whatever the results.
  app->viewport.view.deformed = true;
  EXPECT_TRUE(enabled("View", "⬅ Back to preparation"));
}

/// An entry and what clicking it must do.
struct Action {
  std::string_view menu;
  std::string_view label;
  /// The command that must run, empty when the entry acts on the state itself.
  std::string_view command;
  // Left empty for entries that run a command. The test checks it before calling, since calling an
  // empty std::function throws.
  std::function<bool(const AppState&)> effect = {};
};

// Runs the table on a single app, so the state an entry changes is still there when the next one
// is clicked.
TEST_F(Menus, EachEntryRunsItsCommand) {
  set_language_flag(1);
  two_segments(app->doc.model);
  // Results of the current revision but without a solved case. That is enough for the HTML report
  // to run, while the entry that shows the results would be disabled, and it is not in this table.
  app->doc.results = StaticResults{};
  app->doc.results_revision = app->doc.model.revision;
  // Delete selection and Hide selection are disabled while nothing is selected.
  app->viewport.view.selected_segments = {app->doc.model.segments.begin()->first};
  // Camera angles are in radians: the front view is yaw −π/2 with pitch 0, the top view the same
  // yaw with pitch π/2.
  constexpr double half_pi = std::numbers::pi / 2;
  const std::vector<Action> actions{
      {"File", "New", "new_project"},
      {"File", "Open…", "open_project"},
      {"File", "Save", "save_project_file"},
      {"File", "Save as…", "save_project_file as"},
      {"File", "Import CAD (STEP/IGES)…", "choose_cad_file"},
      {"File", "Export STEP…", "export_step"},
      {"File", "Export Nastran (.bdf)…", "export_nastran"},
      {"File", "Export results (ParaView)…", "export_paraview_results"},
      {"File", "Export an animation (GIF)…", "export_animation gif"},
      {"File", "Export an animation (AVI)…", "export_animation avi"},
      {"File", "Export IGES…", "export_iges"},
      {"File", "HTML report…", "export_html_report"},
      {"File", "About…", {}, [](const AppState& a) { return a.windows.about_open; }},
      {"File", "Preferences…", {}, [](const AppState& a) { return a.windows.prefs_open; }},
      {"File", "Quit", {}, [](const AppState& a) { return a.windows.quit_requested; }},
      {"Edit", "Delete selection", "delete_selected_segments"},
      {"Edit", "Hide selection", "hide_selected_segments"},
      {"View",
       "Front (−Y)",
       {},
       [=](const AppState& a) {
         // Compared exactly, so the entry must assign this very double; an angle reached by small
         // steps would miss it.
         return a.viewport.camera.yaw == -half_pi && a.viewport.camera.pitch == 0;
       }},
      {"View",
       "Right (+X)",
       {},
       [](const AppState& a) {
         return a.viewport.camera.yaw == 0 && a.viewport.camera.pitch == 0;
       }},
      {"View",
       "Top (+Z)",
       {},
       [=](const AppState& a) {
         // Front and Top share their yaw and differ in pitch alone, so both angles are checked.
         return a.viewport.camera.yaw == -half_pi && a.viewport.camera.pitch == half_pi;
       }},
      {"View",
       "Isometric",
       {},
       [](const AppState& a) {
         // The camera still stands at the top view from the entry before, so this cannot pass just
         // because the camera kept its starting position.
         return a.viewport.camera.yaw == -0.6 && a.viewport.camera.pitch == 0.5;
       }},
      {"View",
       "Wireframe display",
       {},
       [](const AppState& a) { return a.viewport.view.wireframe; }},
      {"View", "Beam local axes", {}, [](const AppState& a) { return a.viewport.view.local_axes; }},
      {"View", "Node numbers", {}, [](const AppState& a) { return a.viewport.view.joint_numbers; }},
      {"Solve", "Natural modes…", {}, [](const AppState& a) { return a.windows.modal_open; }},
      {"?", "About Talvorn…", {}, [](const AppState& a) { return a.windows.splash_open; }},
      {"?",
       "Third-party component licences…",
       {},
       [](const AppState& a) { return a.windows.licenses_open; }},
  };
  for (const Action& action : actions) {
    SCOPED_TRACE(std::string(action.label));
    // Drops what the previous entry ran; otherwise the comparison with a list of one command would
    // fail from the second command on.
    ran.clear();
    open_menu(action.menu);
    click(action.label);
    if (action.command.empty()) {
      // Entries that act on the state must not run a command as well.
      EXPECT_TRUE(ran.empty());
    } else {
      // Comparing the whole list shows that the command ran once and that no other ran with it.
      // Arguments are part of the text, which tells the GIF export from the AVI one.
      EXPECT_EQ(ran, std::vector<std::string>{std::string(action.command)});
    }
    if (action.effect) {
      EXPECT_TRUE(action.effect(*app));
    }
    // The splash opened by one entry of the ? menu is closed before the next entry of that menu is
    // clicked. The other window flags, such as about_open, are not reset here.
    app->windows.splash_open = false;
    app->windows.licenses_open = false;
  }
}

// EachEntryRunsItsCommand only sees quit_requested being set; here the request has to come out of
// the frame as close_requested.
TEST_F(Menus, QuitClosesTheWindowThroughTheFrame) {
  whole_update = true;
  set_language_flag(1);
  open_menu("File");
  click("Quit");
  EXPECT_TRUE(last_frame.close_requested);
}

// The three steps share one list of dialog calls, so each looks at the next index: 0 for Save as…,
// 1 for Export STEP… and 2 for Open….
TEST_F(Menus, FileEntriesGoThroughTheDialogsOfThePlatform) {
  whole_update = true;
  set_language_flag(1);
  testing::TempDir files;
  const std::filesystem::path saved = files.path() / "cadre.talvorn";
  // Save as…: the dialog answers, and the project is written there in a later frame.
  platform->answer_next_dialog(saved.native());
  open_menu("File");
  click("Save as…");
  // Leaves a few frames for the answer to be picked up and the file to be written, without tying
  // the test to the exact frame in which that happens.
  for (int i = 0; i < 5; ++i) frame();
  // An assertion, since the next line indexes the list.
  ASSERT_EQ(platform->dialog_calls.size(), 1u);
  EXPECT_TRUE(platform->dialog_calls[0].save);
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(app->doc.project_path, saved);
  // The name shown is the last part of the path, with its extension.
  EXPECT_EQ(project_name_text(app->panel_scope()), "cadre.talvorn");
  // Export STEP…: a cancelled dialog writes nothing.
  platform->answer_next_dialog(std::nullopt);
  open_menu("File");
  click("Export STEP…");
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_EQ(platform->dialog_calls.size(), 2u);
  EXPECT_TRUE(platform->dialog_calls[1].save);
  // Open…: the open dialog.
  platform->answer_next_dialog(std::nullopt);
  open_menu("File");
  click("Open…");
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_EQ(platform->dialog_calls.size(), 3u);
  EXPECT_FALSE(platform->dialog_calls[2].save);
}

// No menu is opened here: the key chords alone must lead to the same dialogs as the entries.
TEST_F(Menus, ShortcutsShownInTheMenusWorkInTheFrame) {
  whole_update = true;
  set_language_flag(1);
  const auto chord = [&](int key) { testing::ctrl_chord(key, [&] { frame(); }); };
  // Ctrl+S on a project without a file asks where to save it; Ctrl+O shows the open dialog.
  platform->answer_next_dialog(std::nullopt);
  chord('S');
  // Each dialog needs its own answer. The first was cancelled, so the project still has no file
  // when Ctrl+O arrives.
  platform->answer_next_dialog(std::nullopt);
  chord('O');
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_EQ(platform->dialog_calls.size(), 2u);
  // Calls are listed in the order made, so index 0 belongs to Ctrl+S and index 1 to Ctrl+O.
  EXPECT_TRUE(platform->dialog_calls[0].save);
  EXPECT_FALSE(platform->dialog_calls[1].save);
}

// The four steps share one state: the node selected at the start is cleared only by
// Désélectionner, and the segments hidden in the second step are what the last step shows again.
TEST_F(Menus, SelectionEntriesOfTheEditMenu) {
  set_language_flag(0);
  two_segments(app->doc.model);
  const Id first = app->doc.model.segments.begin()->first;
  const Id second = std::next(app->doc.model.segments.begin())->first;
  app->viewport.view.hidden_segments = {first};
  // Select all deals with segments only, so this node selection must come out as it went in.
  app->viewport.view.selected_nodes = {3};
  open_menu("Édition");
  click("Tout sélectionner");
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{second})
      << "hidden segments stay out";
  EXPECT_EQ(app->viewport.view.selected_nodes, std::set<Id>{3});

  // With both segments hidden there is nothing to select, and the result is an empty set rather
  // than the hidden segments.
  app->viewport.view.hidden_segments = {first, second};
  app->viewport.view.selected_segments.clear();
  open_menu("Édition");
  click("Tout sélectionner");
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());

  // Gives the entry both kinds of selection to clear, since the node from the first step is still
  // selected.
  app->viewport.view.selected_segments = {first};
  open_menu("Édition");
  click("Désélectionner");
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  EXPECT_TRUE(app->viewport.view.selected_nodes.empty());

  open_menu("Édition");
  // Deselecting did not bring the segments back, so the label still counts two hidden.
  click("Montrer tout (2)");
  EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
  EXPECT_EQ(app->status, "Tous les segments sont de nouveau visibles.");
}

// The first pass arms the tool and the second puts it back to Select, through the same entry.
TEST_F(Menus, AddSegmentTogglesTheTool) {
  set_language_flag(1);
  for (const ToolKind after : {ToolKind::AddSegment, ToolKind::Select}) {
    const auto shown = open_menu("Edit");
    const auto add = std::find_if(shown.begin(), shown.end(),
                                  [](const auto& e) { return e.label == "➕ Add a segment"; });
    // The iterator is dereferenced next, which would be undefined if the entry were not found.
    ASSERT_NE(add, shown.end());
    // The mark describes the tool before the click, so it is off in the first pass and on in the
    // second.
    EXPECT_EQ(add->selected, tool_kind(app->viewport.view.tool) == ToolKind::AddSegment);
    click(*add);
    EXPECT_EQ(tool_kind(app->viewport.view.tool), after);
  }
}

// The command takes its snapshot before it knows whether anything will be linked, and withdraws it
// when nothing was. In numbers, the stacks go from no undo and one redo to none in both, because
// taking the snapshot had already cleared redo.
TEST_F(Menus, LinkingWithoutCrossingsLeavesTheHistoryAsItWas) {
  set_language_flag(1);
  two_segments(app->doc.model);
  // A push followed by an undo is the short way to a history with one redo step and no undo step.
  push_undo(app->edit());
  undo(app->edit());
  ASSERT_EQ(app->doc.redo_stack.size(), 1u);
  open_menu("Edit");
  click("Link nearby segments");
  EXPECT_TRUE(app->doc.undo_stack.empty());
  EXPECT_TRUE(app->doc.redo_stack.empty()) << "the new edit's clearing of redo stays";
  EXPECT_EQ(app->status, "No crossing below the weld tolerance.");

  // Two crossing segments are linked and the snapshot is kept.
  const Id a = add_node(app->doc.model, {1000, -500, 0});
  const Id b = add_node(app->doc.model, {1000, 500, 0});
  add_segment(app->doc.model, a, b);
  const Id c = add_node(app->doc.model, {500, -500, 0});
  const Id d = add_node(app->doc.model, {500, 500, 0});
  add_segment(app->doc.model, c, d);
  open_menu("Edit");
  click("Link nearby segments");
  // All links made by one click form a single undo step.
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
  // The counts are left open; only the fixed parts of the message are looked for.
  EXPECT_NE(app->status.find("links created ("), std::string::npos) << app->status;
  EXPECT_NE(app->status.find("segment splits"), std::string::npos);
  EXPECT_NE(app->status.find("node merges)."), std::string::npos);
}

// On a full history the snapshot of the command pushes out the oldest entry and is then withdrawn
// itself. With a limit of n, entries 0 to n−1 become 1 to n−1, so the size ends at n−1 and the old
// second entry is at the front. The model has nodes but no segments, so nothing can be linked.
TEST_F(Menus, LinkingWithoutCrossingsOnAFullHistoryDropsOnlyTheOldest) {
  set_language_flag(1);
  for (std::size_t i = 0; i < k_undo_limit; ++i) {
    add_node(app->doc.model, {double(i), 0, 0});
    push_undo(app->edit());
  }
  // Read before the command runs, while this snapshot is still at index 1; its revision serves to
  // recognise it afterwards.
  const std::uint64_t second_oldest = app->doc.undo_stack[1].revision;
  open_menu("Edit");
  click("Link nearby segments");
  ASSERT_EQ(app->doc.undo_stack.size(), k_undo_limit - 1);
  EXPECT_EQ(app->doc.undo_stack.front().revision, second_oldest);
}

// Entering the result view stores the current colouring and switches to von Mises; leaving it
// brings the stored colouring back, but only where a result colouring is in use.
TEST_F(Menus, ResultsToggleSwitchesTheView) {
  set_language_flag(1);
  app->doc.results = StaticResults{};
  // Without a solved case the entry would be disabled and the click would have no effect.
  app->doc.results->cases[1] = CaseResult{};
  app->doc.results_revision = app->doc.model.revision;
  app->viewport.view.color_mode = ColorMode::BySection;
  open_menu("View");
  click("View results ➜");
  EXPECT_TRUE(app->viewport.view.deformed);
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::VonMises);
  EXPECT_EQ(app->viewport.view.saved_color_mode, ColorMode::BySection);
  open_menu("View");
  click("⬅ Back to preparation");
  EXPECT_FALSE(app->viewport.view.deformed);
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::BySection);
  // Deformed shape with a preparation colouring: only the deformed shape goes off.
  app->viewport.view.deformed = true;
  // ByMaterial differs from the BySection stored earlier, so restoring the stored mode here by
  // mistake would show.
  app->viewport.view.color_mode = ColorMode::ByMaterial;
  open_menu("View");
  click("⬅ Back to preparation");
  EXPECT_FALSE(app->viewport.view.deformed);
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::ByMaterial);
}

// The entry is enabled even in a project without cases, as the table expects, so the refusal has
// to come from the command itself, with a message.
TEST_F(Menus, SolvingWithoutCheckedCasesIsRefused) {
  set_language_flag(1);
  open_menu("Solve");
  click("Solve the checked cases");
  EXPECT_EQ(app->status, "No cases checked — nothing to solve.");
  // No solve was started, so there is no channel to receive results from.
  EXPECT_FALSE(app->jobs.solve_rx);
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

// Reads the drop-down lists of the Natural modes window out of the flat sequence of entries that
// the fixture records for a frame.
class ModalLists : public testing::BarFixture {
 protected:
  /// Opens a list of the Natural modes window and returns the labels of its entries.
  std::vector<MenuEntryRecord> open_list(std::string_view id) {
    // The window must have been drawn before its list can be clicked, and the items of the list
    // appear only in frames after the click.
    frame();
    frame();
    click(id);
    frame();
    frame();
    std::vector<MenuEntryRecord> inside;
    // Items of an open list are recorded right after the list's own record, so they are collected
    // from there up to the next label that starts with modal_. For example, modal_bc, Free-free
    // (none), Braking, Cornering, modal_method gives the three labels in the middle.
    bool in_list = false;
    for (const MenuEntryRecord& e : entries) {
      if (e.label == id) {
        in_list = true;
      } else if (in_list && e.label.rfind("modal_", 0) == 0) {
        // rfind with position 0 can match only at the start of the label, so it acts as a prefix
        // test.
        in_list = false;
      } else if (in_list) {
        inside.push_back(e);
      }
    }
    return inside;
  }
};

// The first item of the supports list stands for no supports and empties modal_case; the others
// follow the load cases and store their id.
TEST_F(ModalLists, SupportsAndMethodFollowTheChoice) {
  whole_update = true;
  set_language_flag(1);
  LoadCase a;
  a.name = "Braking";
  LoadCase b;
  b.name = "Cornering";
  add_load_case(app->doc.model, a);
  const Id second = add_load_case(app->doc.model, b);
  app->windows.modal_open = true;

  auto shown = open_list("modal_bc");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].label, "Free-free (none)");
  EXPECT_TRUE(shown[0].selected);
  EXPECT_EQ(shown[1].label, "Braking");
  EXPECT_EQ(shown[2].label, "Cornering");
  click(shown[2]);
  EXPECT_EQ(app->doc.modal_case, second);
  // The list is opened again because the records in shown date from before the click and still
  // carry the old marks.
  shown = open_list("modal_bc");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_FALSE(shown[0].selected);
  EXPECT_TRUE(shown[2].selected);
  click(shown[0]);
  EXPECT_FALSE(app->doc.modal_case);

  shown = open_list("modal_method");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].label, "Dense (small models)");
  EXPECT_TRUE(shown[0].selected);
  EXPECT_EQ(shown[1].label, "Sparse iterative (large models)");
  click(shown[1]);
  EXPECT_TRUE(app->jobs.sparse_modal);
  shown = open_list("modal_method");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[1].selected);
  click(shown[0]);
  EXPECT_FALSE(app->jobs.sparse_modal);
}

// Escape, tapped while a menu is open, closes it and does nothing else; the next click then
// does what it aims at, and Escape with nothing open leaves the armed tool as the view says.
TEST_F(Menus, EscapeClosesAnOpenMenuAndNothingElse) {
  whole_update = true;
  set_language_flag(1);
  ImGuiIO& io = ImGui::GetIO();
  // Dear ImGui finds Escape through KeyMap, which holds an index into KeysDown. Without this
  // mapping, setting slot 256 would not count as Escape.
  io.KeyMap[ImGuiKey_Escape] = 256;
  // One frame with the key down and one with it up, so that a second tap counts as a new press and
  // not as a held key.
  const auto escape = [&] {
    io.KeysDown[256] = true;
    frame();
    io.KeysDown[256] = false;
    frame();
  };
  // An armed tool makes a stray Escape visible: if the key got past the menu, the tool would fall
  // back to Select, as it does in the last step.
  app->viewport.view.tool = tool::AddSegment{};
  open_menu("File");
  ASSERT_TRUE(find("Quit"));
  escape();
  // The popup stack is internal to Dear ImGui, which is why imgui_internal.h is included.
  EXPECT_EQ(ctx->OpenPopupStack.Size, 0);
  EXPECT_FALSE(find("Quit"));
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::AddSegment);
  // One click on the Edit menu opens it; one on its entry runs it.
  click("Edit");
  frame();
  ASSERT_TRUE(find("Select all")) << "the click was not spent on closing the File menu";
  escape();
  EXPECT_FALSE(find("Select all"));
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::AddSegment);
  escape();
  EXPECT_EQ(tool_kind(app->viewport.view.tool), ToolKind::Select);
}

// While the save dialog is open the window draws, dimmed, but nothing behind the dialog takes a
// click, a key or a shortcut, and no second dialog opens; once it closes, all of it works again.
TEST_F(Menus, AnOpenDialogHoldsTheWindow) {
  whole_update = true;
  set_language_flag(1);
  ImGuiIO& io = ImGui::GetIO();
  // Maps ImGui's Z to the slot the loop below sets, so Ctrl+Z is seen whether it is looked up by
  // character or by ImGui key.
  io.KeyMap[ImGuiKey_Z] = 'Z';
  LoadCase load_case;
  load_case.name = "Poids";
  const Id c = add_load_case(app->doc.model, load_case);
  app->viewport.view.active_case = c;
  // Tab 2 holds the load cases, whose duplicate button is the target of the clicks below.
  app->viewport.view.main_tab = 2;
  push_undo(app->edit());
  // Added after the snapshot, so an undo that got through would take this node away and change the
  // count.
  add_node(app->doc.model, {1, 2, 3});
  const std::size_t nodes = app->doc.model.nodes.size();
  testing::TempDir files;
  // The dialog now stays open until close_dialog is called, which gives the test frames to run
  // behind it.
  platform->dialogs_stay_open = true;
  platform->answer_next_dialog((files.path() / "cadre.talvorn").native());
  open_menu("File");
  click("Save as…");
  ASSERT_EQ(platform->dialog_calls.size(), 1u);
  ASSERT_TRUE(platform->dialog_open());
  frame();
  // A rectangle of the backdrop's colour over the whole window, in front of everything.
  const auto dimmed = [&] {
    const ImU32 dim =
        ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg]);
    const ImVec2 corner = io.DisplaySize;
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
      // A filled rectangle has a vertex at each corner, so one in the dimming colour at exactly
      // DisplaySize shows that it reaches the far corner of the window.
      if (v.col == dim && v.pos.x == corner.x && v.pos.y == corner.y) return true;
    }
    return false;
  };
  EXPECT_TRUE(dimmed());

  // The panel must still be drawn behind the dialog; this gives the click a real button to aim at.
  ASSERT_TRUE(left_panel_items().contains("cases:duplicate"));
  const ImVec2 duplicate = left_panel_items().at("cases:duplicate").centre();
  testing::click_at(duplicate, [&] { frame(); });
  EXPECT_EQ(app->doc.model.cases.size(), 1u) << "Dupliquer behind the dialog";
  click("Edit");
  frame();
  EXPECT_FALSE(find("Select all")) << "a menu opened behind the dialog";
  // Ctrl+O would open a second dialog and Ctrl+Z would undo the added node, so both leave a trace
  // if they get through.
  for (int key : {'O', 'Z'}) {
    io.KeyCtrl = true;
    io.KeysDown[key] = true;
    frame();
    // Key and Ctrl are released and a frame is run, so the next press is a fresh one and nothing
    // is held down when the dialog closes.
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    frame();
  }
  EXPECT_EQ(platform->dialog_calls.size(), 1u) << "a second dialog";
  EXPECT_EQ(app->doc.model.nodes.size(), nodes) << "Ctrl+Z behind the dialog";

  ASSERT_TRUE(platform->close_dialog());
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(dimmed());
  EXPECT_TRUE(std::filesystem::exists(files.path() / "cadre.talvorn"));
  // The same button now works, one case becoming two, which shows that the earlier click was
  // stopped by the dialog and not badly aimed.
  testing::click_at(left_panel_items().at("cases:duplicate").centre(), [&] { frame(); });
  EXPECT_EQ(app->doc.model.cases.size(), 2u);
}

}  // namespace
}  // namespace talvorn::app
