// The commands that the frame loop, the file commands and the automation variables call but that
// this build does not have yet: each logs that it is not available and leaves the state as it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "automation.hpp"
#include "platform/frame.hpp"
#include "talvorn/core/mirror.hpp"

namespace talvorn::app {

struct AppState;

namespace unbuilt {

/// Starts the capture of the report's three views for the HTML report written to `path`.
void start_report_capture(AppState& app, const std::string& path);
/// Starts the capture of the displayed animation into a GIF (or AVI) file.
void start_animation_capture(AppState& app, const std::string& path, bool gif);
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

/// The selection commands of the Edit menu (Del and H in the viewport).
void delete_selected_segments(AppState& app);
void hide_selected_segments(AppState& app);

}  // namespace unbuilt
}  // namespace talvorn::app
