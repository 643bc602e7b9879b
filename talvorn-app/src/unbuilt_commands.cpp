#include "unbuilt_commands.hpp"

#include "app_state.hpp"
#include "log.hpp"

namespace talvorn::app::unbuilt {
namespace {

void unavailable(std::string_view what) {
  app_logger()->warn("{}: not available in this build", what);
}

}  // namespace

void start_report_capture(AppState&, const std::string& path) {
  unavailable("the report capture (" + path + ")");
}

void start_animation_capture(AppState&, const std::string& path, bool) {
  unavailable("the animation capture (" + path + ")");
}

void mirror_selection(AppState&, MirrorPlane) { unavailable("TALVORN_MIRROR"); }

void capture_animation(AppState&, CaptureRequest, const std::filesystem::path& file) {
  unavailable("TALVORN_CAPTURE (" + file.string() + ")");
}

void capture_report(AppState&, const std::filesystem::path& file) {
  unavailable("TALVORN_CAPTURE (" + file.string() + ")");
}

void run_capture(AppState&, Frame&) {}

void export_sensor_readings(AppState&) { unavailable("the sensor readings export"); }

void export_study_table(AppState&) { unavailable("the study table export"); }

void export_tradeoff_page(AppState&) { unavailable("the trade-off page export"); }

void delete_selected_segments(AppState&) { unavailable("deleting the selection"); }

void hide_selected_segments(AppState&) { unavailable("hiding the selection"); }

}  // namespace talvorn::app::unbuilt
