// The process environment, read once at start-up into one record that is handed down: the only
// place the program asks the system for a variable.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::app {

/// The variables of the initial view: each is on when the variable is set, whatever its value
/// (the empty value included).
struct ViewVariables {
  /// TALVORN_WIREFRAME.
  bool wireframe = false;
  /// TALVORN_SHOW_MESH.
  bool show_mesh = false;
  /// TALVORN_ANIMATE.
  bool animate = false;
  friend bool operator==(const ViewVariables&, const ViewVariables&) = default;
};

/// The per-user folders the preferences folder is found from; raw values, none when unset.
struct UserFolderVariables {
  /// LOCALAPPDATA.
  std::optional<std::string> local_app_data;
  /// XDG_DATA_HOME.
  std::optional<std::string> xdg_data_home;
  /// HOME.
  std::optional<std::string> home;
  friend bool operator==(const UserFolderVariables&, const UserFolderVariables&) = default;
};

/// The variables the desktop's dark or light preference is read from (with HOME, kept among the
/// user folders); raw values, none when unset.
struct DesktopVariables {
  /// GTK_THEME: a theme name, "Adwaita:dark" for a dark variant.
  std::optional<std::string> gtk_theme;
  /// XDG_CONFIG_HOME: the folder of gtk-3.0/settings.ini and gtk-4.0/settings.ini.
  std::optional<std::string> xdg_config_home;
  friend bool operator==(const DesktopVariables&, const DesktopVariables&) = default;
};

/// The variables of scripted runs, read by the start-up steps and the per-frame hooks: the raw
/// bytes of a value (its readers decide whether it must be text), none when unset; a flag is set
/// when the variable is, whatever its value.
struct AutomationVariables {
  /// TALVORN_IMPORT: a CAD file imported at start-up.
  std::optional<std::string> import_path;
  /// TALVORN_MIRROR: "plane[:ids]" mirrored at start-up.
  std::optional<std::string> mirror;
  /// TALVORN_EXPORT: the folder the scripted exports go to.
  std::optional<std::string> export_folder;
  /// TALVORN_SENSORS: the sensor readings window open.
  bool sensors = false;
  /// TALVORN_STUDY: the study run at start-up.
  bool study = false;
  /// TALVORN_TEST_MAIN_TAB: the side pane's tab shown ("0" to "3").
  std::optional<std::string> main_tab;
  /// TALVORN_SELECT_NODE: the node selected.
  std::optional<std::string> select_node;
  /// TALVORN_SELECT_SEG: the segments selected.
  std::optional<std::string> select_segments;
  /// TALVORN_EDIT_SCALE: the scale editor open.
  bool edit_scale = false;
  /// TALVORN_LICENSES: the licences window open.
  bool licenses = false;
  /// TALVORN_HIDE: the segments hidden.
  std::optional<std::string> hide;
  /// TALVORN_PREFS: the preferences window open.
  bool prefs = false;
  /// TALVORN_MODAL: the modal analysis run ("free", "sparse" or any other value).
  std::optional<std::string> modal;
  /// TALVORN_WIREFRAME again: the last start-up steps turn the wireframe display on as well.
  bool wireframe = false;
  /// TALVORN_AUTOSOLVE: the checked cases solved ("energy" colours by strain energy).
  std::optional<std::string> autosolve;
  /// TALVORN_SCREENSHOT: the file the window's picture is written to, then the run ends.
  std::optional<std::string> screenshot;
  /// TALVORN_SCREENSHOT_DELAY_S: seconds before the screenshot.
  std::optional<std::string> screenshot_delay;
  /// TALVORN_CAPTURE: the capture made once results exist ("gif", "avi", "report").
  std::optional<std::string> capture;
  /// TALVORN_DEBUG_REPAINT: the repaint counts logged.
  bool debug_repaint = false;
  /// TALVORN_TRADEOFF: the trade-off window opened once study results exist.
  bool tradeoff = false;
  friend bool operator==(const AutomationVariables&, const AutomationVariables&) = default;
};

/// Everything the program takes from its environment, read once in `main`
/// (`read_program_environment`) and handed to whoever needs a piece of it; the tests build it.
struct ProgramEnvironment {
  /// TALVORN_RENDERER when set and valid UTF-8 text.
  std::optional<std::string> renderer;
  /// TALVORN_FALLBACK set, whatever its value: this process is the relaunch.
  bool fallback = false;
  /// TALVORN_FALLBACK_CHANNEL when set and valid UTF-8 text: the number of the descriptor on
  /// which the relaunched run reports to the first process.
  std::optional<std::string> fallback_channel;
  /// TALVORN_NO_SPLASH set, whatever its value.
  bool no_splash = false;
  /// TALVORN_FAKE_POINTER when set and valid UTF-8 text: a scripted pointer "fx,fy".
  std::optional<std::string> fake_pointer;
  /// TALVORN_MESSAGE_BOX_TIMEOUT_MS when set and valid UTF-8 text.
  std::optional<std::string> message_box_timeout_ms;
  /// TALVORN_TEST_BROKEN_SHADER set, whatever its value.
  bool test_broken_shader = false;
  /// TALVORN_SOLVER and TALVORN_THREADS.
  LinearAlgebraVariables linear_algebra;
  ViewVariables view;
  UserFolderVariables user_folders;
  DesktopVariables desktop;
  AutomationVariables automation;
  friend bool operator==(const ProgramEnvironment&, const ProgramEnvironment&) = default;
};

/// Reads a variable: its raw bytes, none when unset.
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;

/// The record filled through `lookup`.
ProgramEnvironment program_environment_from(const VariableLookup& lookup);
/// The record of this process's environment; the one reader of the environment, called once.
ProgramEnvironment read_program_environment();

}  // namespace talvorn::app
