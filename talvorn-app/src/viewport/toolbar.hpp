// The display toolbar floating at the bottom centre of the 3D view: colouring, deformed shape,
// wireframe, mesh markers, continuous-tube selection, framing of the whole model, and a popup of
// further display options. It only changes the view state and the camera.
#pragma once

#include <cfloat>
#include <functional>
#include <string_view>

#include <imgui.h>

namespace talvorn::app {

struct ViewportScope;
struct RectPoints;

/// A framed overlay (card fill, border, rounded corners, shadow) in its own floating window named
/// `id`, placed at `pos` by the `pivot` fraction of its size; `content` runs inside the frame, in a
/// child region keyed by `id` that keeps its style changes to itself.
void overlay_frame(std::string_view id, ImVec2 pos, ImVec2 pivot,
                   const std::function<void()>& content);

/// Width of the colour-mode list, in points, with the current font: wide enough for its longest
/// label in either language, 118 at least.
float color_mode_combo_width();
/// The toolbar's contents, laid out from left to right; an item that would make a row wider than
/// `max_width` starts a new row below.
void viewport_toolbar_ui(const ViewportScope& scope, float max_width = FLT_MAX);
/// A text button bound to `flag`: selected look while set, a click flips it.
void toolbar_toggle(bool& flag, std::string_view label, std::string_view tooltip);
/// A thin vertical line between groups of the toolbar.
void toolbar_separator();
/// The "…" button and the popup of display options it opens.
void display_options_button(const ViewportScope& scope);
void display_options_popup(const ViewportScope& scope);

/// Where the toolbar goes in the view rectangle: the horizontal centre of its frame and the widest
/// its rows may be inside the frame.
struct ToolbarPlace {
  float centre_x = 0.0F;
  float max_content_width = 0.0F;
};
/// The place of a toolbar frame `width` points wide: at the view's centre, shifted when that
/// would bring it nearer than 18 points to a side, or over the colour legend at the bottom left
/// while `legend_shown`.
ToolbarPlace toolbar_place(const RectPoints& view, float width, bool legend_shown);

/// The toolbar in its framed overlay "display_bar" at the bottom centre of the view rectangle
/// `view`, and the case chip at its top right while the results on display are current.
void viewport_toolbar(const ViewportScope& scope, const RectPoints& view);

}  // namespace talvorn::app
