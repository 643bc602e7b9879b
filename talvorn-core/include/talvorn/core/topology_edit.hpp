// Edits that change which nodes and segments exist without moving anything, keeping load cases,
// sensors and configurations consistent with what they remove.
#pragma once

#include "talvorn/core/model.hpp"

namespace talvorn {

/// What `dissolve_node` did.
struct DissolveOutcome {
  enum class Kind {
    /// The node had no segment and was deleted.
    RemovedIsolated,
    /// The node went with its only segment, or with its two segments when both led to the same
    /// far node.
    RemovedWithSegments,
    /// The node's two segments were replaced by one between their far ends (`segment`).
    Joined,
    /// Nothing changed: no such node, three or more segments meet at it, or the join would be
    /// unsound (one of the two segments loops on the node, or a far end is not a node).
    Refused,
  };
  Kind kind = Kind::Refused;
  /// The joining segment, for `Joined`; 0 otherwise.
  Id segment = 0;
  friend bool operator==(const DissolveOutcome&, const DissolveOutcome&) = default;
};

/// Removes segment `s` with its distributed loads and its place in every deactivated set (load
/// cases and configurations). Raises `revision` by one even when `s` names nothing.
void delete_segment(Model& model, Id s);

/// Removes node `n`, every segment ending at it (each through `delete_segment`), the supports,
/// nodal loads and sensors on it. Raises `revision` once for the node, even when `n` names nothing.
void delete_node(Model& model, Id n);

/// Moves every segment end, support, nodal load and sensor from `remove` to `keep`, deletes the
/// segments that became zero-length and then `remove`. Does nothing when the two are equal or
/// either is not a node. `keep` does not move.
void merge_nodes(Model& model, Id keep, Id remove);

/// Deletes node `n`; when exactly two segments meet at it, joins their far ends with one segment
/// carrying the properties of the lower-id one.
DissolveOutcome dissolve_node(Model& model, Id n);

}  // namespace talvorn
