// The built-in line icons (Lucide drawings with a white stroke, so that a tint colours them) and
// the icon tile widget.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "oskelde/widgets.hpp"

namespace oskelde {

/// Number of icons in the table.
std::size_t icon_count();
/// Name of the icon at a table position.
std::string_view icon_name(std::size_t index);

/// The SVG text of the icon of exactly this name (case-sensitive); none for any other name.
std::optional<std::span<const std::uint8_t>> icon_svg(std::string_view name);

struct IconSource {
  std::string uri;  ///< "bytes://lucide/<name>.svg"
  std::span<const std::uint8_t> bytes;
};
/// URI and bytes of a named icon; none when the name is not in the table.
std::optional<IconSource> icon_source(std::string_view name);
/// The icon drawn for a name: its own, or "circle-help" when the name is unknown.
IconSource icon_or_fallback(std::string_view name);

/// Registers icon bytes in the context's bytes loader under their URI; harmless when repeated.
void register_icon_bytes(ImGuiContext* ctx, std::string_view uri, std::span<const std::uint8_t> bytes);

/// Draws an icon of the set tinted with a colour in a square of `size` points at `top_left`.
void draw_icon(ImDrawList* draw, std::string_view name, ImVec2 top_left, float size, Color32 tint);

/// A clickable tile of `width` × 54 points: the icon above a caption. Identified like text_button:
/// by the label in the current scope, then by order or the caller's `salt`; "##" hides the rest.
Response icon_tile(std::string_view icon, std::string_view label, bool selected, float width);
Response icon_tile(std::string_view icon, std::string_view label, bool selected, float width,
                   std::optional<int> salt);

}  // namespace oskelde
