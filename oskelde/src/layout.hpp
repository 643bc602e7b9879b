// Placing widgets: exact-size allocation at the cursor, spacing and row layout, in points.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "oskelde/fonts.hpp"
#include "context_state.hpp"
#include "oskelde/widgets.hpp"

namespace oskelde::detail {

enum class Sense : std::uint8_t { Hover, Click };

/// Points to pixels in the current context.
float px(float points);
/// Reserves exactly `size` pixels at the cursor (placed in the row when inside one) and reads the
/// pointer over it.
Response allocate(ImVec2 size, Sense sense, ImGuiID id);
/// Moves the cursor down by a number of points, without item spacing; nothing inside a row.
void add_space(float points);
/// Size of text in a font (pixels), on one line.
ImVec2 text_size(const FontId& font, std::string_view text, float letter_spacing = 0);
/// Draws text on one line with extra letter spacing (points).
void draw_text(ImDrawList* draw, const FontId& font, ImVec2 pos, Color32 color, std::string_view text,
               float letter_spacing = 0);

/// The row of the current window that places items, if any.
RowFrame* active_row();
/// Places the cursor for an item of a known size (pixels) in the active row.
void row_place(ImVec2 size);
/// Tells the active row where the item it placed ended up.
void row_placed(ImVec2 min, ImVec2 max);
/// Measures the plain item the row placed last, so that what follows starts after it.
void row_settle(RowFrame& row);
/// Places the cursor for an item whose size is known only once drawn (a plain toolkit item, a
/// frame, a group): last frame's size centres it; it is measured at the next placement.
void row_place_plain();
/// Starts a row (height in points; 0 for the bar's height or the tallest item) or a right-to-left
/// area, and ends it.
void begin_row(float height, bool rtl, bool implicit = false);
void end_row();
/// Ends the rows the current window still has open (at the end of a panel).
void end_rows_of_window();

/// Inside a frame or group that a row placed as one item: its content flows normally.
class RowSuspend {
 public:
  RowSuspend();
  ~RowSuspend();
  RowSuspend(const RowSuspend&) = delete;
  RowSuspend& operator=(const RowSuspend&) = delete;
};

/// A widget's identifier: its label in the current scope, with a salt. Without a salt, the n-th
/// use of the same label in a scope during a frame gets n as salt, so that equal labels differ.
ImGuiID widget_id(std::string_view label, ImGuiID kind, std::optional<int> salt);

/// The part of a label that is shown: up to "##", as in Dear ImGui.
std::string_view shown_part(std::string_view label);

}  // namespace oskelde::detail
