// The About, splash and licences windows, the menu brand, and the text of the licences of the
// components the program is built from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oskelde/textures.hpp"

namespace talvorn::app {

struct AppState;
class PlatformServices;

/// A (component, licence) row of the About window.
struct ComponentLicence {
  std::string name;
  std::string licence;
};
/// The components shipped with the program: the program, its interface toolkit, and the count of
/// the other components with the families of their licences, as the build found them.
std::vector<ComponentLicence> shipped_components();

/// Name of the licence file written beside the program by the build.
inline constexpr std::string_view k_licenses_file_name = "third_party_licenses.txt";
/// The licences of the components the program is built from, compiled into the program.
std::string_view licence_text();
/// The lines of `licence_text`, split once: cut at each line feed, a carriage return before it
/// dropped, no empty last line after a final line feed.
const std::vector<std::string>& licence_lines();
/// The splitting rule of `licence_lines`.
std::vector<std::string> split_licence_lines(std::string_view text);
/// Lines [first, end) of `count` rows of pitch `pitch` to draw for the visible band
/// [top, bottom] of the content; a band past the end is moved back, keeping its size.
std::pair<std::size_t, std::size_t> visible_line_band(std::size_t count, float pitch, float top,
                                                      float bottom);

/// The 32 × 32 PNG of the application icon, drawn from the window icon's drawing.
std::span<const std::uint8_t> app_icon_png();
/// Icon, product name and version at the left end of the menu bar.
void menu_brand();
/// The About window's body; its links open through `platform` (none: they do nothing).
void about_window_body(std::optional<oskelde::TextureHandle>& logo_texture,
                       PlatformServices* platform);
/// The framed development notice at the top of the splash.
void splash_banner();
/// The splash content; sets `accepted` when the user clicks its continue button.
void splash_window_ui(AppState& app, bool& accepted);
/// The licences dialog's content for a main window of `width` × `height` points.
void licences_window_ui(AppState& app, float width, float height);
/// Shows the licences dialog while `app.windows.licenses_open` is set; its close button, Escape and
/// a click on the backdrop clear it.
void licenses_window(AppState& app);

}  // namespace talvorn::app
