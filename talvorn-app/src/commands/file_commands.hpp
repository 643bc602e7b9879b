// The commands of the File menu: new, open and save projects, the CAD import, the exports to other
// programs' formats, and the second half of every dialog, which applies what the platform queued.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include <tl/expected.hpp>

#include "talvorn/core/model.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::app {

struct AppState;

/// Starts a new project: the new-project model, no file, and nothing left of the previous model
/// (mesh, static, modal and study results, import report, overlaps, selections, undo history).
void new_project(AppState& app);
/// The open dialog for a project file.
void open_project(AppState& app);
/// Writes the project: at once to its file for a plain save of a project that has one, else
/// through the save dialog.
void save_project_file(AppState& app, bool save_as);
/// What `save_project_file` hands to `write_file` (no path when the dialog must ask); none when
/// the project cannot be written, the error then shown.
std::optional<SaveRequest> project_save_request(AppState& app, bool save_as);
/// The model in a project file's bytes, or the text the Error window shows (not UTF-8, or the
/// reader's error in the interface language): the same for Ouvrir… and the command line.
tl::expected<Model, std::string> project_from_bytes(std::span<const std::uint8_t> bytes);
/// Makes a project just read the one being edited, for Ouvrir… and the command line alike: what
/// belonged to the previous model goes, the first load case becomes the active one, the view fits
/// the model, the status line names what opened and references to missing records are listed.
/// `bytes` are the file's, kept for telling unsaved work later (`unsaved_changes`).
void adopt_opened_project(AppState& app, Model model, std::filesystem::path path, Bytes bytes);
/// Ctrl+S: a plain save.
inline void save_project(AppState& app) { save_project_file(app, false); }
/// The open dialog for a STEP or IGES file to import.
void choose_cad_file(AppState& app);
void export_step(AppState& app);
void export_iges(AppState& app);
/// Refreshes the mesh, then asks for the deck's file.
void export_nastran(AppState& app);
/// Refused in the Error window without current results.
void export_paraview_results(AppState& app);
void export_html_report(AppState& app);
/// Refused unless a solved deformed shape or a mode shape is displayed.
void export_animation(AppState& app, bool gif);

/// Applies every queued platform event in queue order; called by the frame loop once a frame.
void handle_dialog_result(AppState& app);

/// The folder the file dialogs open in: the project file's, else that of the last file opened,
/// imported or written in this run, else the user's home folder (`home`); none when none is
/// known. A path without a folder part stands in the current folder.
std::optional<std::string> dialog_start_folder(
    const std::optional<std::filesystem::path>& project_path,
    const std::optional<std::filesystem::path>& last_file, const std::optional<std::string>& home);
/// `dialog_start_folder` for the state's project, last file and home folder.
std::optional<std::string> dialog_start_folder(const AppState& app);

/// The stem of a file name: its last component without the last extension; a name whose only dot
/// leads stays whole. None when the last component is no normal name or not valid text.
std::optional<std::string> file_stem_text(const std::filesystem::path& path);
/// The last component of a path when it is a normal name and valid text.
std::optional<std::string> file_name_text(const std::filesystem::path& path);
/// The name a new project's file is first offered under.
inline constexpr std::string_view k_default_project_file = "projet.talvorn";
/// The project's name as documents show it: its file's stem, or that of
/// `k_default_project_file` while it has no file.
std::string project_name(const AppState& app);
/// "{stem}.{extension}" with the project file's stem, or `default_stem` without one.
std::string default_file_name(const AppState& app, std::string_view default_stem,
                              std::string_view extension);

/// Merges a STEP or IGES wireframe (chosen by the extension of `path`'s last component) into the
/// model as one undo step, then reports in the status line, the import report and the
/// overlapping-segments list, and frames the model. A file that cannot be read or imported only
/// shows its error.
void import_cad(AppState& app, const std::string& path, std::span<const std::uint8_t> bytes);
/// The status line of a successful import, in the current language.
std::string import_status_line(const io::ImportedWireframe& wireframe, std::uint64_t segments,
                               std::size_t nodes, std::uint64_t merges, std::uint64_t isolated,
                               std::uint64_t links, const std::vector<std::string>& warnings);

}  // namespace talvorn::app
