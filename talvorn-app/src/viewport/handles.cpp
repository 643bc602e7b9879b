#include "viewport/handles.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "viewport/viewport_scope.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/theme.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"
#include "viewport/paint.hpp"
#include "viewport/picking.hpp"
#include "viewport/vector_math.hpp"
#include "viewport/viewport_response.hpp"

namespace talvorn::app {
namespace {

/// Palette entries of the axes X, Y, Z (shared with the axis triad) and of the joint dot.
constexpr std::array<std::size_t, 3> k_axis_colors = {29, 33, 25};
constexpr std::size_t k_dot_color = 23;

/// Axes shorter than this on the screen for the handle's model length cannot be grabbed, points.
constexpr double k_min_screen_length = 1.0;
/// Travel below which a drag counts as ending where it began, mm.
constexpr double k_no_travel = 1e-9;

ImVec2 to_imvec(const ScreenPoint& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

ScreenPoint along(const ScreenPoint& p, const ScreenPoint& dir, double k) {
  return {p.x + k * dir.x, p.y + k * dir.y};
}

std::optional<ScreenPoint> project(const Mat4& m, const RectPoints& r, const Vec3& point) {
  return project_to_screen(m, ScreenRect{r.left, r.top, r.right, r.bottom}, point);
}

Vec3 axis_point(const Vec3& start, std::uint8_t axis, double travel) {
  Vec3 p = start;
  p[axis] += travel;
  return p;
}

/// The monospace font of the axis labels and read-outs at `points`.
oskelde::FontId mono(float points) { return {points, oskelde::FontFamily::Monospace}; }

/// The three arrows (the hovered one thicker) and the joint dot.
void paint_handles(ImDrawList* draw, const JointHandles& handles, std::optional<std::uint8_t> hot) {
  if (draw == nullptr) return;
  const ScreenPoint& p = handles.origin;
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    const AxisHandle& h = handles.axes[axis];
    if (!h.valid) continue;
    const ImU32 color = palette_u32(k_axis_colors[axis]);
    const ScreenPoint tip = along(p, h.dir, k_handle_screen_length);
    draw->AddLine(to_imvec(p), to_imvec(tip), color, hot == axis ? 3.5F : 2.0F);
    const ScreenPoint n{-h.dir.y, h.dir.x};
    const ScreenPoint back = along(tip, h.dir, -3.0);
    draw->AddTriangleFilled(to_imvec(along(tip, h.dir, 8.0)), to_imvec(along(back, n, 4.0)),
                            to_imvec(along(back, n, -4.0)), color);
    paint_text(draw, mono(12.0F), to_imvec(along(tip, h.dir, 13.0)), color, axis_label(axis),
               Anchor::Center);
  }
  draw->AddCircleFilled(to_imvec(p), 4.0F, palette_u32(k_dot_color));
}

/// The preview line of a pull and the read-out of either kind, in place of the handles.
void paint_drag(ImDrawList* draw, const HandleDrag& drag, bool ctrl, const ScreenPoint& joint,
                const Mat4& m, const RectPoints& rect) {
  if (draw == nullptr) return;
  const ImU32 color = palette_u32(k_axis_colors[drag.axis]);
  const std::optional<ScreenPoint> end =
      project(m, rect, axis_point(drag.start, drag.axis, snapped_travel(drag.offset, ctrl)));
  if (drag.kind == HandleDragKind::Pull) {
    const std::optional<ScreenPoint> from = project(m, rect, drag.start);
    if (from && end) draw->AddLine(to_imvec(*from), to_imvec(*end), color, 2.5F);
  }
  const ScreenPoint at = end.value_or(joint);
  paint_text(draw, mono(13.0F), ImVec2(static_cast<float>(at.x + 12.0), static_cast<float>(at.y - 12.0)),
             color, handle_readout(drag, ctrl), Anchor::LeftBottom);
}

/// One frame of a drag: travel added from the pointer's movement along the handle, then the joint
/// moved live (move) or the preview updated (pull).
void drag_frame(const ViewportScope& scope, const ViewportResponse& response,
                const JointHandles& handles) {
  HandleDrag& drag = *scope.viewport.viewport_state.handle_drag;
  const AxisHandle& h = handles.axes[drag.axis];
  if (h.valid) {
    const double along_handle = response.drag_delta.x * h.dir.x + response.drag_delta.y * h.dir.y;
    drag.offset += drag.mm_per_point * along_handle;
  }
  const Vec3 to = axis_point(drag.start, drag.axis, snapped_travel(drag.offset, response.ctrl));
  if (drag.kind == HandleDragKind::Pull) {
    scope.viewport.viewport_state.pull_preview = PullPreview{drag.start, to, drag.axis};
  } else {
    scope.doc.model.nodes.at(drag.node).pos = to;
    ++scope.doc.model.revision;
  }
}

/// The drag is over: cancelled when it ends where it began, else the segment is created or the
/// joint's move committed.
void end_drag(const ViewportScope& scope, bool ctrl) {
  const HandleDrag drag = *scope.viewport.viewport_state.handle_drag;
  scope.viewport.viewport_state.handle_drag.reset();
  scope.viewport.viewport_state.pull_preview.reset();
  const double d = snapped_travel(drag.offset, ctrl);
  Model& model = scope.doc.model;
  if (std::abs(d) < k_no_travel) {
    // The drag's snapshot is the model as it was before the drag.
    const std::optional<std::uint64_t> before =
        scope.doc.undo_stack.empty() ? std::nullopt
                                     : std::optional(scope.doc.undo_stack.back().revision);
    drop_last_undo(scope);
    if (drag.kind == HandleDragKind::Move) {
      Vec3& pos = model.nodes.at(drag.node).pos;
      // The joint may sit off its start after the last live frame (Ctrl pressed only now): the
      // mesh and the scene must see it go back.
      if (pos != drag.start) {
        pos = drag.start;
        ++model.revision;
      }
      // Back where it began, the model is the one from before the drag, results included.
      if (before) model_restored(scope.doc, *before);
    }
    return;
  }
  const std::string label(axis_label(drag.axis));
  const std::string length = format_length_with_unit(d, 1);
  if (drag.kind == HandleDragKind::Pull) {
    const Id node = add_node(model, axis_point(drag.start, drag.axis, d));
    const Id segment = add_segment(model, drag.node, node);
    model.segments.at(segment).source = "manuel";
    scope.viewport.view.selected_nodes = {node};
    scope.viewport.view.selected_segments = {segment};
    scope.status =
        fmt::format(fmt::runtime(tr("Segment créé selon {} = {}", "Segment created along {} = {}")),
                    label, length);
  } else {
    model.nodes.at(drag.node).pos = axis_point(drag.start, drag.axis, d);
    apply_mesh_rule_to_all(model);
    ++model.revision;
    scope.status = fmt::format(
        fmt::runtime(tr("Nœud déplacé selon {} : {}", "Joint moved along {} : {}")), label, length);
  }
}

/// The handles with no drag in progress: drawn with the hovered one thicker, and grabbed when a
/// drag of the viewport starts over one.
void idle_frame(const ViewportScope& scope, ImDrawList* draw, const ViewportResponse& response,
                Id joint, const JointHandles& handles) {
  const std::optional<ScreenPoint> pointer =
      response.interact_pos ? response.interact_pos : response.hover_pos;
  const std::optional<std::uint8_t> hot = hovered_handle(handles, pointer);
  paint_handles(draw, handles, hot);
  // A pan or an orbit that happens to start on an arrow stays a camera gesture.
  if (!hot || !response.drag_started || response.camera_button_drag) return;
  push_undo(scope);
  HandleDrag drag;
  drag.node = joint;
  drag.axis = *hot;
  drag.start = scope.doc.model.nodes.at(joint).pos;
  drag.offset = 0.0;
  drag.mm_per_point = handles.axes[*hot].mm_per_point;
  drag.kind = std::holds_alternative<tool::PullSegment>(scope.viewport.view.tool)
                  ? HandleDragKind::Pull
                  : HandleDragKind::Move;
  scope.viewport.viewport_state.handle_drag = drag;
}

}  // namespace

std::string_view axis_label(std::uint8_t axis) {
  static constexpr std::array<std::string_view, 3> k_labels = {"X", "Y", "Z"};
  return k_labels[std::min<std::size_t>(axis, 2)];
}

double handle_model_length(const Model& model) {
  const std::optional<Bounds> b = model_bounds(model);
  if (!b) return 50.0;
  return std::max(0.05 * vec::norm(vec::sub(b->max, b->min)), 1.0);
}

std::optional<JointHandles> joint_handles(const Model& model, Id node, const Mat4& overlay_matrix,
                                          const RectPoints& rect) {
  const auto it = model.nodes.find(node);
  if (it == model.nodes.end()) return std::nullopt;
  const std::optional<ScreenPoint> p = project(overlay_matrix, rect, it->second.pos);
  if (!p) return std::nullopt;
  JointHandles handles;
  handles.origin = *p;
  const double length = handle_model_length(model);
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    const std::optional<ScreenPoint> q =
        project(overlay_matrix, rect, axis_point(it->second.pos, axis, length));
    if (!q) continue;
    const ScreenPoint v{q->x - p->x, q->y - p->y};
    const double len = std::hypot(v.x, v.y);
    if (!(len >= k_min_screen_length)) continue;
    handles.axes[axis] = AxisHandle{true, {v.x / len, v.y / len}, length / len};
  }
  return handles;
}

std::optional<std::uint8_t> hovered_handle(const JointHandles& handles,
                                           const std::optional<ScreenPoint>& pointer) {
  if (!pointer) return std::nullopt;
  const auto f2 = [](const ScreenPoint& s) {
    return std::array<float, 2>{static_cast<float>(s.x), static_cast<float>(s.y)};
  };
  std::optional<std::uint8_t> hot;
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    const AxisHandle& h = handles.axes[axis];
    if (!h.valid) continue;
    const ScreenPoint tip = along(handles.origin, h.dir, k_handle_screen_length);
    const float d = point_segment_distance(f2(*pointer), f2(handles.origin), f2(tip));
    if (d < k_handle_hover_distance) hot = axis;
  }
  return hot;
}

double snapped_travel(double offset, bool ctrl) {
  if (!ctrl) return offset;
  // std::round takes halves away from zero.
  return k_handle_snap_step * std::round(offset / k_handle_snap_step);
}

std::string handle_readout(const HandleDrag& drag, bool ctrl) {
  const double d = snapped_travel(drag.offset, ctrl);
  const double value = drag.kind == HandleDragKind::Pull ? d : drag.start[drag.axis] + d;
  return fmt::format("{} = {}", axis_label(drag.axis), format_length_with_unit(value, 1));
}

void handles_ui(const ViewportScope& scope, ImDrawList* draw, const ViewportResponse& response,
                const Mat4& overlay_matrix, const RectPoints& rect) {
  if (scope.viewport.view.selected_nodes.size() != 1) return;
  const Id joint = *scope.viewport.view.selected_nodes.begin();
  ViewportState& state = scope.viewport.viewport_state;
  // A joint deleted under the handles (or under a drag) ends the drag without committing it.
  if (!scope.doc.model.nodes.contains(joint) ||
      (state.handle_drag && !scope.doc.model.nodes.contains(state.handle_drag->node))) {
    state.handle_drag.reset();
    state.pull_preview.reset();
    return;
  }
  std::optional<JointHandles> handles = joint_handles(scope.doc.model, joint, overlay_matrix, rect);
  if (!handles) return;
  if (state.handle_drag) {
    if (response.dragged) {
      drag_frame(scope, response, *handles);
      paint_drag(draw, *state.handle_drag, response.ctrl, handles->origin, overlay_matrix, rect);
      return;
    }
    end_drag(scope, response.ctrl);
    // The joint selected now (the one pulled out, or the same one) shows its handles in this frame.
    if (scope.viewport.view.selected_nodes.size() != 1) return;
    handles = joint_handles(scope.doc.model, *scope.viewport.view.selected_nodes.begin(),
                            overlay_matrix, rect);
    if (!handles) return;
  }
  idle_frame(scope, draw, response, *scope.viewport.view.selected_nodes.begin(), *handles);
}

}  // namespace talvorn::app
