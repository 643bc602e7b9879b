/*
 * Resolves the chosen theme to one of a fixed set of palettes, derives widget colours and text
 * sizes from it, and writes them into the context's styles. apply_theme does the whole job;
 * apply_theme_if_changed compares the settings with a marker kept in the context and calls it only
 * when something differs, so it suits a call on every frame. The current palette index is shared
 * by all contexts, while styles, zoom and marker belong to one. Scaling is the product of the
 * theme's zoom and the display's content scale. Changes to text sizes or scaling only mark the
 * fonts dirty, and a requested repaint waits until take_repaint_request collects it.
 */
#include "oskelde/theme.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "context_state.hpp"

namespace oskelde {
namespace {

// Splits 0xRRGGBB by shifting and letting the cast keep the low byte: 0x1E3A8A gives 0x1E, 0x3A
// and 0x8A.
constexpr Color32 c(std::uint32_t hex, std::uint32_t alpha) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex), static_cast<std::uint8_t>(alpha)};
}

// Colours are premultiplied: the only translucent entry (the shadow) keeps its stored bytes.
constexpr std::array<Palette, k_palette_count> k_palettes{{
    // Paper
    Palette{{{
        c(0x1E3A8A,0xFF), c(0x137A4E,0xFF), c(0xC98A00,0xFF), c(0x3B62C4,0xFF), c(0x9E2820,0xFF), c(0x3E8860,0xFF),
        c(0x3A3F4E,0xFF), c(0x6C8BDA,0xFF), c(0xFDFCFA,0xFF), c(0xF7F5F0,0xFF), c(0xFDFCFA,0xFF), c(0xF6F7FA,0xFF),
        c(0xFAFBFC,0xFF), c(0xF1F3F7,0xFF), c(0xE9ECF2,0xFF), c(0xE9ECF2,0xFF), c(0xDDE1EB,0xFF), c(0xA4AAB8,0xFF),
        c(0x7D8394,0xFF), c(0x0C0E14,0xFF), c(0x3A3F4E,0xFF), c(0x5A6072,0xFF), c(0xA4AAB8,0xFF), c(0x1E3A8A,0xFF),
        c(0x152E6B,0xFF), c(0x3B62C4,0xFF), c(0xEDF1FA,0xFF), c(0xD9E1F5,0xFF), c(0xFDFCFA,0xFF), c(0xC8322A,0xFF),
        c(0xFBEEEC,0xFF), c(0xF8D9D6,0xFF), c(0xFFF3F1,0xFF), c(0x137A4E,0xFF), c(0xD3EBDD,0xFF), c(0xC98A00,0xFF),
        c(0xFBF3DE,0xFF), c(0xF7E7BB,0xFF), c(0x020305,0x1A), c(0xFDFCFA,0xFF), c(0x5A6072,0xFF), c(0x0C0E14,0xFF),
        c(0xC8322A,0xFF), c(0xC9CEDA,0xFF), c(0xE9ECF2,0xFF), c(0xA4AAB8,0xFF), c(0x0F763C,0xFF), c(0xC02822,0xFF),
        }},
        PaletteFamily::Plain, 0},
    // Night
    Palette{{{
        c(0x6CA8FF,0xFF), c(0x53E08A,0xFF), c(0xF5C242,0xFF), c(0x5AD6E8,0xFF), c(0xFF8A82,0xFF), c(0xB99BF5,0xFF),
        c(0xC6CEE0,0xFF), c(0xFFA55A,0xFF), c(0x0C0E14,0xFF), c(0x12141C,0xFF), c(0x0C0E14,0xFF), c(0x10121A,0xFF),
        c(0x0E1017,0xFF), c(0x171923,0xFF), c(0x262A36,0xFF), c(0x171923,0xFF), c(0x1E212B,0xFF), c(0x3A3F4E,0xFF),
        c(0x5A6072,0xFF), c(0xF1F3F7,0xFF), c(0xC9CEDA,0xFF), c(0x7D8394,0xFF), c(0x3A3F4E,0xFF), c(0x5B84E8,0xFF),
        c(0x7398EE,0xFF), c(0x6C8BDA,0xFF), c(0x16203A,0xFF), c(0x1D2C50,0xFF), c(0x0C0E14,0xFF), c(0xE85147,0xFF),
        c(0x2B1715,0xFF), c(0x4F2420,0xFF), c(0xFFF3F1,0xFF), c(0x3FB07C,0xFF), c(0x12291E,0xFF), c(0xE5A93B,0xFF),
        c(0x2A2113,0xFF), c(0x4A3A1B,0xFF), c(0x000000,0x78), c(0x0C0E14,0xFF), c(0xA4AAB8,0xFF), c(0xE9ECF2,0xFF),
        c(0xDA4C43,0xFF), c(0x3A3F4E,0xFF), c(0x1A1D27,0xFF), c(0x3A3F4E,0xFF), c(0x53E08A,0xFF), c(0xFF8A82,0xFF),
        }},
        PaletteFamily::Plain, 1},
    // Oscilloscope
    Palette{{{
        c(0x3DFF6E,0xFF), c(0xFFE14A,0xFF), c(0x4AD9FF,0xFF), c(0xFF6AD5,0xFF), c(0xB6FF3A,0xFF), c(0xFF9F45,0xFF),
        c(0x7EE8FF,0xFF), c(0xD0FF8A,0xFF), c(0x07110B,0xFF), c(0x0B1810,0xFF), c(0x102217,0xFF), c(0x040D08,0xFF),
        c(0x091409,0xFF), c(0x173021,0xFF), c(0x1F4A30,0xFF), c(0x143322,0xFF), c(0x1F5136,0xFF), c(0x2F6B48,0xFF),
        c(0x4F9E6A,0xFF), c(0xBCF5C9,0xFF), c(0x8FD4A2,0xFF), c(0x5CA876,0xFF), c(0x2F5C40,0xFF), c(0x2FD866,0xFF),
        c(0x5AE887,0xFF), c(0x3DFF6E,0xFF), c(0x102A1A,0xFF), c(0x1F5136,0xFF), c(0x031409,0xFF), c(0xFF5A4A,0xFF),
        c(0x2A100C,0xFF), c(0x5A2018,0xFF), c(0x031409,0xFF), c(0x3DFF6E,0xFF), c(0x102A1A,0xFF), c(0xFFD24A,0xFF),
        c(0x2A2410,0xFF), c(0x5A4A18,0xFF), c(0x000000,0x8C), c(0x040D08,0xFF), c(0x4F9E6A,0xFF), c(0xC8FFD4,0xFF),
        c(0xFFD24A,0xFF), c(0x1F6B3E,0xFF), c(0x113A24,0xFF), c(0x1A5833,0xFF), c(0x3DFF6E,0xFF), c(0xFF6A5A,0xFF),
        }},
        PaletteFamily::Oscilloscope, 1},
    // Lab
    Palette{{{
        c(0x123F8C,0xFF), c(0x0B6F57,0xFF), c(0x9C4508,0xFF), c(0x5E36A4,0xFF), c(0x0A647C,0xFF), c(0x276B27,0xFF),
        c(0x9C243E,0xFF), c(0x606810,0xFF), c(0xEDF2EA,0xFF), c(0xE3EBE1,0xFF), c(0xFBFDF8,0xFF), c(0xF5F9F3,0xFF),
        c(0xF3F7F1,0xFF), c(0xDBE6DA,0xFF), c(0xCDDCD0,0xFF), c(0xCDDCD0,0xFF), c(0xA9C2AF,0xFF), c(0x7DA086,0xFF),
        c(0x7DA086,0xFF), c(0x1B2A1E,0xFF), c(0x3A4A3D,0xFF), c(0x536357,0xFF), c(0xA9C2AF,0xFF), c(0x1A6E52,0xFF),
        c(0x12573F,0xFF), c(0x2A8A68,0xFF), c(0xD7E8DF,0xFF), c(0xB5D3C3,0xFF), c(0xFFFFFF,0xFF), c(0xB0301F,0xFF),
        c(0xF6E1DC,0xFF), c(0xECC2B8,0xFF), c(0xFFFFFF,0xFF), c(0x276B27,0xFF), c(0xDCEBD9,0xFF), c(0x9C6A08,0xFF),
        c(0xF6EDD6,0xFF), c(0xEAD7A8,0xFF), c(0x020305,0x1A), c(0xFCFDF8,0xFF), c(0x536357,0xFF), c(0x1B2A1E,0xFF),
        c(0xB03A00,0xFF), c(0x7DA086,0xFF), c(0xC6DCCB,0xFF), c(0x8FB097,0xFF), c(0x0F763C,0xFF), c(0xC02822,0xFF),
        }},
        PaletteFamily::Lab, 0},
    // Draft
    Palette{{{
        c(0x2C4A7A,0xFF), c(0x744628,0xFF), c(0x446636,0xFF), c(0x84364E,0xFF), c(0x514C76,0xFF), c(0x396872,0xFF),
        c(0x84661C,0xFF), c(0x664574,0xFF), c(0xEFE8D8,0xFF), c(0xE7DFCB,0xFF), c(0xF9F5EA,0xFF), c(0xFBF8EF,0xFF),
        c(0xF4EFE2,0xFF), c(0xE1D7BE,0xFF), c(0xD8CCB2,0xFF), c(0xD8CCB2,0xFF), c(0xB8A98B,0xFF), c(0x9A8B6E,0xFF),
        c(0xB0A288,0xFF), c(0x24303F,0xFF), c(0x4A4F58,0xFF), c(0x6B6255,0xFF), c(0xB8A98B,0xFF), c(0x3F5A8F,0xFF),
        c(0x2F4777,0xFF), c(0x5A74A8,0xFF), c(0xDDE2EF,0xFF), c(0xC3CCE2,0xFF), c(0xF9F5EA,0xFF), c(0xB83628,0xFF),
        c(0xF3DCD4,0xFF), c(0xE6B9AE,0xFF), c(0xF9F5EA,0xFF), c(0x446636,0xFF), c(0xE0E8D4,0xFF), c(0x84661C,0xFF),
        c(0xF2E8CC,0xFF), c(0xE0CF9C,0xFF), c(0x020305,0x1A), c(0xF7F2E6,0xFF), c(0x6B6255,0xFF), c(0x24303F,0xFF),
        c(0xB83628,0xFF), c(0xB0A288,0xFF), c(0xDDD2BA,0xFF), c(0xC0B39A,0xFF), c(0x0F763C,0xFF), c(0xC02822,0xFF),
        }},
        PaletteFamily::Draft, 0},
}};

// Shared by the whole process: applying a theme to one context also changes what current_palette
// returns for the others.
std::uint8_t g_palette_index = 0;

constexpr ImGuiID k_marker_seed = 0;
// A length of 0 makes ImHashStr read up to the terminating zero. The id is the same in every
// context, but each context has its own memory behind it.
ImGuiID marker_id() { return ImHashStr("oskelde::theme::applied", 0, k_marker_seed); }

// Recovers the straight channel, rounded to nearest. The Paper shadow has red 2 at alpha 26: (510
// + 13) / 26 gives 20. A channel larger than its alpha would exceed 255, hence the limit.
std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha) {
  if (alpha == 0) {
    return 0;
  }
  const int value = (channel * 255 + alpha / 2) / alpha;
  return static_cast<std::uint8_t>(std::min(value, 255));
}

}  // namespace

// Dear ImGui expects straight alpha while Color32 is premultiplied, so colours must pass through
// here before they reach it. Opaque colours come out unchanged.
ImU32 to_imgui(Color32 col) {
  return IM_COL32(unpremultiply(col.r, col.a), unpremultiply(col.g, col.a),
                  unpremultiply(col.b, col.a), col.a);
}

// Goes through the packed 8-bit form, so both conversions give the same colour.
ImVec4 to_imvec4(Color32 col) { return ImGui::ColorConvertU32ToFloat4(to_imgui(col)); }

// These names are what theme_from_name accepts, so changing one makes the former spelling
// unreadable. A value outside the enumeration reads as Paper.
std::string_view theme_name(Theme theme) {
  switch (theme) {
    case Theme::System: return "System";
    case Theme::Paper: return "Paper";
    case Theme::Night: return "Night";
    case Theme::Oscilloscope: return "Oscilloscope";
    case Theme::Lab: return "Lab";
    case Theme::Draft: return "Draft";
  }
  return "Paper";
}

// Searches by calling theme_name on each candidate, so the spelling lives in one place, but a new
// theme must also join this list to be found. The match is exact: "paper" gives nullopt.
std::optional<Theme> theme_from_name(std::string_view name) {
  for (auto t : {Theme::System, Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab,
                 Theme::Draft}) {
    if (theme_name(t) == name) {
      return t;
    }
  }
  return std::nullopt;
}

std::string_view button_style_name(ButtonStyle style) {
  switch (style) {
    case ButtonStyle::Filled: return "Filled";
    case ButtonStyle::Hairline: return "Hairline";
  }
  return "Filled";
}

// Unlike the themes, the strings are written out again here and must stay equal to those in
// button_style_name.
std::optional<ButtonStyle> button_style_from_name(std::string_view name) {
  if (name == "Filled") {
    return ButtonStyle::Filled;
  }
  if (name == "Hairline") {
    return ButtonStyle::Hairline;
  }
  return std::nullopt;
}

// Text for display only. It can differ from theme_name, so it must not be stored in place of that
// name. An unknown value gives an empty string.
std::string_view theme_label_fr(Theme theme) {
  switch (theme) {
    case Theme::System: return "Système";
    case Theme::Paper: return "SorVane Papier";
    case Theme::Night: return "SorVane Nuit";
    case Theme::Oscilloscope: return "Oscilloscope";
    case Theme::Lab: return "Laboratoire (papier millimétré)";
    case Theme::Draft: return "Brouillon (manuscrit)";
  }
  return "";
}

std::string_view theme_label_en(Theme theme) {
  switch (theme) {
    case Theme::System: return "System";
    case Theme::Paper: return "SorVane Paper";
    case Theme::Night: return "SorVane Night";
    case Theme::Oscilloscope: return "Oscilloscope";
    case Theme::Lab: return "Lab (graph paper)";
    case Theme::Draft: return "Draft (handwritten)";
  }
  return "";
}

const std::array<Palette, k_palette_count>& palettes() { return k_palettes; }

// An index past the table falls back to the first palette, so the returned reference is valid for
// every input.
const Palette& palette_at(std::uint8_t index) {
  return index < k_palette_count ? k_palettes[index] : k_palettes[0];
}

std::uint8_t current_palette_index() { return g_palette_index; }

const Palette& current_palette() { return palette_at(g_palette_index); }

// Pure mapping from palette roles to widget colours; it touches no context, and apply_styles puts
// the result to use. Stroke widths are in points: the outlines drawn by the widgets multiply them
// by the zoom.
Visuals palette_visuals(const Palette& p, ButtonStyle buttons) {
  Visuals v;
  v.dark_mode = p.dark != 0;
  v.weak_text_color = p[Role::TextWeak];
  v.text_edit_bg = p[Role::FieldFill];
  // Builds one interaction state. Both fills get the same colour, and stroke width, corner radius
  // and expansion are equal in all states, so a widget changes only in colour as the pointer
  // moves.
  auto state = [&](Color32 fill, Color32 outline, Color32 fg) {
    WidgetVisuals w;
    w.bg_fill = fill;
    w.weak_bg_fill = fill;
    w.bg_stroke_width = 1.0F;
    w.bg_stroke = outline;
    w.fg_stroke_width = 1.0F;
    w.fg_stroke = fg;
    w.corner_radius = 4.0F;
    w.expansion = 0.0F;
    return w;
  };
  v.noninteractive = state(p[Role::PanelFill], p[Role::Separator], p[Role::Text]);
  // Hairline affects only the idle state; hovered, active and open widgets are still filled.
  // Framed headers test this fill's alpha and use faint_bg when it is zero.
  const Color32 idle_fill = buttons == ButtonStyle::Hairline ? k_transparent : p[Role::FieldFill];
  v.inactive = state(idle_fill, p[Role::Border], p[Role::Text]);
  v.hovered = state(p[Role::HoverFill], p[Role::BorderStrong], p[Role::Text]);
  v.active = state(p[Role::AccentFill], p[Role::Accent], p[Role::Text]);
  // An open widget also takes the accent for its foreground, which begin_menu uses as the text
  // colour.
  v.open = state(p[Role::FieldFill], p[Role::Accent], p[Role::Accent]);
  v.window_shadow = {{0, 20}, 50, 0, p[Role::Shadow]};
  v.window_stroke_width = 1.0F;
  v.window_stroke = p[Role::Border];
  v.popup_shadow = {{0, 6}, 20, 0, p[Role::Shadow]};
  v.selection_stroke_width = 1.0F;
  v.selection_stroke = p[Role::Accent];
  v.selection_bg = p[Role::AccentFill];
  v.hyperlink = p[Role::Accent];
  v.faint_bg = p[Role::FaintFill];
  // Only the Plain family paints this background; the other families leave it transparent.
  v.extreme_bg = p.family == PaletteFamily::Plain ? p[Role::FieldFill] : k_transparent;
  v.code_bg = p[Role::FieldFill];
  v.warn_fg = p[Role::Warning];
  v.error_fg = p[Role::Danger];
  v.window_corner_radius = 10.0F;
  v.window_fill = p[Role::WindowFill];
  v.menu_corner_radius = 6.0F;
  v.panel_fill = p[Role::PanelFill];
  v.indent_has_left_vline = false;
  v.striped = false;
  v.slider_trailing_fill = true;
  return v;
}

// Derives all text sizes from the body size s. With s = 14, Small is 12, Monospace 13 and Heading
// 17. Small never drops below 9, so at s = 9 it equals the body, and Micro stays at 10 whatever s
// is.
void set_text_styles(Style& style, float s) {
  auto set = [&](TextStyle t, float size, FontFamily family) {
    style.text_sizes[static_cast<std::size_t>(t)] = size;
    style.text_families[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(family);
  };
  set(TextStyle::Small, std::max(s - 2.0F, 9.0F), FontFamily::Proportional);
  set(TextStyle::Body, s, FontFamily::Proportional);
  set(TextStyle::Button, s, FontFamily::Proportional);
  set(TextStyle::Monospace, s - 1.0F, FontFamily::Monospace);
  set(TextStyle::Heading, s + 3.0F, FontFamily::GeistSemiBold);
  set(TextStyle::Micro, 10.0F, FontFamily::GeistSemiBold);
  // Spacing goes back to its defaults, so custom spacing in the style does not survive applying a
  // theme.
  style.spacing = Spacing{};
}

void apply_styles(ImGuiContext* ctx, const Visuals& visuals, float font_size) {
  auto& st = detail::state(ctx);
  // Both styles receive the same visuals and sizes, so the result looks the same whichever one the
  // preference selects.
  for (Style* style : {&st.dark_style, &st.light_style}) {
    // This must be a copy taken before set_text_styles overwrites the sizes; a reference would
    // always compare equal and the fonts would never be marked.
    const auto sizes = style->text_sizes;
    style->visuals = visuals;
    set_text_styles(*style, font_size);
    if (style->text_sizes != sizes) {
      st.fonts_dirty = true;  // the new text sizes are baked before the next frame
    }
  }
  st.styles_set = true;
  // Comes last, once both styles are complete.
  detail::refresh_imgui_style(ctx);
}

const Style& context_style(ImGuiContext* ctx, bool dark) {
  auto& st = detail::state(ctx);
  return dark ? st.dark_style : st.light_style;
}

// Returns a copy, so the caller may store a new marker while still holding the old one. An empty
// result means that no theme has been applied to this context yet.
std::optional<AppliedTheme> read_applied_theme(ImGuiContext* ctx) {
  if (const auto* marker = detail::memory_get<AppliedTheme>(ctx, marker_id())) {
    return *marker;
  }
  return std::nullopt;
}

// Keeps the settings as given, not the clamped values. A font size of 40 is applied as 24 but
// stored as 40, so the next comparison with the same settings matches; storing 24 would apply the
// theme again on every call.
void store_applied_theme(ImGuiContext* ctx, std::uint8_t palette_index, const Settings& settings) {
  detail::memory_insert(ctx, marker_id(),
                        AppliedTheme{settings.font_size, settings.scale, palette_index, settings.buttons});
}

// Only records the value; it shows when a System theme is next resolved, for instance by
// apply_theme_if_changed. An empty value counts as light.
void set_system_dark_mode(ImGuiContext* ctx, std::optional<bool> dark) {
  detail::state(ctx).system_dark = dark;
}

// The numbers are positions in k_palettes, so reordering that table means changing them here too.
std::uint8_t resolve_palette_index(ImGuiContext* ctx, Theme theme) {
  switch (theme) {
    case Theme::System: {
      const auto dark = detail::state(ctx).system_dark;
      return dark.value_or(false) ? 1 : 0;
    }
    case Theme::Paper: return 0;
    case Theme::Night: return 1;
    case Theme::Oscilloscope: return 2;
    case Theme::Lab: return 3;
    case Theme::Draft: return 4;
  }
  return 0;
}

ThemePreference theme_preference(ImGuiContext* ctx) { return detail::state(ctx).preference; }

// Returns the theme's own factor. The state's field named zoom holds the product with the content
// scale, which pixels_per_point returns.
float zoom(ImGuiContext* ctx) { return detail::state(ctx).theme_zoom; }

namespace {

void set_pixels_per_point(ImGuiContext* ctx, float theme_zoom, float content_scale) {
  auto& st = detail::state(ctx);
  st.theme_zoom = theme_zoom;
  st.content_scale = content_scale;
  const float ppp = theme_zoom * content_scale;
  // Only the product matters for baked glyphs. A theme zoom of 1.25 on a content scale of 2 gives
  // 2.5; setting the same values again leaves the fonts alone, though the style is still
  // refreshed.
  if (st.zoom != ppp) {
    st.zoom = ppp;
    st.fonts_dirty = true;  // every baked size changes with the zoom
  }
  detail::refresh_imgui_style(ctx);
}

}  // namespace

void set_zoom(ImGuiContext* ctx, float value) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values. A
  // bad value is ignored and the previous zoom stays.
  if (!(value > 0.0F) || !std::isfinite(value)) {
    return;
  }
  set_pixels_per_point(ctx, value, detail::state(ctx).content_scale);
}

void set_content_scale(ImGuiContext* ctx, float scale) {
  // Here a bad value is replaced by 1 rather than ignored, unlike in set_zoom.
  if (!(scale > 0.0F) || !std::isfinite(scale)) {
    scale = 1.0F;
  }
  auto& st = detail::state(ctx);
  // An unchanged scale costs nothing, so this can be called on every frame without causing
  // repaints.
  if (st.content_scale != scale) {
    set_pixels_per_point(ctx, st.theme_zoom, scale);
    st.repaint_requested = true;
  }
}

float content_scale(ImGuiContext* ctx) { return detail::state(ctx).content_scale; }

float pixels_per_point(ImGuiContext* ctx) { return detail::state(ctx).zoom; }

// Applies the settings unconditionally and does not ask for a repaint; apply_theme_if_changed adds
// that request.
void apply_theme(ImGuiContext* ctx, const Settings& settings) {
  auto& st = detail::state(ctx);
  const std::uint8_t index = resolve_palette_index(ctx, settings.theme);
  g_palette_index = index;
  const Palette& palette = palette_at(index);
  const Visuals visuals = palette_visuals(palette, settings.buttons);
  // NaN would pass through std::clamp unchanged; such a stored size reads as the default.
  const float font_size =
      std::isnan(settings.font_size) ? Settings{}.font_size : std::clamp(settings.font_size, 9.0F, 24.0F);
  st.preference = palette.dark != 0 ? ThemePreference::Dark : ThemePreference::Light;
  apply_styles(ctx, visuals, font_size);
  const auto marker = read_applied_theme(ctx);
  // Compared bit for bit, so that a NaN scale stored in the marker does not set the zoom every time.
  const auto same_float = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  // The zoom is set only on the first application or when the scale setting differs from the
  // stored one. A zoom chosen directly through set_zoom therefore survives a change of palette or
  // font size. The marker must be read before store_applied_theme replaces it.
  if (!marker || !same_float(marker->scale, settings.scale)) {
    // An infinite or NaN scale becomes 1, while a finite one is limited: 5 gives 2 and 0.1 gives
    // 0.5.
    const float zoom_value = std::isfinite(settings.scale) ? std::clamp(settings.scale, 0.5F, 2.0F) : 1.0F;
    set_zoom(ctx, zoom_value);
  }
  store_applied_theme(ctx, index, settings);
}

void apply_theme_if_changed(ImGuiContext* ctx, const Settings& settings) {
  // The resolved index is compared rather than the theme, so a System theme is applied again when
  // the system switches between light and dark.
  const std::uint8_t index = resolve_palette_index(ctx, settings.theme);
  const auto marker = read_applied_theme(ctx);
  const auto same_float = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  // Uses the same fallback as palette_at, so the comparison concerns the palette really in use.
  const std::uint8_t current = g_palette_index < k_palette_count ? g_palette_index : 0;
  // The test against current covers the shared index: if another context has applied a different
  // palette since, the marker still matches but the theme must be applied again. NaN settings
  // count as equal to a stored NaN, since a plain comparison would fail every time.
  if (marker && same_float(marker->font_size, settings.font_size) && marker->buttons == settings.buttons &&
      same_float(marker->scale, settings.scale) && marker->palette == index && index == current) {
    return;
  }
  apply_theme(ctx, settings);
  detail::state(ctx).repaint_requested = true;
}

bool take_repaint_request(ImGuiContext* ctx) {
  auto& st = detail::state(ctx);
  // Reads and clears the flag in one step, so several requests made since the last call give a
  // single true.
  return std::exchange(st.repaint_requested, false);
}

}  // namespace oskelde
