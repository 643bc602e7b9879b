// The Natural modes window.
#pragma once

namespace talvorn::app {

struct AppState;

/// The window's content: supports, method, mode count, the run button and the modes found.
void modal_window_ui(AppState& app);
/// The "Supports:" row: free-free, or the supports of one load case of the model.
void modal_supports_list(AppState& app);
/// The "Method:" row: the dense method, or the sparse iterative one.
void modal_method_list(AppState& app);

}  // namespace talvorn::app
