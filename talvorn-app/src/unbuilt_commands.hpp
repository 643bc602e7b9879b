// The commands that the frame loop, the file commands and the automation variables call but that
// this build does not have yet: each logs that it is not available and leaves the state as it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "automation.hpp"
#include "platform/frame.hpp"
#include "talvorn/core/mirror.hpp"

namespace talvorn::app {

struct AppState;

namespace unbuilt {

/// Mirrors the selected segments about a plane.
void mirror_selection(AppState& app, MirrorPlane plane);

/// The selection commands of the Edit menu (Del and H in the viewport).
void delete_selected_segments(AppState& app);
void hide_selected_segments(AppState& app);

}  // namespace unbuilt
}  // namespace talvorn::app
