// The Natural modes window.
#pragma once

namespace talvorn::app {

struct AppState;

/// The window's content: supports, method, mode count, the run button and the modes found.
void modal_window_ui(AppState& app);

}  // namespace talvorn::app
