// The commands that the frame loop and the automation variables call but that this build does not
// have yet: each logs that it is not available and leaves the state as it is (the dialog outcomes
// are taken in as far as the status line and the Error window go).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "automation.hpp"
#include "capture_session.hpp"
#include "platform/frame.hpp"
#include "talvorn/core/mirror.hpp"

namespace talvorn::app {

struct AppState;

namespace unbuilt {

/// Applies the queued platform events: a written file's status goes to the status line, a
/// failure to the Error window; opened files and chosen paths are not taken in yet.
void handle_dialog_result(AppState& app);
/// Ctrl+S: saves the project without asking for a new name.
void save_project(AppState& app);
/// Ctrl+O: the open-project dialog.
void open_project(AppState& app);
/// The CAD import of a file read whole (`name` chooses the reader by its extension).
void import_cad(AppState& app, const std::string& name, std::string_view bytes);
/// Mirrors the selected segments about a plane.
void mirror_selection(AppState& app, MirrorPlane plane);
/// Captures the deformed-shape animation into a GIF or AVI file.
void capture_animation(AppState& app, CaptureRequest kind, const std::filesystem::path& file);
/// Captures the report's three views and writes the HTML report.
void capture_report(AppState& app, const std::filesystem::path& file);
/// The capture engine's step of a frame (nothing while no capture runs).
void run_capture(AppState& app, Frame& frame);
/// The CSV and HTML exports asked for by the study windows.
void export_sensor_readings(AppState& app);
void export_study_table(AppState& app);
void export_tradeoff_page(AppState& app);

/// The commands of the File menu.
void new_project(AppState& app);
void open_project_dialog(AppState& app);
void save_project_file(AppState& app, bool save_as);
void choose_cad_file(AppState& app);
void export_step(AppState& app);
void export_nastran(AppState& app);
void export_paraview_results(AppState& app);
void export_animation(AppState& app, AnimationFormat format);
void export_iges(AppState& app);
void export_html_report(AppState& app);
/// The selection commands of the Edit menu (Del and H in the viewport).
void delete_selected_segments(AppState& app);
void hide_selected_segments(AppState& app);

}  // namespace unbuilt
}  // namespace talvorn::app
