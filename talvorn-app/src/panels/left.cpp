#include "panels/left.hpp"

#include "app_state.hpp"

namespace talvorn::app {

void left_panel_ui(AppState&) {}

}  // namespace talvorn::app
