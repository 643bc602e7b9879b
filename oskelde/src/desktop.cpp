// The desktop's dark or light preference, from the files and variables GTK reads (no session bus
// and no GTK library needed). The application hands the variables in; the settings files are read
// here, again at every check, since the desktop rewrites them while the program runs.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <imgui_internal.h>

#include "context_state.hpp"
#include "oskelde/theme.hpp"

namespace oskelde {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) {
    s.remove_suffix(1);
  }
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

bool dark_theme_name(std::string_view name) {
  const std::string n = lower(trim(name));
  const auto ends = [&](std::string_view suffix) {
    return n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends("-dark") || ends(":dark") || ends("_dark");
}

std::optional<bool> boolean(std::string_view value) {
  const std::string v = lower(trim(value));
  if (v == "1" || v == "true" || v == "yes") {
    return true;
  }
  if (v == "0" || v == "false" || v == "no") {
    return false;
  }
  return std::nullopt;
}

// The [Settings] group of a settings.ini: the dark flag, else the theme's name.
std::optional<bool> from_settings(std::string_view text) {
  std::optional<bool> prefer;
  std::optional<bool> by_name;
  bool in_settings = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      in_settings = lower(line) == "[settings]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_settings || eq == std::string_view::npos) {
      continue;
    }
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string_view value = line.substr(eq + 1);
    if (key == "gtk-application-prefer-dark-theme") {
      prefer = boolean(value);
    } else if (key == "gtk-theme-name") {
      by_name = dark_theme_name(value);
    }
  }
  if (prefer.value_or(false)) {
    return true;
  }
  if (by_name) {
    return *by_name;
  }
  return prefer;
}

/// The most of a settings file that is read: GTK's own are a few hundred bytes.
constexpr std::streamsize k_settings_limit = 64 * 1024;

std::optional<std::string> read_text(const std::filesystem::path& path) {
  // Only a regular file is opened: a named pipe there would hold the frame until a writer came,
  // and a device would give bytes without end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(k_settings_limit), '\0');
  in.read(text.data(), k_settings_limit);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::optional<bool> desktop_prefers_dark(const DesktopScheme& scheme) {
  if (scheme.portal_color_scheme == 1U) {
    return true;
  }
  if (scheme.portal_color_scheme == 2U) {
    return false;
  }
  if (scheme.gtk_theme && !trim(*scheme.gtk_theme).empty()) {
    return dark_theme_name(*scheme.gtk_theme);
  }
  for (const auto& text : scheme.gtk_settings) {
    if (const auto dark = from_settings(text)) {
      return dark;
    }
  }
  return std::nullopt;
}

DesktopScheme read_desktop_scheme(const DesktopSources& sources) {
  DesktopScheme scheme;
  scheme.gtk_theme = sources.gtk_theme;
  // A relative folder means nothing to a program started from anywhere: it is ignored, as the XDG
  // base directory rules ask.
  const auto absolute = [](const std::optional<std::string>& folder) {
    return folder && std::filesystem::path(*folder).is_absolute();
  };
  std::filesystem::path config;
  if (absolute(sources.xdg_config_home)) {
    config = *sources.xdg_config_home;
  } else if (absolute(sources.home)) {
    config = std::filesystem::path(*sources.home) / ".config";
  }
  if (!config.empty()) {
    for (const char* dir : {"gtk-4.0", "gtk-3.0"}) {
      if (auto text = read_text(config / dir / "settings.ini")) {
        scheme.gtk_settings.push_back(std::move(*text));
      }
    }
  }
  return scheme;
}

bool follow_desktop_scheme(ImGuiContext* ctx, const DesktopSources& sources, double interval_seconds) {
  auto& st = detail::state(ctx);
  if (st.desktop_read_at >= 0 && ctx->Time - st.desktop_read_at < interval_seconds) {
    return false;
  }
  st.desktop_read_at = ctx->Time;
  set_system_dark_mode(ctx, desktop_prefers_dark(read_desktop_scheme(sources)));
  return true;
}

}  // namespace oskelde
