// The menu bar at the top of the main window: the brand, the menus File, Edit, View, Solve and ?,
// and the project's name at the right end. The menus keep no state: every entry is worked out
// from the records they are handed each frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>


namespace talvorn::app {

struct PanelScope;

/// The commands the menus and the band run, each bound to the state it acts on, replaceable as a
/// whole so that a test can see which one an entry calls.
struct MenuCommands {
  std::function<void()> new_project;
  std::function<void()> open_project;
  /// The flag is save-as.
  std::function<void(bool)> save_project_file;
  std::function<void()> choose_cad_file;
  std::function<void()> export_step;
  std::function<void()> export_nastran;
  std::function<void()> export_paraview_results;
  /// The flag chooses GIF, else AVI.
  std::function<void(bool)> export_animation;
  std::function<void()> export_iges;
  std::function<void()> export_html_report;
  std::function<void()> delete_selected_segments;
  std::function<void()> hide_selected_segments;
};

/// One entry of an open menu as drawn in this frame, for the tests: its label (shortcut apart),
/// its state and where it lies on the screen. A separator has the label "—".
struct MenuEntryRecord {
  std::string label;
  std::string shortcut;
  bool enabled = true;
  /// A check box that is ticked or a selectable shown selected.
  bool selected = false;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  /// The title of a menu of the bar (its place is only right while the menu is closed).
  bool menu_title = false;
};
/// Every entry of the menus, every button of the band and the splash's continue button drawn from
/// now on is appended to `log`; none stops the recording.
void record_menu_entries(std::vector<MenuEntryRecord>* log);
/// Records an item drawn at `min`..`max` (screen pixels) while a log is set.
void note_drawn_entry(std::string_view label, std::string_view shortcut, bool enabled,
                      bool selected, ImVec2 min, ImVec2 max);

/// The whole bar; called once a frame inside the menu-bar panel. While a capture runs no
/// animation export can start.
void menu_bar_ui(const PanelScope& scope, const MenuCommands& commands, bool capture_running);
/// The contents of the menus, drawn while each is open.
void file_menu_ui(const PanelScope& scope, const MenuCommands& commands, bool capture_running);
void edit_menu_ui(const PanelScope& scope, const MenuCommands& commands);
void view_menu_ui(const PanelScope& scope);
void solve_menu_ui(const PanelScope& scope);
/// The "?" menu: it only opens the splash (as the about box) and the licences window.
void help_menu_ui(bool& splash_open, bool& licences_open);

/// The brand header at the left of the bar: the title "Talvorn" and the version.
void menu_brand_header();

}  // namespace talvorn::app
