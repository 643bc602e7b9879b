/*
 * Checks how a set of environment variables becomes a ProgramEnvironment, one variable at a time.
 * All tests but the last hand program_environment_from a lookup over a map, so the real process
 * environment plays no part; the last goes through setenv and read_program_environment. Each table
 * row pairs a variable with a setter that turns a default ProgramEnvironment into the expected
 * one, and whole objects are compared, so a value that also lands in a second field fails. The
 * three tables split the variables by rule: bytes kept as they are, text only, and switches that
 * are on when present.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace talvorn::app {
namespace {

/// An environment made of a table.
VariableLookup lookup_of(std::map<std::string, std::string> vars) {
  // The map is moved into the closure, so the lookup owns its table after the argument is gone. A
  // name whose value is empty gives an empty string, not nullopt, which keeps set-but-empty apart
  // from unset.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

using Setter = std::function<void(ProgramEnvironment&, const std::string&)>;
// The setter gets a default object and the value under test; the rows for switches ignore the
// value.
struct Case {
  const char* name;
  Setter set;
};

TEST(Environment, NothingSetGivesTheDefaults) {
  EXPECT_EQ(program_environment_from(lookup_of({})), ProgramEnvironment{});
}

TEST(Environment, ValuesKeepTheirBytesWhetherTextOrNot) {
  const Case cases[] = {
      {"TALVORN_SOLVER", [](auto& e, auto& v) { e.linear_algebra.solver = v; }},
      {"TALVORN_THREADS", [](auto& e, auto& v) { e.linear_algebra.threads = v; }},
      {"LOCALAPPDATA", [](auto& e, auto& v) { e.user_folders.local_app_data = v; }},
      {"XDG_DATA_HOME", [](auto& e, auto& v) { e.user_folders.xdg_data_home = v; }},
      {"HOME", [](auto& e, auto& v) { e.user_folders.home = v; }},
      {"GTK_THEME", [](auto& e, auto& v) { e.desktop.gtk_theme = v; }},
      {"XDG_CONFIG_HOME", [](auto& e, auto& v) { e.desktop.xdg_config_home = v; }},
      {"TALVORN_IMPORT", [](auto& e, auto& v) { e.automation.import_path = v; }},
      {"TALVORN_MIRROR", [](auto& e, auto& v) { e.automation.mirror = v; }},
      {"TALVORN_EXPORT", [](auto& e, auto& v) { e.automation.export_folder = v; }},
      {"TALVORN_TEST_MAIN_TAB", [](auto& e, auto& v) { e.automation.main_tab = v; }},
      {"TALVORN_SELECT_NODE", [](auto& e, auto& v) { e.automation.select_node = v; }},
      {"TALVORN_SELECT_SEG", [](auto& e, auto& v) { e.automation.select_segments = v; }},
      {"TALVORN_HIDE", [](auto& e, auto& v) { e.automation.hide = v; }},
      {"TALVORN_MODAL", [](auto& e, auto& v) { e.automation.modal = v; }},
      {"TALVORN_AUTOSOLVE", [](auto& e, auto& v) { e.automation.autosolve = v; }},
      {"TALVORN_SCREENSHOT", [](auto& e, auto& v) { e.automation.screenshot = v; }},
      {"TALVORN_SCREENSHOT_DELAY_S", [](auto& e, auto& v) { e.automation.screenshot_delay = v; }},
      {"TALVORN_CAPTURE", [](auto& e, auto& v) { e.automation.capture = v; }},
  };
  for (const Case& c : cases) {
    // Empty, é in UTF-8 (C3 A9), and é as the single Latin-1 byte E9, which alone is not valid
    // UTF-8. All three must arrive unchanged, the empty one as a present value.
    for (const std::string value : {"", "caf\xC3\xA9", "caf\xE9"}) {
      SCOPED_TRACE(std::string(c.name) + "=" + value);
      ProgramEnvironment expected;
      c.set(expected, value);
      EXPECT_EQ(program_environment_from(lookup_of({{c.name, value}})), expected);
    }
  }
}

TEST(Environment, TextValuesThatAreNotTextCountAsUnset) {
  const Case cases[] = {
      {"TALVORN_RENDERER", [](auto& e, auto& v) { e.renderer = v; }},
      {"TALVORN_FAKE_POINTER", [](auto& e, auto& v) { e.fake_pointer = v; }},
      {"TALVORN_MESSAGE_BOX_TIMEOUT_MS", [](auto& e, auto& v) { e.message_box_timeout_ms = v; }},
      {"TALVORN_FALLBACK_CHANNEL", [](auto& e, auto& v) { e.fallback_channel = v; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string value : {"", "vulk", "0.5,0.5", "caf\xC3\xA9"}) {
      ProgramEnvironment expected;
      c.set(expected, value);
      EXPECT_EQ(program_environment_from(lookup_of({{c.name, value}})), expected) << value;
    }
    // E9 opens a three-byte UTF-8 sequence and nothing follows it, so the value is not text and
    // the result must equal the defaults, as if the variable were missing.
    EXPECT_EQ(program_environment_from(lookup_of({{c.name, "caf\xE9"}})), ProgramEnvironment{});
  }
}

TEST(Environment, SwitchesAreOnWhateverTheValue) {
  const Case cases[] = {
      {"TALVORN_FALLBACK", [](auto& e, auto&) { e.fallback = true; }},
      {"TALVORN_NO_SPLASH", [](auto& e, auto&) { e.no_splash = true; }},
      {"TALVORN_TEST_BROKEN_SHADER", [](auto& e, auto&) { e.test_broken_shader = true; }},
      // The wireframe display is asked for by the initial view and by the start-up steps.
      {"TALVORN_WIREFRAME",
       [](auto& e, auto&) {
         e.view.wireframe = true;
         e.automation.wireframe = true;
       }},
      {"TALVORN_SHOW_MESH", [](auto& e, auto&) { e.view.show_mesh = true; }},
      {"TALVORN_ANIMATE", [](auto& e, auto&) { e.view.animate = true; }},
      {"TALVORN_SENSORS", [](auto& e, auto&) { e.automation.sensors = true; }},
      {"TALVORN_STUDY", [](auto& e, auto&) { e.automation.study = true; }},
      {"TALVORN_EDIT_SCALE", [](auto& e, auto&) { e.automation.edit_scale = true; }},
      {"TALVORN_LICENSES", [](auto& e, auto&) { e.automation.licenses = true; }},
      {"TALVORN_PREFS", [](auto& e, auto&) { e.automation.prefs = true; }},
      {"TALVORN_DEBUG_REPAINT", [](auto& e, auto&) { e.automation.debug_repaint = true; }},
      {"TALVORN_TRADEOFF", [](auto& e, auto&) { e.automation.tradeoff = true; }},
  };
  for (const Case& c : cases) {
    // Presence alone counts: an empty value, 0, no, false and the byte FF, which no UTF-8 text
    // contains, all turn the switch on.
    for (const std::string value : {"", "0", "no", "false", "\xFF"}) {
      SCOPED_TRACE(std::string(c.name) + "=" + value);
      ProgramEnvironment expected;
      c.set(expected, value);
      EXPECT_EQ(program_environment_from(lookup_of({{c.name, value}})), expected);
    }
  }
}

TEST(Environment, ReadsTheProcessEnvironment) {
  constexpr const char* k_name = "TALVORN_SELECT_NODE";
  const char* before = std::getenv(k_name);
  // The value is copied before setenv, since the pointer from getenv may stop being valid once the
  // environment changes.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv(k_name, "caf\xE9", 1);
  EXPECT_EQ(read_program_environment().automation.select_node, "caf\xE9");
  ::unsetenv(k_name);
  EXPECT_EQ(read_program_environment().automation.select_node, std::nullopt);
  // When the variable was unset at the start, the unsetenv above has already put that back.
  if (saved) ::setenv(k_name, saved->c_str(), 1);
}

}  // namespace
}  // namespace talvorn::app
