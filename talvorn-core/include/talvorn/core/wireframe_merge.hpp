// Merging an imported wireframe into the model: welding imported points onto nodes, turning
// polylines into segments, joining segments that cross or touch, and finding segments drawn twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// Two nodes farther apart than the weld tolerance h but not more than 5 h.
struct NearWeld {
  Id a = 0;               ///< lower node id
  Id b = 0;               ///< higher node id
  double distance = 0.0;  ///< mm
  friend bool operator==(const NearWeld&, const NearWeld&) = default;
};

/// What one import did to the model. `links`, `splits`, `end_merges` and `overlaps` are left at
/// zero or empty by `import_wireframe`; the caller fills them from the linking and the overlap
/// search.
struct ImportReport {
  /// Polyline points plus isolated points.
  std::uint64_t points_imported = 0;
  /// One per cluster of imported points that holds no existing node.
  std::uint64_t nodes_created = 0;
  /// Imported points welded onto an existing node or an earlier imported point.
  std::uint64_t node_merges = 0;
  std::uint64_t segments_created = 0;
  /// Polyline steps dropped because both points welded onto one node.
  std::uint64_t degenerate = 0;
  /// Polyline steps dropped because a segment between the same two nodes already existed.
  std::uint64_t duplicates = 0;
  std::uint64_t links = 0;
  std::uint64_t splits = 0;
  std::uint64_t end_merges = 0;
  /// Isolated points given.
  std::uint64_t isolated_points = 0;
  /// Node pairs with h < distance <= 5 h, by first node, then by neighbouring cell, then second
  /// node.
  std::vector<NearWeld> near_welds;
  /// Nodes that end exactly one segment, ascending id.
  std::vector<Id> dangling_ends;
  /// Overlapping segment pairs (lower id first), in the overlap search's order.
  std::vector<std::pair<Id, Id>> overlaps;
  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

/// What `link_nearby_segments` did, over all its passes.
struct LinkReport {
  /// Segment pairs joined.
  std::uint64_t links = 0;
  /// Segment splits made (0, 1 or 2 per link).
  std::uint64_t splits = 0;
  /// Links made by merging an end node of each segment, without a split.
  std::uint64_t end_merges = 0;
  friend bool operator==(const LinkReport&, const LinkReport&) = default;
};

/// Two segments lying on top of each other along `length` mm.
struct SegmentOverlap {
  Id a = 0;  ///< lower segment id
  Id b = 0;  ///< higher segment id
  double length = 0.0;
  friend bool operator==(const SegmentOverlap&, const SegmentOverlap&) = default;
};

/// (lower node id, higher node id) of every segment, in segment id order.
std::vector<std::pair<Id, Id>> segment_node_pairs(const Model& model);

/// Welds `polylines` (each the points of one discretised curve, in order) and `isolated_points`
/// (mm) onto the model's nodes and onto each other within the weld tolerance, adds the missing
/// nodes and one segment per new polyline step, each carrying `source` when given. Never moves,
/// merges or deletes what the model held. Refuses no geometry.
ImportReport import_wireframe(Model& model, const std::vector<std::vector<Vec3>>& polylines,
                              const std::vector<Vec3>& isolated_points,
                              const std::optional<std::string>& source);

/// Joins every pair of segments that come within the weld tolerance of each other at a common node,
/// splitting them where the meeting point lies inside; repeats for at most 32 passes.
LinkReport link_nearby_segments(Model& model);

/// Pairs of segments longer than the weld tolerance that lie along the same line and share more
/// than the tolerance of length, ordered by first then second segment id.
std::vector<SegmentOverlap> find_overlapping_segments(const Model& model);

}  // namespace talvorn
