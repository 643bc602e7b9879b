// The side pane: the model, the library, the load cases and the study.
#pragma once

namespace talvorn::app {

struct AppState;

/// The content of the side pane.
void left_panel_ui(AppState& app);

}  // namespace talvorn::app
