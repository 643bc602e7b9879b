// Edits where geometry decides what happens: cutting segments, sliding a node onto a segment,
// prolonging a segment up to another one and placing a joint at a picked point. Every distance test
// uses `edit_tolerance` of the model's settings.
#pragma once

#include <optional>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// What `add_node_at` did.
struct NodePlacement {
  enum class Kind {
    /// An existing node lies within the tolerance of the point; nothing changed.
    Existing,
    /// Segment `segment` was cut at the foot of the point; it keeps its id and ends at `node`.
    OnSegment,
    /// A free node was added at the point.
    New,
  };
  Kind kind = Kind::New;
  Id node = 0;
  /// The segment that was cut, for `OnSegment`; 0 otherwise.
  Id segment = 0;
  friend bool operator==(const NodePlacement&, const NodePlacement&) = default;
};

/// Result of `extend_segment_to`.
struct Extension {
  /// The joint made on the target segment.
  Id node = 0;
  /// The prolongation from the node to that joint.
  Id segment = 0;
  friend bool operator==(const Extension&, const Extension&) = default;
};

/// Cuts segment `s` at parameter `t` (0 at its `a`, 1 at its `b`, not clamped). The new node takes
/// id k, the second part id k + 1; `s` keeps its id and becomes the first part. Both parts keep
/// every property of `s`, its number of elements included, and both are deactivated wherever `s`
/// was. Nothing when `s` is not a segment or one of its end nodes is missing.
std::optional<Id> split_segment(Model& model, Id s, double t);

/// Cuts segment `s` at the foot of the perpendicular from node `n`, leaving `n` where it is and
/// unconnected. Nothing when the foot falls within the tolerance of an end or outside the segment.
std::optional<Id> split_segment_at_projection(Model& model, Id n, Id s);

/// Makes node `n` a joint of segment `s` at parameter `t` (clamped to [0.001, 0.999]): cuts `s`
/// there, moves `n` onto the cut and merges the cut into `n`. False, with nothing changed, when
/// `s` is not a segment, `n` is one of its ends or not a node.
bool move_node_onto_segment(Model& model, Id n, Id s, double t);

/// Prolongs the segment ending at node `n` that is best aimed at segment `target` until it meets
/// the target's interior ahead of `n`: cuts the target there and adds the prolongation.
std::optional<Extension> extend_segment_to(Model& model, Id n, Id target);

/// Places a joint at `p` (mm): reuses a node within the tolerance, else cuts the nearest segment
/// passing within the tolerance away from its ends, else adds a free node at `p`.
NodePlacement add_node_at(Model& model, const Vec3& p);

}  // namespace talvorn
