// Model editing commands run from the viewport's tools, the menus and the panels: each takes its
// undo snapshot, changes the model and writes the outcome, or its refusal, to the status line.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "commands/edit_scope.hpp"
#include "talvorn/core/mirror.hpp"
#include "talvorn/core/model.hpp"

namespace talvorn::app {

/// A point picked on the model: a joint, or a point on a segment at parameter `t` (0 at end `a`,
/// 1 at end `b`).
namespace pick_point {
struct Node {
  Id id = 0;
  friend bool operator==(const Node&, const Node&) = default;
};
struct OnSegment {
  Id segment = 0;
  double t = 0.0;
  friend bool operator==(const OnSegment&, const OnSegment&) = default;
};
}  // namespace pick_point

/// A point picked by the segment-creation tool (a sliding point on a segment or a joint).
using PickPoint = std::variant<pick_point::Node, pick_point::OnSegment>;
/// Where the node-move tool sends a joint: into another joint (merge) or onto a segment.
using MoveTarget = std::variant<pick_point::Node, pick_point::OnSegment>;

/// Sends `node` to `target`: merged into a joint or moved onto a segment. A refusal leaves the
/// undo history as it was.
void move_node_to_target(const EditScope& edit, Id node, const MoveTarget& target);

/// Makes a joint on `segment` from `node`: the foot of the perpendicular, or the point where the
/// node's carrying segment extended meets the segment. A refusal leaves the undo history as it was.
void project_node(const EditScope& edit, Id node, Id segment, bool perpendicular);

/// Hides the selected segments (view state only, no undo step).
void hide_selected_segments(const EditScope& edit);

/// Deletes the selected segments and the joints left without any segment.
void delete_selected_segments(const EditScope& edit);

/// The instruction of the armed tool; none for `Select`.
std::optional<std::string> tool_prompt(const ViewState& view);

/// Mirrors the selected segments about a plane and selects the images; no undo step when nothing
/// was made or updated.
void mirror_selection(const EditScope& edit, MirrorPlane plane);

/// The joint a picked point stands for: a point on a segment within the weld tolerance of an end is
/// that end; farther inside, the segment is split there. None when the point names nothing.
std::optional<Id> resolve_pick_point(Model& model, const PickPoint& p);

/// Adds a segment between two picked points; when it cannot (a point names nothing, the points
/// coincide or a segment already joins them) any split made for the points is undone.
void create_segment_between(const EditScope& edit, const PickPoint& p1, const PickPoint& p2);

/// The ids of the joints that end at least one segment.
std::set<Id> used_node_ids(const Model& model);
/// The distinct section ids the segments reference.
std::set<Id> referenced_section_ids(const Model& model);
/// The ids of the segments not in `hidden`.
std::set<Id> unhidden_segment_ids(const Model& model, const std::set<Id>& hidden);

/// Sets the meshing rule (elements per segment, optional target element length in mm) and
/// re-subdivides the segments that followed the previous rule; counts set by hand stay.
void remesh_all_segments(const EditScope& edit, std::uint32_t subdivisions,
                         std::optional<double> mesh_size);

/// Adds a 1 m beam along X from the origin (reusing a joint there), selects it and its far joint
/// and fits the camera to the model.
void create_starter_beam(const EditScope& edit);

/// Places a joint at the view's typed coordinates: an existing joint within the weld tolerance is
/// selected without any change (and without an undo step), a segment passing there is split, or
/// a free joint is made.
void add_joint_at_position(const EditScope& edit);

}  // namespace talvorn::app
