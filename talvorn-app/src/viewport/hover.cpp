/*
 * Shows what a click with the active tool would act on. One step works out marks in model
 * coordinates from the tool's state and the pointer: the item already chosen and the target under
 * the pointer. Another projects those marks and draws a ring, a dot and a line between them, while
 * the tool's prompt is painted separately. Positions are looked up in the model each time, so
 * marks follow joints that move, and an id that no longer exists yields no mark.
 */
#include "viewport/hover.hpp"

#include <imgui.h>

#include <set>
#include <string>
#include <variant>

#include "viewport/viewport_scope.hpp"
#include "commands/edit_commands.hpp"
#include "viewport/input.hpp"
#include "viewport/paint.hpp"
#include "viewport/picking.hpp"
#include "viewport/tools.hpp"

namespace talvorn::app {
namespace {

// The pointer refers into the model's own record, so use it before the model is changed; null
// means the joint does not exist.
const Vec3* node_position(const Model& model, Id id) {
  const Node* node = find_record(model.nodes, id);
  return node == nullptr ? nullptr : &node->pos;
}

/// The point at `s` along segment `id`, as the model stands.
std::optional<Vec3> segment_point(const Model& model, Id id, double s) {
  // `s` is a fraction of the way from a to b, not a length: 0.25 on a segment from x = 0 to x =
  // 1000 gives x = 250. A missing segment or end joint gives no point.
  const Segment* seg = find_record(model.segments, id);
  if (seg == nullptr) return std::nullopt;
  const Vec3* a = node_position(model, seg->a);
  const Vec3* b = node_position(model, seg->b);
  if (a == nullptr || b == nullptr) return std::nullopt;
  return Vec3{(*a)[0] + s * ((*b)[0] - (*a)[0]), (*a)[1] + s * ((*b)[1] - (*a)[1]),
              (*a)[2] + s * ((*b)[2] - (*a)[2])};
}

std::optional<Vec3> target_point(const Model& model, const PickTarget& target) {
  if (const auto* node = std::get_if<PickNode>(&target)) {
    if (const Vec3* p = node_position(model, node->id)) return *p;
    return std::nullopt;
  }
  if (const auto* seg = std::get_if<PickSegment>(&target)) return segment_point(model, seg->id, seg->s);
  return std::nullopt;
}

ImVec2 to_imvec(const ScreenPoint& p) {
  return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y));
}

}  // namespace

// The switch names each tool without a default, so that compilers which check enum switches can
// point out a tool added later. Selection needs both an active case and current results.
bool hover_picks(const ViewportScope& scope) {
  switch (tool_kind(scope.viewport.view.tool)) {
    case ToolKind::AddSegment:
    case ToolKind::DeleteNodes:
    case ToolKind::Project:
    case ToolKind::MoveNode: return true;
    case ToolKind::Select:
      return scope.viewport.view.active_case.has_value() && results_current(scope.doc);
    case ToolKind::AddSupport:
    case ToolKind::AddLoad:
    case ToolKind::PullSegment:
    case ToolKind::JointOnSegment:
    case ToolKind::Sensor: return false;
  }
  return false;
}

// Works in two stages: the tool's state gives the chosen point and the kind of item to look for,
// then the pointer is used to find it. The chosen point is therefore returned even when the
// pointer is outside.
HoverMarks hover_marks(const ViewportScope& scope, const RectPoints& rect,
                       const std::optional<ScreenPoint>& hover) {
  HoverMarks marks;
  const Model& model = scope.doc.model;
  const ViewState& view = scope.viewport.view;
  const auto chosen_node = [&](const std::optional<Id>& id) -> std::optional<Vec3> {
    if (!id) return std::nullopt;
    if (const Vec3* p = node_position(model, *id)) return *p;
    return std::nullopt;
  };
  enum class Look { Nothing, Target, Node, Segment } look = Look::Nothing;
  switch (tool_kind(view.tool)) {
    case ToolKind::AddSegment: {
      const auto& first = std::get<tool::AddSegment>(view.tool).first;
      if (first) marks.chosen = target_point(model, *first);
      look = Look::Target;
      break;
    }
    case ToolKind::DeleteNodes: look = Look::Node; break;
    case ToolKind::Project: {
      const auto& node = std::get<tool::Project>(view.tool).node;
      marks.chosen = chosen_node(node);
      // The first click takes a joint and the second a segment, so what is looked for depends on
      // whether the joint is set.
      look = node ? Look::Segment : Look::Node;
      break;
    }
    case ToolKind::MoveNode: {
      const auto& node = std::get<tool::MoveNode>(view.tool).node;
      marks.chosen = chosen_node(node);
      // Once the joint is chosen, its destination may be a joint or a point on a segment.
      look = node ? Look::Target : Look::Node;
      break;
    }
    case ToolKind::Select:
    case ToolKind::AddSupport:
    case ToolKind::AddLoad:
    case ToolKind::PullSegment:
    case ToolKind::JointOnSegment:
    case ToolKind::Sensor: return marks;
  }
  if (!hover || look == Look::Nothing) return marks;
  const PickRay ray = viewport_ray(scope.viewport.camera, rect, *hover);
  const double fov = scope.viewport.camera.fov;
  const double height = rect.bottom - rect.top;
  // Each search below uses the index when there is one and otherwise picks from the model
  // directly. Both branches get the same ray, field of view and height, and must keep the same
  // visibility rules, or the highlighted item would depend on whether the index exists.
  const PickIndex* index = current_pick_index(scope);
  switch (look) {
    case Look::Target: {
      const PickTarget target = index != nullptr ? index->pick_target(view, ray, fov, height)
                                                 : pick_target(model, view, ray, fov, height);
      marks.target = target_point(model, target);
      marks.target_is_node = std::holds_alternative<PickNode>(target);
      break;
    }
    case Look::Node: {
      const std::optional<Id> node =
          index != nullptr
              ? index->pick_node(ray, fov, height,
                                 [&](Id n) { return index->node_visible(view.hidden_segments, n); })
              : pick_node(model, ray, fov, height,
                          [&](Id n) { return node_visible(model, view.hidden_segments, n); });
      if (const Vec3* p = node ? node_position(model, *node) : nullptr) {
        marks.target = *p;
        marks.target_is_node = true;
      }
      break;
    }
    case Look::Segment: {
      const std::optional<SegmentHit> hit =
          index != nullptr ? index->pick_segment(ray, view.hidden_segments, fov, height)
                           : pick_segment(model, ray, view.hidden_segments, fov, height);
      if (hit) {
        // Only the position is set: `target_is_node` is left alone, since this is a point along a
        // segment.
        marks.target = segment_point(model, hit->id, hit->s);
      }
      break;
    }
    case Look::Nothing: break;
  }
  return marks;
}

// `m` and `rect` must belong to the frame being drawn, since the marks are held in model
// coordinates and projected here.
void draw_hover_marks(ImDrawList* draw, const HoverMarks& marks, const Mat4& m,
                      const RectPoints& rect, const std::optional<ScreenPoint>& hover) {
  std::optional<ImVec2> ring;
  if (hover && marks.target) {
    // Stays empty when the target has no place on the screen, which also suppresses the line
    // below.
    ring = on_screen(m, rect, *marks.target);
    if (ring) {
      draw->AddCircle(*ring, 7.0F, palette_u32(marks.target_is_node ? 33 : 35), 0, 2.0F);
    }
  }
  if (!marks.chosen) return;
  const std::optional<ImVec2> dot = on_screen(m, rect, *marks.chosen);
  if (!dot) return;
  const ImU32 accent = palette_u32(23);
  if (hover) {
    // To the ring when something is under the pointer, else to the pointer itself.
    const ImVec2 end = marks.target ? ring.value_or(to_imvec(*hover)) : to_imvec(*hover);
    // A target that exists but could not be projected gets no line, rather than one to the pointer
    // that would suggest empty space.
    if (!marks.target || ring) draw->AddLine(*dot, end, accent, 2.0F);
  }
  // Drawn after the line, so the dot covers its end.
  draw->AddCircleFilled(*dot, 4.0F, accent);
}

void draw_tool_prompt(ImDrawList* draw, const ViewportScope& scope, const RectPoints& rect) {
  const std::optional<std::string> prompt = tool_prompt(scope.viewport.view);
  if (!prompt) return;
  // Centred across the viewport, 18 points below its top edge.
  paint_text(draw, {14.0F, oskelde::FontFamily::Proportional},
             ImVec2((rect.left + rect.right) / 2, rect.top + 18.0F), palette_u32(35), *prompt,
             Anchor::Center);
}

}  // namespace talvorn::app
