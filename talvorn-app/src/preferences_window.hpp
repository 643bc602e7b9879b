// The Preferences window.
#pragma once

namespace talvorn::app {

struct AppState;

/// The window's content; sets `changed` when a preference changed in this frame.
void preferences_window_ui(AppState& app, bool& changed);

}  // namespace talvorn::app
