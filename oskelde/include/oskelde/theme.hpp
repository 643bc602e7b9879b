// Appearance settings, the five fixed palettes and the mapping of a palette onto the look of
// Dear ImGui (colours, strokes, radii, text styles, spacing and zoom).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include <imgui.h>

namespace oskelde {

/// An 8-bit RGBA colour with premultiplied alpha.
struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

/// An opaque colour from 0xRRGGBB.
constexpr Color32 rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex), 0xFF};
}

/// The colour as Dear ImGui packs it (straight alpha, ABGR in memory order).
ImU32 to_imgui(Color32 c);
/// The same colour as a float vector with straight alpha, for ImGuiStyle::Colors.
ImVec4 to_imvec4(Color32 c);
/// A fully transparent colour.
inline constexpr Color32 k_transparent{};

enum class Theme : std::uint8_t { System, Paper, Night, Oscilloscope, Lab, Draft };
enum class ButtonStyle : std::uint8_t { Filled, Hairline };
enum class PaletteFamily : std::uint8_t { Plain, Oscilloscope, Lab, Draft };

/// The appearance record kept in the preferences; values are stored unclamped.
struct Settings {
  Theme theme = Theme::Paper;
  float font_size = 13.0F;  ///< base text size, points; clamped to 9..24 when applied
  ButtonStyle buttons = ButtonStyle::Filled;
  float scale = 1.0F;  ///< zoom factor of the whole interface; clamped to 0.5..2 when applied
  friend bool operator==(const Settings&, const Settings&) = default;
};

/// Names by which the enumerations are stored ("Paper", "Hairline" ...).
std::string_view theme_name(Theme theme);
std::optional<Theme> theme_from_name(std::string_view name);
std::string_view button_style_name(ButtonStyle style);
std::optional<ButtonStyle> button_style_from_name(std::string_view name);
/// French and English labels of a theme, as offered in a theme chooser.
std::string_view theme_label_fr(Theme theme);
std::string_view theme_label_en(Theme theme);

/// Indices of the colour roles; every palette carries all 48 colours.
enum class Role : std::uint8_t {
  Series1 = 0,
  PanelFill = 8,
  BarFill = 9,
  WindowFill = 10,
  FieldFill = 11,
  FaintFill = 12,
  HoverFill = 13,
  Separator = 15,
  Border = 16,
  BorderStrong = 17,
  Marker = 18,
  Text = 19,
  TextSecondary = 20,
  TextWeak = 21,
  TextDisabled = 22,
  Accent = 23,
  AccentHover = 24,
  AccentMuted = 25,
  AccentFill = 26,
  AccentBorder = 27,
  OnAccent = 28,
  Danger = 29,
  DangerFill = 30,
  DangerBorder = 31,
  Success = 33,
  SuccessFill = 34,
  Warning = 35,
  WarningFill = 36,
  WarningBorder = 37,
  Shadow = 38,
};

/// A fixed table of 48 premultiplied colours addressed by role.
struct Palette {
  std::array<Color32, 48> colors{};
  PaletteFamily family = PaletteFamily::Plain;
  std::uint8_t dark = 0;  ///< 1 for a dark palette

  constexpr Color32 operator[](Role role) const { return colors[static_cast<std::size_t>(role)]; }
  constexpr Color32 operator[](std::size_t index) const { return colors[index]; }
};

inline constexpr std::size_t k_palette_count = 5;
/// The static palettes by palette index: 0 Paper, 1 Night, 2 Oscilloscope, 3 Lab, 4 Draft.
const std::array<Palette, k_palette_count>& palettes();
/// The palette of an index; an index above 4 is Paper.
const Palette& palette_at(std::uint8_t index);

/// Index of the palette in use (0 until the first apply_theme).
std::uint8_t current_palette_index();
/// The palette in use; every widget reads its colours from it at each call.
const Palette& current_palette();

/// Look of one widget state.
struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  float bg_stroke_width = 1.0F;
  Color32 bg_stroke;  ///< outline
  float fg_stroke_width = 1.0F;
  Color32 fg_stroke;  ///< text and foreground lines
  float corner_radius = 4.0F;
  float expansion = 0.0F;
};

struct Shadow {
  ImVec2 offset{0, 0};
  float blur = 0;
  float spread = 0;
  Color32 color;
};

/// Everything a palette decides about the look, before it is written into an ImGuiStyle.
struct Visuals {
  bool dark_mode = false;
  Color32 weak_text_color;
  Color32 text_edit_bg;
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;  ///< idle widgets
  WidgetVisuals hovered;
  WidgetVisuals active;  ///< pressed widgets
  WidgetVisuals open;    ///< open menus and combo boxes
  Shadow window_shadow;
  float window_stroke_width = 1.0F;
  Color32 window_stroke;
  Shadow popup_shadow;
  float selection_stroke_width = 1.0F;
  Color32 selection_stroke;
  Color32 selection_bg;
  Color32 hyperlink;
  Color32 faint_bg;
  Color32 extreme_bg;
  Color32 code_bg;
  Color32 warn_fg;
  Color32 error_fg;
  float window_corner_radius = 10.0F;
  Color32 window_fill;
  float menu_corner_radius = 6.0F;
  Color32 panel_fill;
  bool indent_has_left_vline = false;
  bool striped = false;
  bool slider_trailing_fill = true;
};

/// The look of a palette with a button style.
Visuals palette_visuals(const Palette& palette, ButtonStyle buttons);

/// Named text styles; the font of each is a family at a size.
enum class TextStyle : std::uint8_t { Small, Body, Button, Monospace, Heading, Micro };

/// The spacing and text-style part of the style that set_text_styles writes.
struct Spacing {
  ImVec2 item_spacing{8, 6};
  ImVec2 button_padding{9, 4};
  float interact_min_height = 24;
  float window_margin = 10;
  float menu_margin = 6;
  float indent = 16;
  float slider_width = 120;
  float combo_width = 120;
  float scroll_bar_width = 8;
};

/// The style of one theme preference (Dear ImGui keeps a single style; Oskelde keeps a dark and a
/// light one and puts the one of the preference in force).
struct Style {
  Visuals visuals;
  Spacing spacing;
  std::array<float, 6> text_sizes{};        ///< by TextStyle, points
  std::array<std::uint8_t, 6> text_families{};  ///< by TextStyle, a FontFamily
};

/// Fills the text styles and spacing of a style for a font size (points, already clamped).
void set_text_styles(Style& style, float font_size);
/// Writes the visuals and the text styles of font_size into both the dark and the light style.
void apply_styles(ImGuiContext* ctx, const Visuals& visuals, float font_size);
/// The dark or the light style of the context.
const Style& context_style(ImGuiContext* ctx, bool dark);

/// Marker of the last application of a theme, kept in the context's temporary memory.
struct AppliedTheme {
  float font_size = 0;  ///< as set, before clamping
  float scale = 0;      ///< as set, before clamping
  std::uint8_t palette = 0;
  ButtonStyle buttons = ButtonStyle::Filled;
};
std::optional<AppliedTheme> read_applied_theme(ImGuiContext* ctx);
void store_applied_theme(ImGuiContext* ctx, std::uint8_t palette_index, const Settings& settings);

/// The operating system's colour scheme as the application reports it (none: unknown).
void set_system_dark_mode(ImGuiContext* ctx, std::optional<bool> dark);
/// What the desktop says of its colour scheme, as read from its sources.
struct DesktopScheme {
  std::optional<std::uint32_t> portal_color_scheme;  ///< the portal's setting: 0 none, 1 dark, 2 light
  std::optional<std::string> gtk_theme;              ///< the GTK_THEME variable ("Adwaita:dark")
  std::vector<std::string> gtk_settings;             ///< settings.ini texts, GTK 4 first, then GTK 3
};
/// Dark (true), light (false) or unknown, from the first source that says: the portal, then
/// GTK_THEME, then each settings file (gtk-application-prefer-dark-theme, or a theme name ending
/// in "-dark" or ":dark").
std::optional<bool> desktop_prefers_dark(const DesktopScheme& scheme);
/// Where the desktop's scheme is read from: the values of the variables GTK reads, as the
/// application took them from its environment (none: unset).
struct DesktopSources {
  std::optional<std::string> gtk_theme;        ///< GTK_THEME
  std::optional<std::string> xdg_config_home;  ///< XDG_CONFIG_HOME; ignored unless absolute
  std::optional<std::string> home;             ///< HOME: ~/.config without an absolute XDG_CONFIG_HOME
  friend bool operator==(const DesktopSources&, const DesktopSources&) = default;
};
/// The scheme of `sources`: its GTK_THEME, and the GTK 4 and GTK 3 settings.ini files of its
/// configuration folder as they are now (a missing file says nothing).
DesktopScheme read_desktop_scheme(const DesktopSources& sources);
/// Reports the desktop's scheme to the context (set_system_dark_mode), reading the settings files
/// again at most every `interval_seconds` of the context's time (the first call always reads);
/// true when it read them. Call it before apply_theme_if_changed so that `System` follows a change
/// of the desktop at the next frame.
bool follow_desktop_scheme(ImGuiContext* ctx, const DesktopSources& sources, double interval_seconds = 2.0);

/// Palette index a theme resolves to in this context.
std::uint8_t resolve_palette_index(ImGuiContext* ctx, Theme theme);

enum class ThemePreference : std::uint8_t { Dark, Light };
ThemePreference theme_preference(ImGuiContext* ctx);

/// Zoom factor of the context (the theme's `scale`, clamped); 1 until a theme sets it.
float zoom(ImGuiContext* ctx);
void set_zoom(ImGuiContext* ctx, float zoom);
/// The monitor's content scale (GLFW's glfwGetWindowContentScale), divided by the framebuffer
/// scale where the platform already draws points at more than one pixel. Call it at start and when
/// the window moves to another monitor; a value that is not positive and finite counts as 1.
void set_content_scale(ImGuiContext* ctx, float scale);
float content_scale(ImGuiContext* ctx);
/// Pixels per point: the content scale times the zoom. Every size of the library follows it.
float pixels_per_point(ImGuiContext* ctx);

/// Applies the whole appearance: palette, visuals, text styles, spacing and (on a scale change)
/// the zoom.
void apply_theme(ImGuiContext* ctx, const Settings& settings);
/// Applies again only when the settings or the resolved palette changed; then asks for a repaint.
void apply_theme_if_changed(ImGuiContext* ctx, const Settings& settings);
/// True once after something asked for the window to be drawn again.
bool take_repaint_request(ImGuiContext* ctx);

}  // namespace oskelde
