// Small widgets with the library's look: text buttons, section titles, callouts, gauges, progress
// bars, statistic tiles, colour strips, a chevron, a header row and card frames. Each adds itself
// to the current window at the cursor, in the caller's layout order; sizes are in points.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/theme.hpp"

namespace oskelde {

/// What a widget reports for this frame.
struct Response {
  ImVec2 min{0, 0};  ///< rectangle, screen pixels
  ImVec2 max{0, 0};
  ImGuiID id = 0;
  bool hovered = false;
  bool clicked = false;  ///< pressed and released over the widget this frame
  bool held = false;
  bool visible = false;  ///< the rectangle was inside the clip rectangle and painted

  ImVec2 size() const { return {max.x - min.x, max.y - min.y}; }
};

enum class ButtonKind : std::uint8_t { Selected, Quiet, Primary, Disabled };
enum class CalloutKind : std::uint8_t { Neutral, Info, Success, Warning, Danger };

/// Colours of a text button in a state.
struct ButtonColors {
  std::optional<Color32> fill;
  std::optional<Color32> outline;
  Color32 text;
};
ButtonColors button_colors(const Palette& palette, ButtonKind kind, bool hovered);

/// Colours of a callout kind; a value above Danger is drawn as Danger.
struct CalloutColors {
  Color32 fill;
  Color32 outline;
  Color32 text;
};
CalloutColors callout_colors(const Palette& palette, CalloutKind kind);

/// A framed region: inner margins (points), fill, outline and corner radius; no shadow.
struct Frame {
  float margin_left = 0;
  float margin_right = 0;
  float margin_top = 0;
  float margin_bottom = 0;
  Color32 fill;
  float stroke_width = 0;
  Color32 stroke;
  float corner_radius = 0;
};
/// Shows content inside a frame; the frame takes the size of its content plus its margins.
Response show_frame(const Frame& frame, const std::function<void()>& content);
/// The same frame as a whole clickable item (a card that selects something); `id` names it in the
/// current scope.
Response clickable_frame(const Frame& frame, std::string_view id, const std::function<void()>& content);

/// A text button. Its identifier comes from the label in the current scope: two buttons with the
/// same label in one scope are told apart by their order in the frame, or by the caller's `salt`.
/// As in Dear ImGui, "##" in the label starts a part that only salts the identifier and is not shown.
Response text_button(std::string_view text, ButtonKind kind);
Response text_button(std::string_view text, ButtonKind kind, std::optional<int> salt);
void section_title(std::string_view text);
void section_separator();
Response callout(CalloutKind kind, std::string_view text);
/// Horizontal gauge of value / maximum with a marker line; fill in `color`.
void gauge_bar(Color32 color, double value, double maximum, double marker);
/// Slim bar filled to fraction (clamped to 0..1) in `color`, width × height points.
void progress_bar(Color32 color, float fraction, float width, float height);
void stat_tile(std::string_view value, std::string_view caption);
Response color_strip(Color32 color);
void chevron_right();
void brand_header(std::optional<TextureHandle> icon, std::string_view title, std::string_view subtitle);
Frame card_frame();

/// The palette's text colour at opacity alpha (0..255), premultiplied with rounding.
Color32 text_color_alpha(const Palette& palette, std::uint8_t alpha);

/// Where a gauge paints, in pixels, for a top-left corner, the available width and a zoom.
struct GaugeGeometry {
  ImVec2 min{0, 0};  ///< track rectangle
  ImVec2 max{0, 0};
  std::optional<float> fill_right;  ///< right edge of the fill
  std::optional<float> marker_x;    ///< abscissa of the marker line
};
GaugeGeometry gauge_geometry(ImVec2 top_left, float available_width, double value, double maximum,
                             double marker, float zoom = 1.0F);
/// Corner radius of a progress bar of a height (points).
float progress_corner_radius(float height);
/// Right edge of the fill of a progress bar.
float progress_fill_right(float left, float width, float fraction);

/// Colours of an icon tile.
struct TileColors {
  Color32 fill;
  Color32 outline;
  Color32 content;  ///< icon tint and caption
};
TileColors tile_colors(const Palette& palette, bool selected, bool hovered);

/// Text drawn with a font family and size, with extra spacing between letters (points).
void styled_label(std::string_view text, FontId font, Color32 color, float letter_spacing = 0);

}  // namespace oskelde
