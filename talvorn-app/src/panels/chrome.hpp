// The bars around the viewport: the band under the menu bar (main tabs or the result path, the
// Solve group, the running job's progress) and the status line at the bottom of the window.
#pragma once

#include <string>
#include <string_view>

#include "panels/menus.hpp"
#include "oskelde/theme.hpp"

namespace talvorn::app {

struct AppState;

/// The band: the first row, then the job row while a job runs.
void band_contents(AppState& app, const MenuCommands& commands = shell_menu_commands());
/// First row of the band: the main tabs (or the result path), then the Solve group.
void main_tab_bar(AppState& app, const MenuCommands& commands);
/// "▶ Solve", "Results" and the count of checked cases, placed from the right edge leftwards.
void solve_group_ui(AppState& app);
/// Second row of the band: the job's message (a default when empty) and a thin progress bar.
void job_progress_line(std::string_view message, float fraction);
/// The status bar.
void status_line(AppState& app);
/// The status text, then the units note and the equilibrium check at the right end.
void status_caption(AppState& app);
void units_and_equilibrium_note(AppState& app);
/// The project's file name (or the unsaved-project text), for the menu bar's right end.
void project_name_label(AppState& app);

/// The texts these bars show, worked out from the state in the current language.
/// The third tab's label: "Cases", with the number of load cases when there is one.
std::string cases_tab_label(const AppState& app);
/// The count of checked cases of the Solve group.
std::string checked_count_label(const AppState& app);
/// The project label's text.
std::string project_name_text(const AppState& app);
/// The equilibrium check of the active case; empty when it is not shown.
std::string equilibrium_text(const AppState& app);
/// Colour of that count: warning text when no case is checked, else the text colour faded.
oskelde::Color32 checked_count_color(const AppState& app);
/// Whether "▶ Solve" may start a solve: a case is checked and no job runs.
bool solve_enabled(const AppState& app);
/// The band shows the result path (deformed shape or a result colouring).
bool result_view(const AppState& app);
/// Width of the job row's progress bar when `available` points are left after the message.
float job_bar_width(float available);

}  // namespace talvorn::app
