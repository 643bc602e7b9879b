// The Natural modes window.
#pragma once

#include <cstddef>

#include <imgui.h>

namespace talvorn::app {

struct AppState;

/// How far below the top of the 3D view its axis gizmo (in the view's top-right corner) ends,
/// points.
inline constexpr float k_view_gizmo_bottom = 98.0F;

/// Where the window's top-right corner goes, screen pixels: 16 in from the right edge of the main
/// window and 40 down from its top, or lower, 8 below the view's axis gizmo, so that the window
/// covers neither the band's buttons (the Solve button sits at its right end) nor the gizmo.
ImVec2 modal_window_corner(const AppState& app);
/// The tallest the window may grow from that corner, pixels: down to 8 above the bottom of the
/// main window (a long list of modes then scrolls inside it).
float modal_window_max_height(const AppState& app);
/// The window's content: supports, method, mode count, the run button and the modes found.
void modal_window_ui(AppState& app);
/// The dense method is refused beyond its limit of free degrees of freedom.
bool dense_modal_too_large(std::size_t free_dofs, bool sparse);

}  // namespace talvorn::app
