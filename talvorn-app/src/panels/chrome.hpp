// The contents of the bars around the viewport: the menu bar, the band under it and the status
// line at the bottom of the window.
#pragma once

namespace talvorn::app {

struct AppState;

/// The menu bar: the brand, then the menus File, Edit, View, Solve and ?.
void menu_bar_ui(AppState& app);
/// The band: the main tabs and the Solve group.
void band_contents(AppState& app);
/// The status bar: the status text.
void status_line(AppState& app);

}  // namespace talvorn::app
