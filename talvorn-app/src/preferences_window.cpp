/*
 * Provides an empty window body that leaves `changed` as it was.
 */
#include "preferences_window.hpp"

#include "app_state.hpp"

namespace talvorn::app {

void preferences_window_ui(AppState&, bool&) {}

}  // namespace talvorn::app
