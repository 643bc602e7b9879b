#include <unistd.h>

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

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <imgui.h>

#include "ui_fixture.hpp"

using DesktopFollow = UiFixture;

TEST_F(DesktopFollow, SystemThemeFollowsTheGtkSettingsFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("oskelde-desktop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "gtk-3.0");
  const auto write = [&](const char* text) { std::ofstream(dir / "gtk-3.0" / "settings.ini") << text; };
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_theme = std::getenv("GTK_THEME");
  const std::string xdg_backup = saved_xdg != nullptr ? saved_xdg : "";
  const std::string theme_backup = saved_theme != nullptr ? saved_theme : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  unsetenv("GTK_THEME");
  Settings s;
  s.theme = Theme::System;
  write("[Settings]\ngtk-application-prefer-dark-theme=1\n");
  follow_desktop_scheme(ctx);
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 1) << "dark desktop: Night";
  // Read again only once the interval has passed.
  write("[Settings]\ngtk-theme-name=Adwaita\n");
  follow_desktop_scheme(ctx, 2.0);
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 1);
  ctx->Time += 2.5;
  follow_desktop_scheme(ctx, 2.0);
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 0) << "light desktop: Paper";
  if (saved_xdg != nullptr) {
    setenv("XDG_CONFIG_HOME", xdg_backup.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (saved_theme != nullptr) {
    setenv("GTK_THEME", theme_backup.c_str(), 1);
  }
  std::filesystem::remove_all(dir);
}
