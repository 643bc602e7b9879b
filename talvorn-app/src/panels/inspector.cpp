#include "panels/inspector.hpp"

#include "app_state.hpp"

namespace talvorn::app {

void inspector_ui(AppState&) {}

}  // namespace talvorn::app
