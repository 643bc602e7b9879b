/*
 * Tests how the desktop's dark or light preference is found and followed. The first test decides
 * from values held in memory, the next two read settings files from a temporary folder, and the
 * last drives a UI context whose clock is moved by hand. Sources are handed in explicitly, so the
 * settings of the user running the tests play no part. An answer is dark, light or none, and the
 * last differs from light.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "oskelde/theme.hpp"

using namespace oskelde;

TEST(DesktopScheme, FirstSourceThatSaysWins) {
  const std::string prefer_dark = "[Settings]\ngtk-application-prefer-dark-theme=1\ngtk-theme-name=Adwaita\n";
  // The spaces around the equals sign and the quotes must be stripped, or the name would not end
  // in -dark.
  const std::string dark_name = "[Settings]\ngtk-theme-name = \"Arc-Dark\"\n";
  const std::string light = "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=false\n";
  // The flag is right but the group is not, so it must count as no answer.
  const std::string other_group = "[Other]\ngtk-application-prefer-dark-theme=1\n";
  struct Case {
    const char* what;
    // The initialisers below give the portal's number, the GTK_THEME text and the contents of the
    // settings files, in that order of precedence.
    DesktopScheme scheme;
    std::optional<bool> dark;
  };
  // Several cases set a source against a weaker one that says the opposite, so they fail if the
  // order changes: the portal's 2 gives light although GTK_THEME names a dark variant. A portal
  // value of 0 states no preference and passes the question on.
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

#include <filesystem>
#include <fstream>

#include <imgui.h>

#include "ui_fixture.hpp"

namespace {

/// A private folder standing for the user's home, removed at the end.
class HomeFolder {
 public:
  // The tag keeps the tests apart and the process id keeps parallel runs apart.
  explicit HomeFolder(const char* tag)
      : path_(std::filesystem::temp_directory_path() /
              ("oskelde-desktop-" + std::string(tag) + "-" + std::to_string(::getpid()))) {
    // Process ids are reused, so a folder left behind by an interrupted run is cleared first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~HomeFolder() { std::filesystem::remove_all(path_); }
  // A copy would remove the folder while the other object still used it.
  HomeFolder(const HomeFolder&) = delete;
  HomeFolder& operator=(const HomeFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  /// Writes `text` as the settings.ini of `dir` ("gtk-3.0") under `config`.
  static void write_settings(const std::filesystem::path& config, const char* dir, const std::string& text) {
    std::filesystem::create_directories(config / dir);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything reads it. An existing file is replaced.
    std::ofstream(config / dir / "settings.ini") << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(DesktopScheme, ReadFromTheVariablesHandedInAndTheSettingsFiles) {
  HomeFolder home("read");
  const std::filesystem::path config = home.path() / "config";
  const std::string home_text = home.path().string();
  const std::string config_text = config.string();
  struct Case {
    const char* what;
    // Filled in the order GTK_THEME, XDG_CONFIG_HOME, home.
    DesktopSources sources;
    const char* gtk3;  // settings.ini of gtk-3.0 in the configuration folder, none when null
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"GTK_THEME Adwaita:dark", {std::string("Adwaita:dark"), config_text, home_text}, nullptr, true},
      {"GTK_THEME light over a dark file", {std::string("Adwaita"), config_text, home_text},
       "[Settings]\ngtk-application-prefer-dark-theme=true\n", false},
      {"prefer-dark true", {std::nullopt, config_text, home_text},
       "[Settings]\ngtk-application-prefer-dark-theme=true\n", true},
      {"prefer-dark false", {std::nullopt, config_text, home_text},
       "[Settings]\ngtk-application-prefer-dark-theme=false\n", false},
      {"theme name ending in -dark", {std::nullopt, config_text, home_text},
       "[Settings]\ngtk-theme-name=Adwaita-dark\n", true},
      {"no variable, no file", {std::nullopt, config_text, home_text}, nullptr, std::nullopt},
      {"nothing handed in", {}, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the file of one case would answer for the next case that writes none.
    std::filesystem::remove_all(config);
    if (c.gtk3 != nullptr) HomeFolder::write_settings(config, "gtk-3.0", c.gtk3);
    EXPECT_EQ(desktop_prefers_dark(read_desktop_scheme(c.sources)), c.dark);
  }
  // Without XDG_CONFIG_HOME, or with an empty or relative one, the files are those of ~/.config.
  std::filesystem::remove_all(config);
  // The two files disagree: GTK 3 names a dark theme and GTK 4 a light one. A light result
  // therefore shows that the GTK 4 file is asked first.
  HomeFolder::write_settings(home.path() / ".config", "gtk-3.0", "[Settings]\ngtk-theme-name=Arc-Dark\n");
  HomeFolder::write_settings(home.path() / ".config", "gtk-4.0", "[Settings]\ngtk-theme-name=Adwaita\n");
  for (const std::optional<std::string>& xdg :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"config"}}) {
    const DesktopScheme scheme = read_desktop_scheme({std::nullopt, xdg, home_text});
    ASSERT_EQ(scheme.gtk_settings.size(), 2u);
    EXPECT_NE(scheme.gtk_settings[0].find("Adwaita"), std::string::npos) << "GTK 4 first";
    EXPECT_EQ(desktop_prefers_dark(scheme), false);
  }
  // The call gets neither a configuration folder nor an absolute home, so there is no place to
  // look.
  EXPECT_TRUE(read_desktop_scheme({std::nullopt, std::nullopt, std::string("home")}).gtk_settings.empty())
      << "a relative home holds no settings";
}

TEST(DesktopScheme, SettingsThatAreNoRegularFileAreNotRead) {
  HomeFolder home("special");
  const std::filesystem::path config = home.path() / "config";
  // Neither `mkfifo` nor `create_symlink` makes parent folders.
  std::filesystem::create_directories(config / "gtk-4.0");
  std::filesystem::create_directories(config / "gtk-3.0");
  // A named pipe with no writer would hold the read for ever; a device would never end.
  ASSERT_EQ(::mkfifo((config / "gtk-4.0" / "settings.ini").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", config / "gtk-3.0" / "settings.ini");
  // No home is given, so nothing outside `config` could fill the list.
  EXPECT_TRUE(read_desktop_scheme({std::nullopt, config.string(), std::nullopt}).gtk_settings.empty());
  // A large file is read only as far as a settings file goes.
  std::filesystem::remove(config / "gtk-3.0" / "settings.ini");
  // The theme name stands at the start, ahead of 1 MiB of filler, so it survives the cut at 64 KiB
  // and still decides the answer. The pipe is still in place for GTK 4, so a single entry also
  // shows that it is skipped without stopping the search.
  HomeFolder::write_settings(config, "gtk-3.0",
                             "[Settings]\ngtk-theme-name=Arc-Dark\n" + std::string(1 << 20, '#'));
  const DesktopScheme scheme = read_desktop_scheme({std::nullopt, config.string(), std::nullopt});
  ASSERT_EQ(scheme.gtk_settings.size(), 1u);
  EXPECT_EQ(scheme.gtk_settings[0].size(), 64u * 1024u);
  EXPECT_EQ(desktop_prefers_dark(scheme), true);
}

using DesktopFollow = UiFixture;

// No real time passes: the test adds to `ctx->Time` itself. After the first read, 1.9 seconds fall
// short of the 2.0 interval, and another 0.2 makes 2.1 and lets the next read happen. Reading only
// records the preference; the palette changes in `apply_theme_if_changed`, so that call follows
// each time.
TEST_F(DesktopFollow, SystemThemeFollowsTheSettingsFileReadAgainEveryInterval) {
  HomeFolder home("follow");
  // The folder itself serves as the configuration folder, so gtk-3.0 lies directly inside it.
  const DesktopSources sources{std::nullopt, home.path().string(), std::nullopt};
  const auto write = [&](const char* text) { HomeFolder::write_settings(home.path(), "gtk-3.0", text); };
  Settings s;
  s.theme = Theme::System;
  write("[Settings]\ngtk-application-prefer-dark-theme=1\n");
  EXPECT_TRUE(follow_desktop_scheme(ctx, sources)) << "the first call reads";
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 1) << "dark desktop: Night";
  // Read again only once the interval has passed.
  write("[Settings]\ngtk-theme-name=Adwaita\n");
  ctx->Time += 1.9;
  // The file already says light, but the dark answer has to hold until the interval is over.
  EXPECT_FALSE(follow_desktop_scheme(ctx, sources, 2.0));
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 1);
  ctx->Time += 0.2;
  EXPECT_TRUE(follow_desktop_scheme(ctx, sources, 2.0));
  // Clears any request still pending, so the one found below must come from the palette change.
  take_repaint_request(ctx);
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 0) << "light desktop: Paper";
  EXPECT_TRUE(take_repaint_request(ctx)) << "the new palette is drawn at once";
  // The file gone: no answer, which is Paper.
  std::filesystem::remove_all(home.path() / "gtk-3.0");
  // The palette is turned dark again first. Otherwise it would already be 0 when the file goes,
  // and the last check would pass without any change.
  write("[Settings]\ngtk-application-prefer-dark-theme=1\n");
  ctx->Time += 2.5;
  EXPECT_TRUE(follow_desktop_scheme(ctx, sources, 2.0));
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 1);
  std::filesystem::remove_all(home.path() / "gtk-3.0");
  ctx->Time += 2.5;
  EXPECT_TRUE(follow_desktop_scheme(ctx, sources, 2.0));
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 0);
}
