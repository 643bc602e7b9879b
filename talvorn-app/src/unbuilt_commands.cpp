/*
 * Placeholder commands that read neither the state nor the plane: each passes a fixed description
 * to one shared helper, which writes it as a warning.
 */
#include "unbuilt_commands.hpp"

#include "app_state.hpp"
#include "log.hpp"

namespace talvorn::app::unbuilt {
namespace {

void unavailable(std::string_view what) {
  app_logger()->warn("{}: not available in this build", what);
}

}  // namespace

void mirror_selection(AppState&, MirrorPlane) { unavailable("TALVORN_MIRROR"); }

void delete_selected_segments(AppState&) { unavailable("deleting the selection"); }

void hide_selected_segments(AppState&) { unavailable("hiding the selection"); }

}  // namespace talvorn::app::unbuilt
