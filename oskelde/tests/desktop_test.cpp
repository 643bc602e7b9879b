#include <gtest/gtest.h>

#include "oskelde/theme.hpp"

using namespace oskelde;

TEST(DesktopScheme, FirstSourceThatSaysWins) {
  const std::string prefer_dark = "[Settings]\ngtk-application-prefer-dark-theme=1\ngtk-theme-name=Adwaita\n";
  const std::string dark_name = "[Settings]\ngtk-theme-name = \"Arc-Dark\"\n";
  const std::string light = "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=false\n";
  const std::string other_group = "[Other]\ngtk-application-prefer-dark-theme=1\n";
  struct Case {
    const char* what;
    DesktopScheme scheme;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"portal dark", {1U, std::string("Adwaita"), {}}, true},
      {"portal light", {2U, std::string("Adwaita:dark"), {}}, false},
      {"portal without preference", {0U, std::nullopt, {light}}, false},
      {"GTK_THEME with a dark variant", {std::nullopt, std::string("Adwaita:dark"), {}}, true},
      {"GTK_THEME light over dark files", {std::nullopt, std::string("Adwaita"), {prefer_dark}}, false},
      {"empty GTK_THEME is no answer", {std::nullopt, std::string(" "), {dark_name}}, true},
      {"prefer-dark flag", {std::nullopt, std::nullopt, {prefer_dark}}, true},
      {"theme name ending in -dark", {std::nullopt, std::nullopt, {dark_name}}, true},
      {"light settings", {std::nullopt, std::nullopt, {light}}, false},
      {"GTK 4 file before GTK 3", {std::nullopt, std::nullopt, {light, prefer_dark}}, false},
      {"a file that says nothing defers", {std::nullopt, std::nullopt, {other_group, dark_name}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(desktop_prefers_dark(c.scheme), c.dark);
  }
}
