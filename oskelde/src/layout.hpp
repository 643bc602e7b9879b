// Placing widgets: exact-size allocation at the cursor, spacing and row layout, in points.
#pragma once

#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "oskelde/fonts.hpp"
#include "oskelde/widgets.hpp"

namespace oskelde::detail {

enum class Sense : std::uint8_t { Hover, Click };

/// Points to pixels in the current context.
float px(float points);
/// Reserves exactly `size` pixels at the cursor and reads the pointer over it.
Response allocate(ImVec2 size, Sense sense, ImGuiID id);
/// Moves the cursor down by a number of points, without item spacing.
void add_space(float points);
/// Size of text in a font (pixels), on one line.
ImVec2 text_size(const FontId& font, std::string_view text, float letter_spacing = 0);
/// Draws text on one line with extra letter spacing (points).
void draw_text(ImDrawList* draw, const FontId& font, ImVec2 pos, Color32 color, std::string_view text,
               float letter_spacing = 0);
/// Puts the next item to the right of the previous one when inside a row panel.
void row_item(float height_pixels);

}  // namespace oskelde::detail
