#include "unbuilt_commands.hpp"

#include <type_traits>
#include <variant>

#include "app_state.hpp"
#include "log.hpp"

namespace talvorn::app::unbuilt {
namespace {

void unavailable(std::string_view what) {
  app_logger()->warn("{}: not available in this build", what);
}

}  // namespace

void handle_dialog_result(AppState& app) {
  for (PlatformEvent& event : take_platform_events()) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, FileWritten>) {
            app.status = e.status;
          } else if constexpr (std::is_same_v<E, Failed>) {
            app.error_message = e.message;
          } else {
            unavailable("opening " + e.path);
          }
        },
        event);
  }
}

void save_project(AppState&) { unavailable("saving the project"); }

void open_project(AppState&) { unavailable("opening a project"); }

void import_cad(AppState&, const std::string& name, std::string_view) {
  unavailable("TALVORN_IMPORT (" + name + ")");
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

void new_project(AppState&) { unavailable("the new project"); }

void open_project_dialog(AppState&) { unavailable("opening a project"); }

void save_project_file(AppState&, bool) { unavailable("saving the project"); }

void choose_cad_file(AppState&) { unavailable("the CAD import"); }

void export_step(AppState&) { unavailable("the STEP export"); }

void export_nastran(AppState&) { unavailable("the Nastran export"); }

void export_paraview_results(AppState&) { unavailable("the ParaView export"); }

void export_animation(AppState&, AnimationFormat) { unavailable("the animation export"); }

void export_iges(AppState&) { unavailable("the IGES export"); }

void export_html_report(AppState&) { unavailable("the HTML report"); }

void delete_selected_segments(AppState&) { unavailable("deleting the selection"); }

void hide_selected_segments(AppState&) { unavailable("hiding the selection"); }

}  // namespace talvorn::app::unbuilt
