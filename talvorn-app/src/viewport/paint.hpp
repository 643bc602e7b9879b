// Small drawing helpers shared by the viewport's overlays: palette colours, anchored text and
// model points placed on the screen.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "oskelde/fonts.hpp"
#include "viewport/camera.hpp"

namespace talvorn::app {

struct RectPoints;

/// Entry `index` of the current palette, all four (premultiplied) channels times `alpha`.
ImU32 palette_u32(std::size_t index, float alpha = 1.0F);
/// Entry `index` of the current palette with its alpha replaced by `alpha` (0 to 255).
ImU32 palette_with_alpha(std::size_t index, std::uint8_t alpha);

/// Where a text is anchored on its box.
enum class Anchor : std::uint8_t { LeftTop, LeftCenter, LeftBottom, Center };

/// Size of `text` laid out in font `id`, wrapped at `wrap` points (0: no wrap).
ImVec2 text_size(oskelde::FontId id, std::string_view text, float wrap = 0.0F);
/// Draws `text` in font `id` with its box anchored at `at`.
void paint_text(ImDrawList* draw, oskelde::FontId id, ImVec2 at, ImU32 color, std::string_view text,
                Anchor anchor, float wrap = 0.0F);

/// The screen position of a model point (mm) through the overlay matrix; none behind the eye.
std::optional<ImVec2> on_screen(const Mat4& m, const RectPoints& rect, const Vec3& p);

}  // namespace talvorn::app
