// The Preferences window.
#pragma once

#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct AppState;

/// The window's content; sets `changed` when a preference changed in this frame.
void preferences_window_ui(AppState& app, bool& changed);
/// Colour of unassigned segments when the preferences hold none, for a dark or a light palette.
Rgb unassigned_theme_color(bool dark);

}  // namespace talvorn::app
