// The 3D view in the central area.
#pragma once

struct ImGuiContext;

namespace talvorn::app {

struct AppState;

/// Draws the 3D view and records its rectangle in `app.viewport_rect`.
void viewport_ui(ImGuiContext* ctx, AppState& app);

}  // namespace talvorn::app
