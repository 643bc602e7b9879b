/*
 * Carries out the file commands: new, open and save of a project, CAD import, and export to STEP,
 * IGES, Nastran, ParaView, an HTML report or an animation. Most commands work in two steps: one
 * function opens a platform dialog and returns, and the answer comes back later as a platform
 * event that handle_dialog_result passes to apply_event, where the work is done. The model can
 * change between the two steps, so mesh and result checks made before the dialog are made again
 * after it. Outgoing files go through a SaveRequest, and the status line and saved state change
 * when FileWritten arrives, not when the write is asked for.
 */
#include "commands/file_commands.hpp"

#include <utility>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "app_state.hpp"
#include "commands/edit_commands.hpp"
#include "commands/project_messages.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/utf8.hpp"
#include "talvorn/core/project.hpp"
#include "talvorn/io/iges_export.hpp"
#include "talvorn/io/nastran_export.hpp"
#include "talvorn/io/step_export.hpp"
#include "talvorn/io/vtk_export.hpp"
#include "support/result_notes.hpp"
#include "support/units.hpp"
#include "capture/view_capture.hpp"

namespace talvorn::app {
namespace {

// Copies the characters one for one, with no terminator added and no change of encoding.
Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Opening also accepts .json, while saving offers .talvorn alone.
std::vector<DialogFilter> project_filters(bool open) {
  if (open) return {dialog_filter("Projet Talvorn", {"talvorn", "json"})};
  return {dialog_filter("Projet Talvorn", {"talvorn"})};
}

/// Everything derived from or about the previous model goes, so that nothing of it can be shown
/// as belonging to the model that replaces it.
void forget_previous_model(AppState& app) {
  // Mesh and results are optionals, so after this a reader has to test them or call refresh_mesh
  // before using them.
  app.doc.mesh.reset();
  app.doc.results.reset();
  app.doc.results_revision = 0;
  app.doc.modal.reset();
  app.doc.modal_case.reset();
  app.doc.study_results.reset();
  app.doc.import_report.reset();
  app.doc.overlap_pairs.clear();
  app.doc.undo_stack.clear();
  app.doc.redo_stack.clear();
  app.doc.restored_revisions.clear();
  // The whole view goes back to its defaults, active case included, so a caller that wants a case
  // shown has to set it after this call.
  app.viewport.view = view_state_default(app.environment.view);
  app.viewport.scene_cache.reset();
  app.viewport.pick_index.reset();
  app.viewport.deformed_pick.reset();
  // Counts up instead of going back to zero, so the number differs from the one the previous model
  // was drawn under.
  ++app.viewport.scene_generation;
}

std::string_view no_results_text() {
  return tr("Aucun résultat à exporter — lancer un calcul d'abord.",
            "No results to export — run a solve first.");
}

// Replaces whatever message was there. It returns void, which lets callers write `return
// show_error(...)` as an early exit.
void show_error(AppState& app, std::string_view text) {
  app.windows.error_message = std::string(text);
}

// Parses before anything is dropped: when the bytes do not load, the error is shown and the
// current project stays as it was.
void open_project_file(AppState& app, FileOpened& event) {
  auto loaded = project_from_bytes(event.bytes);
  if (!loaded) {
    show_error(app, loaded.error());
    return;
  }
  // The bytes are moved here, after project_from_bytes has finished reading them through its span.
  adopt_opened_project(app, std::move(*loaded), std::filesystem::path(event.path),
                       std::move(event.bytes));
}

// Common end of the exports that write a single text file. `status` is the message for a
// successful write and still holds a literal {path}; it reaches the status line through the
// FileWritten event.
void write_export(AppState& app, FileKind kind, const std::string& path, std::string_view text,
                  std::string status) {
  SaveRequest request;
  request.bytes = to_bytes(text);
  request.path = path;
  request.kind = kind;
  request.status = std::move(status);
  write_file(*app.platform, request);
}

// The file's own name is also written inside the export, with a fixed one when the path gives no
// usable name. In the status, the doubled braces come out as a literal {path}: 12 segments using 3
// distinct sections give "STEP exported (12 segments, 3 section colors) : {path}".
void export_step_to(AppState& app, const std::string& path) {
  const std::string name = file_name_text(path).value_or("modele.stp");
  write_export(
      app, FileKind::ExportStep, path,
      io::write_step_wireframe(app.doc.model, name, iso_timestamp()),
      fmt::format("{} ({} segments, {} {}) : {{path}}", tr("STEP exporté", "STEP exported"),
                  app.doc.model.segments.size(), referenced_section_ids(app.doc.model).size(),
                  tr("couleurs de section", "section colors")));
}

void export_iges_to(AppState& app, const std::string& path) {
  const std::string name = file_name_text(path).value_or("modele.igs");
  write_export(app, FileKind::ExportIges, path, io::write_iges(app.doc.model, name, utc_now_text()),
               fmt::format("{} ({} segments) : {{path}}", tr("IGES exporté", "IGES exported"),
                           app.doc.model.segments.size()));
}

void export_nastran_to(AppState& app, const std::string& path) {
  // Refreshed again although export_nastran did so before the dialog: the model may have changed
  // since, and the mesh is dereferenced just below.
  refresh_mesh(app.doc);
  const std::string title = file_stem_text(path).value_or("Talvorn");
  const std::vector<io::NastranDeck> decks = io::write_nastran(app.doc.model, *app.doc.mesh, title);
  // What the files hold, not what the mesh has: disabled segments, segments without section or
  // material and those a deck leaves out give no CBAR.
  std::size_t grids = 0, cbars = 0, subcases = 0;
  // Totals over all the decks, so a grid present in two decks counts twice.
  for (const io::NastranDeck& deck : decks) {
    grids += deck.grids;
    cbars += deck.cbars;
    subcases += deck.subcases;
  }
  const std::string counts = fmt::format("{} GRID, {} CBAR, {} SUBCASE", grids, cbars, subcases);
  // A single deck keeps the exact path that was chosen. The code counts on write_nastran giving at
  // least one deck, as front() is taken either way.
  if (decks.size() == 1) {
    write_export(app, FileKind::ExportNastran, path, decks.front().text,
                 fmt::format("{} ({}) : {{path}}", tr("Nastran exporté", "Nastran exported"),
                             counts));
    return;
  }
  // Cases that deactivate different segments solve different structures: one deck each, the
  // first at the main path, the others beside it.
  const std::filesystem::path chosen(path);
  // Names run parallel to the decks: names[i] belongs to decks[i].
  const std::vector<std::string> names =
      io::nastran_deck_names(file_name_text(chosen).value_or("modele.bdf"), decks.size());
  SaveRequest request;
  // The folder is the chosen one, but the file name is the first of the generated names, which may
  // differ from what was typed.
  request.path = (chosen.parent_path() / names.front()).string();
  request.bytes = to_bytes(decks.front().text);
  request.kind = FileKind::ExportNastran;
  std::string others;
  // Starts at 1 because deck 0 is the main file. Companions carry a bare file name, not a full
  // path.
  for (std::size_t i = 1; i < decks.size(); ++i) {
    request.companions.emplace_back(names[i], to_bytes(decks[i].text));
    others += ", " + names[i];
  }
  // Three decks named a, b and c read "Nastran exported (3 files, one per set of active segments;
  // <counts>) : {path}, b, c": the main file shows through {path}, the others are appended.
  request.status = fmt::format(
      "{} ({} {}{}{}) : {{path}}{}", tr("Nastran exporté", "Nastran exported"), decks.size(),
      tr("fichiers, un par ensemble de segments actifs", "files, one per set of active segments"),
      tr(" ; ", "; "), counts, others);
  write_file(*app.platform, request);
}

// Builds one .vtu per solved case and a .pvd collection that refers to them by file name. The
// collection is the main file at the chosen path and the .vtu files are its companions.
void export_paraview_to(AppState& app, const std::string& path) {
  if (!app.doc.results || !app.doc.mesh) return;
  // The model may have changed while the dialog was open: its results are then another model's.
  if (!results_current(app.doc)) return show_error(app, stale_results_note());
  const std::string stem = file_stem_text(path).value_or("resultats");
  SaveRequest request;
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t i = 0;
  for (const auto& [id, result] : app.doc.results->cases) {
    ++i;
    // A result whose case is no longer found in the model is still exported, under its position,
    // such as "cas 3".
    const auto found = app.doc.model.cases.find(id);
    const std::string case_name =
        found != app.doc.model.cases.end() ? found->second.name : fmt::format("cas {}", i);
    // The position keeps names distinct when two cases share a name: with stem "pont", a second
    // case "Vent" gives "pont_02_Vent.vtu", provided sanitizing leaves the name alone. The width
    // of two is a minimum, so position 100 prints in full.
    const std::string file = fmt::format("{}_{:02}_{}.vtu", stem, i, sanitize_file_stem(case_name));
    auto text = io::write_vtu(app.doc.model, *app.doc.mesh, result, case_name);
    if (!text) {
      // The mesh was rebuilt since the solve: no file is written rather than a mismatched one.
      app.windows.error_message = text.error();
      return;
    }
    // The same `file` string goes to the companion and to the collection entry; if they differed,
    // the collection would point at a file that is not there.
    request.companions.emplace_back(file, to_bytes(*text));
    entries.emplace_back(case_name, file);
  }
  request.bytes = to_bytes(io::write_pvd_collection(entries));
  request.path = path;
  request.kind = FileKind::ExportParaView;
  request.status = fmt::format("{} ({} {}) : {{path}}",
                               tr("Résultats exportés (ParaView)", "Results exported (ParaView)"),
                               request.companions.size(), tr("cas", "cases"));
  write_file(*app.platform, request);
}

// Dispatches on the event's type at compile time; the final branch takes what the three tests
// leave, which is a failure carrying a message. The event is taken by non-const reference so that
// opening a project can move its bytes out.
void apply_event(AppState& app, PlatformEvent& event) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, FileOpened>) {
          // Recorded before the file is parsed, so a file that fails to load still counts as the
          // last one for dialog_start_folder.
          app.doc.last_file = std::filesystem::path(e.path);
          if (e.kind == FileKind::OpenProject) {
            open_project_file(app, e);
          } else if (e.kind == FileKind::ImportCad) {
            import_cad(app, e.path, e.bytes);
          }
        } else if constexpr (std::is_same_v<E, SavePathChosen>) {
          switch (e.kind) {
            case FileKind::ExportIges:
              export_iges_to(app, e.path);
              break;
            case FileKind::ExportStep:
              export_step_to(app, e.path);
              break;
            case FileKind::ExportNastran:
              export_nastran_to(app, e.path);
              break;
            case FileKind::ExportParaView:
              export_paraview_to(app, e.path);
              break;
            case FileKind::HtmlReport:
              // Only starts the capture, hence a status that speaks of work in progress; the same
              // goes for the animation below.
              start_report_capture(app, e.path);
              app.status = tr("Rapport : capture des vues 3D…", "Report: capturing the 3D views…");
              break;
            case FileKind::AnimationGif:
            case FileKind::AnimationAvi:
              start_animation_capture(app, e.path,
                                      e.kind == FileKind::AnimationGif ? AnimationFormat::Gif
                                                                        : AnimationFormat::Avi);
              break;
            // Listed without action so that the switch names these kinds too: opening and
            // importing arrive as FileOpened, and a project save is built in full by
            // project_save_request.
            case FileKind::OpenProject:
            case FileKind::SaveProject:
            case FileKind::ImportCad:
              break;
          }
        } else if constexpr (std::is_same_v<E, FileWritten>) {
          app.status = e.status;
          app.doc.last_file = std::filesystem::path(e.path);
          if (e.kind == FileKind::SaveProject) {
            app.doc.project_path = std::filesystem::path(e.path);
            // Takes the fingerprint noted when the request was built, not one of the model as it
            // is now: edits made while the file was being written still count as unsaved.
            app.doc.saved_fingerprint = app.doc.writing_fingerprint;
            // The bytes of the file once opened no longer describe what is on disk after a save.
            app.doc.opened_bytes.reset();
            // The question about unsaved work asked for this save: its road goes on.
            if (std::exchange(app.windows.closing.save_then_go_on, false))
              app.windows.closing.go_on = true;
          }
        } else {
          app.windows.error_message = e.message;
          // A save asked for by the question about unsaved work failed: its road stops here.
          app.windows.closing.save_then_go_on = false;
        }
      },
      event);
}

}  // namespace

// Gives nothing for a path without a real file name: "/a/b/" ends in an empty one, and "." and
// ".." name folders. Text that is not valid UTF-8 is refused too, so callers can put the result in
// messages and exported files.
std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  const std::string text = name.string();
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

// Leans on file_name_text for the checks, then drops the last extension alone: "pont.v2.talvorn"
// gives "pont.v2".
std::optional<std::string> file_stem_text(const std::filesystem::path& path) {
  if (!file_name_text(path)) return std::nullopt;
  return path.stem().string();
}

// Named after the project when it has a usable path: for "/x/pont.talvorn" with "modele" and "stp"
// the result is "pont.stp", and "modele.stp" without a project path.
std::string default_file_name(const AppState& app, std::string_view default_stem,
                              std::string_view extension) {
  std::optional<std::string> stem;
  if (app.doc.project_path) stem = file_stem_text(*app.doc.project_path);
  return fmt::format("{}.{}", stem ? *stem : std::string(default_stem), extension);
}

// Tries the project's path, then the default project file name, then a fixed word, so the result
// is never missing.
std::string project_name(const AppState& app) {
  std::optional<std::string> stem;
  if (app.doc.project_path) stem = file_stem_text(*app.doc.project_path);
  if (!stem) stem = file_stem_text(std::filesystem::path(k_default_project_file));
  return stem.value_or("projet");
}

void new_project(AppState& app) {
  forget_previous_model(app);
  app.doc.model = new_project_model(app.prefs);
  // Comes after the new model is in place, as it is the new document that has to count as saved.
  mark_saved(app.doc);
  // Without a path, the next save is built without a destination, as for a save under a new name.
  app.doc.project_path.reset();
  app.status = tr("Nouveau projet.", "New project.");
}

void open_project(AppState& app) {
  open_file_dialog(*app.platform, FileKind::OpenProject, project_filters(true),
                   dialog_start_folder(app));
}

// Serializes the model and fills in both a destination, when one is known, and what a dialog
// needs: name, filters and start folder. It gives nothing, after showing the error, when the model
// cannot be saved. Calling it also changes the document's writing_fingerprint, so a request that
// is built should be the one that is written.
std::optional<SaveRequest> project_save_request(AppState& app, bool save_as) {
  auto text = talvorn::save_project(app.doc.model);
  if (!text) {
    show_error(app, project_error_message(text.error()));
    return std::nullopt;
  }
  // Computed from the very text being written, to become saved_fingerprint once FileWritten
  // confirms the save.
  app.doc.writing_fingerprint = document_fingerprint(*text);
  SaveRequest request;
  request.bytes = to_bytes(*text);
  request.file_name = std::string(k_default_project_file);
  request.filters = project_filters(false);
  request.status = fmt::format("{} {{path}}", tr("Enregistré :", "Saved:"));
  request.start_dir = dialog_start_folder(app);
  request.kind = FileKind::SaveProject;
  // Left unset for "save as" and for a project that has never had a file.
  if (!save_as && app.doc.project_path) request.path = app.doc.project_path->native();
  return request;
}

void save_project_file(AppState& app, bool save_as) {
  if (auto request = project_save_request(app, save_as)) write_file(*app.platform, *request);
}

// Puts a loaded model in place of the current one. The order matters: forget_previous_model resets
// the view and drops the old results, so it runs before the model, active case and camera are set.
void adopt_opened_project(AppState& app, Model model, std::filesystem::path path, Bytes bytes) {
  forget_previous_model(app);
  app.doc.model = std::move(model);
  app.doc.model.revision += 1;
  // What the file holds is worked out from its bytes once the question needs it: the model's own
  // document would cost a save on every open.
  mark_opened(app.doc, std::move(bytes));
  app.doc.project_path = std::move(path);
  // A project without cases keeps the active case of the default view.
  if (!app.doc.model.cases.empty())
    app.viewport.view.active_case = app.doc.model.cases.begin()->first;
  zoom_to_fit(app.viewport.camera, app.doc.model);
  app.status =
      fmt::format("{} {} segments, {} {}.", tr("Projet ouvert :", "Project opened:"),
                  app.doc.model.segments.size(), app.doc.model.cases.size(), tr("cas", "cases"));
  // The model opens, but every record that names a missing one is listed at once.
  if (auto dangling = dangling_references_text(app.doc.model)) show_error(app, *dangling);
}

// Touches no application state, so a failure costs the caller nothing. The text is a view over
// `bytes`, not a copy, and the encoding is checked before the parser sees it.
tl::expected<Model, std::string> project_from_bytes(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!valid_utf8(text)) {
    return tl::unexpected(
        std::string(tr("Ce fichier projet n'est pas de l'UTF-8.", "This project file is not UTF-8.")));
  }
  auto loaded = load_project(text);
  if (!loaded) return tl::unexpected(project_error_message(loaded.error()));
  return std::move(*loaded);
}

void choose_cad_file(AppState& app) {
  open_file_dialog(*app.platform, FileKind::ImportCad,
                   {dialog_filter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})},
                   dialog_start_folder(app));
}

void export_step(AppState& app) {
  save_file_dialog(*app.platform, FileKind::ExportStep, default_file_name(app, "modele", "stp"),
                   {dialog_filter("STEP", {"stp", "step"})}, dialog_start_folder(app));
}

void export_iges(AppState& app) {
  save_file_dialog(*app.platform, FileKind::ExportIges, default_file_name(app, "modele", "igs"),
                   {dialog_filter("IGES", {"igs", "iges"})}, dialog_start_folder(app));
}

void export_nastran(AppState& app) {
  // Brings the mesh up to date before the dialog; export_nastran_to does it again once a path is
  // chosen.
  refresh_mesh(app.doc);
  save_file_dialog(*app.platform, FileKind::ExportNastran, default_file_name(app, "modele", "bdf"),
                   {dialog_filter("Nastran bulk data", {"bdf", "nas", "dat"})},
                   dialog_start_folder(app));
}

// Tests go from no results, to results of an older model, to results without a case, so the
// message names the first thing missing. export_paraview_to checks currency again when the path
// arrives.
void export_paraview_results(AppState& app) {
  if (!app.doc.results) return show_error(app, no_results_text());
  if (!results_current(app.doc)) return show_error(app, stale_results_note());
  if (app.doc.results->cases.empty())
    return show_error(app, tr("Aucun cas résolu.", "No solved case."));
  if (!app.doc.mesh) return;
  save_file_dialog(*app.platform, FileKind::ExportParaView,
                   default_file_name(app, "resultats", "pvd"),
                   {dialog_filter("ParaView", {"pvd"})}, dialog_start_folder(app));
}

void export_html_report(AppState& app) {
  if (!app.doc.results) return show_error(app, no_results_text());
  if (!results_current(app.doc)) return show_error(app, stale_results_note());
  std::optional<std::string> stem;
  if (app.doc.project_path) stem = file_stem_text(*app.doc.project_path);
  // Does not use default_file_name because the suffix depends on the stem: "pont_rapport.html" for
  // a project named pont, plain "rapport.html" otherwise.
  save_file_dialog(*app.platform, FileKind::HtmlReport,
                   stem ? *stem + "_rapport.html" : std::string("rapport.html"),
                   {dialog_filter("Rapport HTML", {"html"})}, dialog_start_folder(app));
}

void export_animation(AppState& app, bool gif) {
  // modal_current is tested before app.doc.modal is dereferenced, so the order of these conditions
  // has to stay.
  const bool mode_shown =
      app.windows.modal_open && modal_current(app.doc) && app.doc.modal->mode_shown;
  const bool deformed_shown = app.viewport.view.deformed && results_current(app.doc);
  // Either a displayed mode or a displayed deformed shape is enough. The check runs before the
  // dialog, so no path is asked for when nothing would move.
  if (!mode_shown && !deformed_shown) {
    return show_error(app, tr("Rien à animer : afficher la déformée d'un cas calculé ou un mode "
                              "propre.",
                              "Nothing to animate: display a solved case's deformed shape or a "
                              "mode shape."));
  }
  if (gif) {
    save_file_dialog(*app.platform, FileKind::AnimationGif,
                     default_file_name(app, "animation", "gif"),
                     {dialog_filter("GIF animé", {"gif"})}, dialog_start_folder(app));
  } else {
    save_file_dialog(*app.platform, FileKind::AnimationAvi,
                     default_file_name(app, "animation", "avi"),
                     {dialog_filter("AVI (MJPEG)", {"avi"})}, dialog_start_folder(app));
  }
}

// Takes the pending events and applies them in the order given; this is where the answers to the
// dialogs opened above take effect.
void handle_dialog_result(AppState& app) {
  for (PlatformEvent& event : take_platform_events()) apply_event(app, event);
}

// Picks the first usable folder: the project's, then the last file's, then home. A relative
// "pont.talvorn" is resolved against the working directory, so from "/home/u/essais" it gives
// "/home/u/essais". The folder's existence is not checked.
std::optional<std::string> dialog_start_folder(
    const std::optional<std::filesystem::path>& project_path,
    const std::optional<std::filesystem::path>& last_file, const std::optional<std::string>& home) {
  // Pointers to the optionals avoid copying the paths; `*file` is the optional and `**file` the
  // path in it.
  for (const std::optional<std::filesystem::path>* file : {&project_path, &last_file}) {
    if (!*file || !(*file)->has_filename()) continue;
    // With an error code, a path that cannot be made absolute is skipped for the next candidate
    // instead of throwing.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(**file, ec);
    if (ec) continue;
    const std::filesystem::path folder = absolute.parent_path();
    if (!folder.empty()) return folder.string();
  }
  if (home && !home->empty()) return *home;
  return std::nullopt;
}

// Feeds the application's state to the overload above, which depends on nothing but its arguments
// and the working directory.
std::optional<std::string> dialog_start_folder(const AppState& app) {
  return dialog_start_folder(app.doc.project_path, app.doc.last_file,
                             app.environment.user_folders.home);
}

}  // namespace talvorn::app
