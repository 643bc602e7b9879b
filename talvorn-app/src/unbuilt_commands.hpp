// The commands that the frame loop and the automation variables call but that this build does not
// have yet: each logs that it is not available and leaves the state as it is (the dialog outcomes
// are taken in as far as the status line and the Error window go).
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

/// Applies the queued platform events: a written file's status goes to the status line, a
/// failure to the Error window; opened files and chosen paths are not taken in yet.
void handle_dialog_result(AppState& app);
/// Ctrl+S: saves the project without asking for a new name.
void save_project(AppState& app);
/// Ctrl+O: the open-project dialog.
void open_project(AppState& app);
/// The CAD import of a file read whole (`name` chooses the reader by its extension).
void import_cad(AppState& app, const std::string& name, std::string_view bytes);
/// Mirrors the selected segments about a plane.
void mirror_selection(AppState& app, MirrorPlane plane);

}  // namespace unbuilt
}  // namespace talvorn::app
