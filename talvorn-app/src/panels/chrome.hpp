// The bars around the viewport: the band under the menu bar (main tabs or the result path, the
// Solve group, the running job's progress) and the status line at the bottom of the window.
#pragma once

#include <string>
#include <string_view>

#include "panels/menus.hpp"
#include "oskelde/theme.hpp"

namespace talvorn::app {

struct PanelScope;

/// The band: the first row, then the job row while a job runs.
void band_contents(const PanelScope& scope, const MenuCommands& commands);
/// First row of the band: the main tabs (or the result path), then the Solve group.
void main_tab_bar(const PanelScope& scope, const MenuCommands& commands);
/// "▶ Solve", "Results" and the count of checked cases, placed from the right edge leftwards.
void solve_group_ui(const PanelScope& scope);
/// Second row of the band: the job's message (a default when empty) and a thin progress bar.
void job_progress_line(std::string_view message, float fraction);
/// The status bar.
void status_line(const PanelScope& scope);
/// The status text, then the units note and the equilibrium check at the right end.
void status_caption(const PanelScope& scope);
void units_and_equilibrium_note(const PanelScope& scope);
/// The project's file name (or the unsaved-project text), for the menu bar's right end.
void project_name_label(const PanelScope& scope);

/// The texts these bars show, worked out from the records in the current language.
/// The third tab's label: "Cases", with the number of load cases when there is one.
std::string cases_tab_label(const PanelScope& scope);
/// The count of checked cases of the Solve group.
std::string checked_count_label(const PanelScope& scope);
/// The project label's text.
std::string project_name_text(const PanelScope& scope);
/// What the status bar shows on its left.
struct StatusShown {
  std::string text;
  /// Drawn in the warning colour.
  bool warning = false;
};
/// The status line; while it still reports the solve whose results the model has since left,
/// the stale-results text in its place, and a solve's report whose cases carry warnings in the
/// warning colour.
StatusShown shown_status(const PanelScope& scope);
/// Whether the right end of the status bar shows the stale-results text where the equilibrium
/// check of the active case would be: its results exist but no longer match the model, and the
/// status line does not already say so.
bool stale_note_beside_status(const PanelScope& scope);
/// The equilibrium check of the active case; empty when it is not shown.
std::string equilibrium_text(const PanelScope& scope);
/// Colour of that count: warning text when no case is checked, else the text colour faded.
oskelde::Color32 checked_count_color(const PanelScope& scope);
/// Whether "▶ Solve" may start a solve: a case is checked and no job runs.
bool solve_enabled(const PanelScope& scope);
/// The band shows the result path (deformed shape or a result colouring).
bool result_view(const PanelScope& scope);
/// Width of the job row's progress bar when `available` points are left after the message.
float job_bar_width(float available);

}  // namespace talvorn::app
