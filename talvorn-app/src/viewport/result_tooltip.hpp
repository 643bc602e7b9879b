// The tooltip that reads the results under the pointer with the `Select` tool: displacement,
// von Mises stress and safety factor of the element there, marked by a ring.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/core/model.hpp"
#include "viewport/camera.hpp"

struct ImDrawList;

namespace talvorn::app {

struct ViewportScope;
struct RectPoints;

/// a[i] + t · (b[i] − a[i]) for i in [first, last), in order.
std::vector<double> lerp_dof(const std::array<double, 6>& a, const std::array<double, 6>& b,
                             double t, std::size_t first, std::size_t last);

/// What the tooltip shows for a pointer position.
struct ResultTooltip {
  std::string text;
  /// The point of the element the text reads (mm; displaced when read on the deformed shape).
  Vec3 marker{};
};

/// The tooltip for the pointer at `hover`; none when the tool is not `Select`, the results are
/// missing or stale, the displayed case has no result, there is no mesh or nothing is under the
/// pointer.
std::optional<ResultTooltip> result_tooltip(const ViewportScope& scope, const RectPoints& rect,
                                            const ScreenPoint& hover);

/// Builds the index of the deformed shape the tooltip picks on again when the shape on display
/// (mesh, results, case or scale) is not the one it holds; nothing when the tooltip would not
/// read the deformed shape.
void refresh_tooltip_pick_index(const ViewportScope& scope);

/// Where the tooltip box of size (w, h) goes for a pointer at `hover`: below right of it, flipped
/// above or to the left, each axis on its own, when it would pass the view's edge.
ScreenPoint tooltip_box_origin(const ScreenPoint& hover, double w, double h,
                               const RectPoints& rect);

/// Draws the tooltip with its marker ring.
void draw_result_tooltip(ImDrawList* draw, const ViewportScope& scope, const Mat4& m,
                         const RectPoints& rect, const std::optional<ScreenPoint>& hover);

}  // namespace talvorn::app
