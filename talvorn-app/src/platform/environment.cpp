/*
 * Fills one record from environment variables, each looked up by name. The mapping goes through a
 * callable, so it works equally on the real process environment and on values supplied by a
 * caller; read_program_environment plugs in std::getenv. Each variable is taken in one of three
 * ways: as raw bytes, as mere presence, or as text that must be valid UTF-8.
 */
#include "platform/environment.hpp"

#include <cstdlib>

#include "talvorn/core/utf8.hpp"

namespace talvorn::app {

ProgramEnvironment program_environment_from(const VariableLookup& lookup) {
  const auto raw = [&](const char* name) { return lookup(name); };
  // Presence alone decides, so TALVORN_ANIMATE=0 turns the flag on just as 1 does.
  const auto set = [&](const char* name) { return lookup(name).has_value(); };
  // A value that is not UTF-8 text counts as unset for the readers that want text.
  const auto text = [&](const char* name) {
    std::optional<std::string> value = lookup(name);
    if (value && !valid_utf8(*value)) value.reset();
    return value;
  };

  ProgramEnvironment env;
  env.renderer = text("TALVORN_RENDERER");
  env.fallback = set("TALVORN_FALLBACK");
  env.fallback_channel = text("TALVORN_FALLBACK_CHANNEL");
  env.no_splash = set("TALVORN_NO_SPLASH");
  env.fake_pointer = text("TALVORN_FAKE_POINTER");
  env.message_box_timeout_ms = text("TALVORN_MESSAGE_BOX_TIMEOUT_MS");
  env.test_broken_shader = set("TALVORN_TEST_BROKEN_SHADER");
  env.linear_algebra.solver = raw("TALVORN_SOLVER");
  env.linear_algebra.threads = raw("TALVORN_THREADS");

  env.view.wireframe = set("TALVORN_WIREFRAME");
  env.view.show_mesh = set("TALVORN_SHOW_MESH");
  env.view.animate = set("TALVORN_ANIMATE");

  env.user_folders.local_app_data = raw("LOCALAPPDATA");
  env.user_folders.xdg_data_home = raw("XDG_DATA_HOME");
  env.user_folders.home = raw("HOME");
  env.desktop.gtk_theme = raw("GTK_THEME");
  env.desktop.xdg_config_home = raw("XDG_CONFIG_HOME");

  AutomationVariables& a = env.automation;
  a.import_path = raw("TALVORN_IMPORT");
  a.mirror = raw("TALVORN_MIRROR");
  a.export_folder = raw("TALVORN_EXPORT");
  a.sensors = set("TALVORN_SENSORS");
  a.study = set("TALVORN_STUDY");
  a.main_tab = raw("TALVORN_TEST_MAIN_TAB");
  a.select_node = raw("TALVORN_SELECT_NODE");
  a.select_segments = raw("TALVORN_SELECT_SEG");
  a.edit_scale = set("TALVORN_EDIT_SCALE");
  a.licenses = set("TALVORN_LICENSES");
  a.hide = raw("TALVORN_HIDE");
  a.prefs = set("TALVORN_PREFS");
  a.modal = raw("TALVORN_MODAL");
  // Copies the flag read above instead of looking it up again, so the view block has to be filled
  // before this line.
  a.wireframe = env.view.wireframe;
  a.autosolve = raw("TALVORN_AUTOSOLVE");
  a.screenshot = raw("TALVORN_SCREENSHOT");
  a.screenshot_delay = raw("TALVORN_SCREENSHOT_DELAY_S");
  a.capture = raw("TALVORN_CAPTURE");
  a.debug_repaint = set("TALVORN_DEBUG_REPAINT");
  a.tradeoff = set("TALVORN_TRADEOFF");
  return env;
}

ProgramEnvironment read_program_environment() {
  return program_environment_from([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // Must precede the string construction, which is undefined for a null pointer. A variable set
    // to nothing passes this test and becomes an empty string, so it still counts as set.
    if (value == nullptr) return std::nullopt;
    // Copies the bytes at once, because the storage behind getenv may change when the environment
    // is modified later.
    return std::string(value);
  });
}

}  // namespace talvorn::app
