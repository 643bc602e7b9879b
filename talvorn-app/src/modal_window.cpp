#include "modal_window.hpp"

#include "app_state.hpp"

namespace talvorn::app {

void modal_window_ui(AppState&) {}

}  // namespace talvorn::app
