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

}  // namespace talvorn::app::unbuilt
