/*
 * Draws the menu bar and the contents of its five menus, rebuilt from the document, viewport and
 * window records on each frame. A click runs a command from MenuCommands, edits the view or
 * document through the scope, or raises a flag that opens a window. The menu titles and entries go
 * through small helpers that draw one widget and then report its label, state and screen rectangle
 * to an optional log. That log pointer is the only state kept here between frames. Each report
 * must directly follow its widget, because the rectangle is read from ImGui's last item.
 */
#include "panels/menus.hpp"

#include <numbers>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "commands/edit_commands.hpp"
#include "jobs/jobs.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "panels/chrome.hpp"
#include "panels/panel_scope.hpp"
#include "windows/splash.hpp"
#include "talvorn/core/wireframe_merge.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"
#include "support/version.hpp"

namespace talvorn::app {
namespace {

// Borrowed, not owned: the vector must outlive the recording. Null, the initial value, means
// nothing is recorded.
std::vector<MenuEntryRecord>* g_entry_log = nullptr;

// Takes the rectangle of the item ImGui submitted last, so a call placed after another widget
// would log the wrong place.
void note_entry(std::string_view label, std::string_view shortcut, bool enabled, bool selected) {
  note_drawn_entry(label, shortcut, enabled, selected, ImGui::GetItemRectMin(),
                   ImGui::GetItemRectMax());
}

/// A menu of the bar with its title recorded.
bool menu(std::string_view title) {
  // When this returns true the caller must end the menu with ImGui::EndMenu, and must not call it
  // otherwise.
  const bool open = oskelde::begin_menu(title);
  note_entry(title, {}, true, false);
  // The record marked here is the one note_entry has just appended. Both test the same pointer, so
  // back() never meets an empty log.
  if (g_entry_log != nullptr) g_entry_log->back().menu_title = true;
  return open;
}

/// A plain entry; `label` may hold its shortcut after a tab. Returns whether it was clicked.
bool entry(std::string_view label, bool enabled = true, std::string_view tip = {}) {
  // Splits "Open…\tCtrl+O" into the text "Open…" and the shortcut "Ctrl+O"; a label without a tab
  // keeps an empty shortcut. The shortcut is only passed on for display and logging, and no key
  // press is handled here.
  std::string_view text = label;
  std::string_view shortcut;
  if (const auto tab = label.find('\t'); tab != std::string_view::npos) {
    text = label.substr(0, tab);
    shortcut = label.substr(tab + 1);
  }
  const bool clicked = oskelde::menu_item(text, shortcut, false, enabled);
  // Logged before the tooltip, which could submit items of its own and so change ImGui's last
  // item.
  note_entry(text, shortcut, enabled, false);
  if (enabled && !tip.empty()) oskelde::item_tooltip(tip);
  return clicked && enabled;
}

// Logged like an entry, so the log keeps the full order of an open menu, with separators in their
// places.
void separator() {
  ImGui::Separator();
  note_entry("—", {}, true, false);
}

// The log gets the value as it stands after the check box has run, not the one the frame began
// with.
void check_entry(std::string_view label, bool& value) {
  oskelde::checkbox(label, value);
  note_entry(label, {}, true, value);
}

// Joins crossing or touching segments as a single undo step and reports the outcome in the status
// text. With 3 links, 2 splits and 1 merge the English text reads "3 links created (2 segment
// splits, 1 node merges)."
void link_nearby(const EditScope& edit) {
  // The snapshot has to come before the call below, which changes the model in place; taken later
  // it would hold the linked state.
  push_undo(edit);
  const LinkReport report = link_nearby_segments(edit.doc.model);
  if (report.links > 0) {
    edit.status = fmt::format("{} {} ({} {}, {} {}).", report.links,
                              tr("liaisons créées", "links created"), report.splits,
                              tr("coupes de segment", "segment splits"), report.end_merges,
                              tr("fusions de nœuds", "node merges"));
  } else {
    // Nothing was linked, so the snapshot is taken off again; otherwise the next undo would appear
    // to do nothing.
    drop_last_undo(edit);
    edit.status = tr("Aucun croisement sous la tolérance de soudure.",
                     "No crossing below the weld tolerance.");
  }
}

// Either a deformed shape or a result colouring counts as showing results. The View menu uses this
// to choose between its "back" and "view results" entries.
bool shows_results(const ViewState& view) {
  return view.deformed || is_result_color(view.color_mode);
}

}  // namespace

void record_menu_entries(std::vector<MenuEntryRecord>* log) { g_entry_log = log; }

// Copies both texts into the record, so callers may pass views of temporary strings, such as the
// "Show all" label built on each frame.
void note_drawn_entry(std::string_view label, std::string_view shortcut, bool enabled,
                      bool selected, ImVec2 min, ImVec2 max) {
  if (g_entry_log == nullptr) return;
  g_entry_log->push_back(
      MenuEntryRecord{std::string(label), std::string(shortcut), enabled, selected, min, max});
}

void menu_brand_header() { menu_brand(); }

void menu_bar_ui(const PanelScope& scope, const MenuCommands& commands, bool capture_running) {
  menu_brand_header();
  // The bar lays its items out left to right by itself (a space outside a row would be vertical).
  ImGui::Dummy(ImVec2(10, 0));
  if (menu(tr("Fichier", "File"))) {
    file_menu_ui(scope, commands, capture_running);
    ImGui::EndMenu();
  }
  if (menu(tr("Édition", "Edit"))) {
    edit_menu_ui(scope, commands);
    ImGui::EndMenu();
  }
  if (menu(tr("Vue", "View"))) {
    view_menu_ui(scope);
    ImGui::EndMenu();
  }
  if (menu(tr("Calcul", "Solve"))) {
    solve_menu_ui(scope);
    ImGui::EndMenu();
  }
  if (menu("?")) {
    help_menu_ui(scope.windows.splash_open, scope.windows.licenses_open);
    ImGui::EndMenu();
  }
  oskelde::right_to_left([&] {
    oskelde::space(4);
    project_name_label(scope);
  });
}

// Each command used here must be set, since calling an empty std::function throws
// std::bad_function_call. The scope is const, but its records are held by reference, so the flags
// set below reach the shared window state.
void file_menu_ui(const PanelScope& scope, const MenuCommands& c, bool capture_running) {
  const bool no_capture = !capture_running;
  if (entry(tr("Nouveau", "New"))) c.new_project();
  if (entry(tr("Ouvrir…\tCtrl+O", "Open…\tCtrl+O"))) c.open_project();
  if (entry(tr("Enregistrer\tCtrl+S", "Save\tCtrl+S"))) c.save_project_file(false);
  if (entry(tr("Enregistrer sous…", "Save as…"))) c.save_project_file(true);
  separator();
  if (entry(tr("Importer CAO (STEP/IGES)…", "Import CAD (STEP/IGES)…"))) c.choose_cad_file();
  if (entry(tr("Exporter STEP…", "Export STEP…"), true,
            tr("Exporter le filaire en STEP AP214, avec la couleur de chaque section — les points "
               "isolés sont conservés",
               "Export the wireframe as STEP AP214, carrying each section's color — isolated "
               "points are preserved"))) {
    c.export_step();
  }
  if (entry(tr("Exporter Nastran (.bdf)…", "Export Nastran (.bdf)…"), true,
            tr("Exporter le maillage, les matériaux, les sections et les cas de charge en bulk "
               "data Nastran (SOL 101, un SUBCASE par cas)",
               "Export the mesh, materials, sections and load cases as Nastran bulk data (SOL "
               "101, one SUBCASE per case)"))) {
    c.export_nastran();
  }
  if (entry(tr("Exporter les résultats (ParaView)…", "Export results (ParaView)…"), true,
            tr("Un fichier .vtu par cas calculé et la collection .pvd : déplacements, rotations, "
               "réactions, σvm, coefficient de sécurité et efforts internes — lisible par "
               "ParaView, VisIt ou meshio",
               "One .vtu per solved case plus the .pvd collection: displacements, rotations, "
               "reactions, σvm, safety factor and internal forces — read by ParaView, VisIt or "
               "meshio"))) {
    c.export_paraview_results();
  }
  separator();
  if (entry(tr("Exporter une animation (GIF)…", "Export an animation (GIF)…"), no_capture,
            tr("Animer la déformée affichée (cas statique ou mode propre) sur une période et "
               "l'enregistrer en GIF animé",
               "Animate the displayed deformation (static case or mode shape) over one period "
               "and save it as an animated GIF"))) {
    c.export_animation(true);
  }
  if (entry(tr("Exporter une animation (AVI)…", "Export an animation (AVI)…"), no_capture,
            tr("Même animation, en AVI MJPEG — meilleure qualité de couleurs que le GIF, lisible "
               "par les lecteurs vidéo",
               "Same animation, as MJPEG AVI — better colors than GIF, read by video players"))) {
    c.export_animation(false);
  }
  if (entry(tr("Exporter IGES…", "Export IGES…"), true,
            tr("Exporter le filaire (tous les segments, y compris les ajouts manuels) en IGES "
               "réimportable en CAO",
               "Export the wireframe (all segments, manual additions included) as IGES, "
               "re-importable in CAD"))) {
    c.export_iges();
  }
  separator();
  // Greyed out unless results_current accepts the document, so the command is not reached from
  // this menu in any other case.
  if (entry(tr("Rapport HTML…", "HTML report…"), results_current(scope.doc)))
    c.export_html_report();
  separator();
  // Sets a different flag from the About entry of the "?" menu, which raises splash_open.
  if (entry(tr("À propos…", "About…"))) scope.windows.about_open = true;
  if (entry(tr("Préférences…", "Preferences…"))) scope.windows.prefs_open = true;
  separator();
  // Only raises a request; nothing is closed or saved at this point.
  if (entry(tr("Quitter", "Quit"))) scope.windows.quit_requested = true;
}

void edit_menu_ui(const PanelScope& scope, const MenuCommands& c) {
  ViewState& view = scope.viewport.view;
  if (entry(tr("Annuler\tCtrl+Z", "Undo\tCtrl+Z"), !scope.doc.undo_stack.empty())) undo(scope);
  if (entry(tr("Rétablir\tCtrl+Y", "Redo\tCtrl+Y"), !scope.doc.redo_stack.empty())) redo(scope);
  separator();
  if (entry(tr("Tout sélectionner", "Select all"))) {
    // Replaces the segment selection with the segments that are not hidden, so later commands on
    // the selection don't touch ones the user can't see. Selected nodes stay as they were.
    view.selected_segments = unhidden_segment_ids(scope.doc.model, view.hidden_segments);
  }
  if (entry(tr("Désélectionner", "Deselect"))) {
    view.selected_segments.clear();
    view.selected_nodes.clear();
  }
  // Read after the two entries above, so it already reflects a click on them in this frame. It
  // looks at segments only: selected nodes alone leave Delete and Hide greyed out.
  const bool selection = !view.selected_segments.empty();
  if (entry(tr("Supprimer la sélection\tSuppr", "Delete selection\tDel"), selection)) {
    c.delete_selected_segments();
  }
  separator();
  if (entry(tr("Cacher la sélection\tH", "Hide selection\tH"), selection,
            tr("Aide à l'édition du filaire : les segments cachés ne sont ni affichés ni "
               "sélectionnables (état de session, non enregistré) — « Montrer tout » pour les "
               "rétablir",
               "Wireframe-editing aid: hidden segments are neither drawn nor selectable (session "
               "state, not saved) — “Show all” restores them"))) {
    c.hide_selected_segments();
  }
  // The count is part of the label, for example "Show all (3)". With nothing hidden it reads "Show
  // all (0)" and is disabled.
  const std::string show_all =
      fmt::format("{} ({})", tr("Montrer tout", "Show all"), view.hidden_segments.size());
  if (entry(show_all, !view.hidden_segments.empty())) {
    view.hidden_segments.clear();
    scope.status =
        tr("Tous les segments sont de nouveau visibles.", "All segments are visible again.");
  }
  separator();
  // Taken before the click is handled, so the entry works as a toggle: clicking it while adding
  // returns to selection, otherwise it starts the tool. The log also receives this earlier state.
  const bool adding = tool_kind(view.tool) == ToolKind::AddSegment;
  const std::string_view add = tr("➕ Ajouter un segment", "➕ Add a segment");
  const bool add_clicked = oskelde::selectable(add, adding);
  note_entry(add, {}, true, adding);
  oskelde::item_tooltip(
      tr("Créer un segment droit entre deux points : nœuds existants ou points glissants sur des "
         "segments (qui sont alors coupés et liés). Échap pour quitter le mode.",
         "Create a straight segment between two points: existing nodes or sliding points on "
         "segments (which are split and linked). Escape leaves the mode."));
  if (add_clicked) {
    if (adding) {
      // Assigning a new tool value, here and in the other branch, discards whatever the previous
      // tool held.
      view.tool = tool::Select{};
    } else {
      view.tool = tool::AddSegment{};
    }
  }
  if (entry(tr("Lier les segments proches", "Link nearby segments"), true,
            tr("Crée un nœud commun là où deux segments se croisent ou se touchent à moins de la "
               "tolérance de soudure (croisements, jonctions en T) — les segments sont alors "
               "liés au calcul",
               "Creates a shared joint wherever two segments cross or touch within the weld "
               "tolerance (crossings, T-junctions) — the segments are then structurally "
               "linked"))) {
    link_nearby(scope);
  }
}

void view_menu_ui(const PanelScope& scope) {
  OrbitCamera& camera = scope.viewport.camera;
  ViewState& view = scope.viewport.view;
  // Changes the two angles only, so a preset leaves the camera's other settings alone.
  const auto preset = [&](double yaw, double pitch) {
    camera.yaw = yaw;
    camera.pitch = pitch;
  };
  constexpr double half_pi = std::numbers::pi / 2.0;
  // Angles are in radians. Going by the labels, yaw 0 views from +X, yaw -π/2 from −Y, and pitch
  // π/2 from above; the isometric pair is about -34° and 29°.
  if (entry(tr("Isométrique", "Isometric"))) preset(-0.6, 0.5);
  if (entry(tr("Face (−Y)", "Front (−Y)"))) preset(-half_pi, 0.0);
  if (entry(tr("Droite (+X)", "Right (+X)"))) preset(0.0, 0.0);
  if (entry(tr("Dessus (+Z)", "Top (+Z)"))) preset(-half_pi, half_pi);
  if (entry(tr("Zoom ajusté", "Zoom to fit"))) zoom_to_fit(camera, scope.doc.model);
  separator();
  // Only one of the two entries is drawn in a frame. Going back is always possible, while entering
  // needs results_to_show to accept the document. After a click the other entry appears on the
  // next frame.
  if (shows_results(view)) {
    if (entry(tr("⬅ Retour préparation", "⬅ Back to preparation"))) leave_results_view(view);
  } else if (entry(tr("Voir les résultats ➜", "View results ➜"), results_to_show(scope.doc))) {
    enter_results_view(view);
  }
  separator();
  // These check boxes are bound directly to the view's fields, so no command or undo step is
  // involved.
  check_entry(tr("Affichage filaire", "Wireframe display"), view.wireframe);
  check_entry(tr("Axes locaux des poutres", "Beam local axes"), view.local_axes);
  check_entry(tr("Numéros des nœuds", "Node numbers"), view.joint_numbers);
}

void solve_menu_ui(const PanelScope& scope) {
  if (entry(tr("Calculer les cas cochés", "Solve the checked cases"))) {
    // The checked cases are gathered at the moment of the click, and the job scope is built for
    // this one call.
    solve_checked_cases(scope.job_scope(), checked_case_ids(scope.doc.model));
  }
  if (entry(tr("Modes propres…", "Natural modes…"), true,
            tr("Fréquences et déformées modales, avec les appuis d'un cas de charge ou en "
               "libre-libre",
               "Natural frequencies and mode shapes, with a load case's supports or "
               "free-free"))) {
    scope.windows.modal_open = true;
  }
}

// Takes just the two flags it may raise. It never clears them, so closing those windows is left to
// other code.
void help_menu_ui(bool& splash_open, bool& licences_open) {
  if (entry(tr("À propos de Talvorn…", "About Talvorn…"))) splash_open = true;
  if (entry(tr("Licences des composants tiers…", "Third-party component licences…"))) {
    licences_open = true;
  }
}

}  // namespace talvorn::app
