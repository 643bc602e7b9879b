// What the armed tool shows under the pointer before a click: the joint or the point a click
// would take, the point already chosen and a line between them, and the tool's instruction.
#pragma once

#include <optional>

#include "talvorn/core/model.hpp"
#include "viewport/camera.hpp"

struct ImDrawList;

namespace talvorn::app {

struct ViewportScope;
struct RectPoints;
struct ViewState;

/// The marks of the hover feedback in model space.
struct HoverMarks {
  /// The joint or segment point a click would take.
  std::optional<Vec3> target;
  /// The target is a joint (else a point on a segment).
  bool target_is_node = false;
  /// The first point of a segment, or the joint chosen for a projection or a move.
  std::optional<Vec3> chosen;
  friend bool operator==(const HoverMarks&, const HoverMarks&) = default;
};

/// Whether the hover feedback or the result tooltip of this frame picks under the pointer.
bool hover_picks(const ViewportScope& scope);

/// The marks of the current tool with the pointer at `hover` (none: only the chosen point);
/// picks through the model's index when it is current.
HoverMarks hover_marks(const ViewportScope& scope, const RectPoints& rect,
                       const std::optional<ScreenPoint>& hover);

/// Draws the marks through the overlay matrix `m`.
void draw_hover_marks(ImDrawList* draw, const HoverMarks& marks, const Mat4& m,
                      const RectPoints& rect, const std::optional<ScreenPoint>& hover);

/// The armed tool's instruction over the top of the view.
void draw_tool_prompt(ImDrawList* draw, const ViewportScope& scope, const RectPoints& rect);

}  // namespace talvorn::app
