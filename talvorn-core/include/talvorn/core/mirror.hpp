// Mirror image of chosen segments about a principal plane through the origin, welded to the nodes
// and segments that already exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// Principal plane through the origin; the code is the one the mirror command and automation pass.
enum class MirrorPlane : std::uint8_t {
  Xy = 0,  ///< z = 0; images have z negated
  Xz = 1,  ///< y = 0; images have y negated
  Yz = 2,  ///< x = 0; images have x negated
};

/// What `mirror_segments` did.
struct MirrorReport {
  /// Image segments created, in creation order.
  std::vector<Id> created;
  /// Existing image segments that received their source's properties, once per update.
  std::vector<Id> updated;
  std::size_t segments_created = 0;
  std::size_t nodes_created = 0;
  std::size_t segments_updated = 0;
  /// Sources whose image is a single node or the source itself.
  std::size_t skipped = 0;
  friend bool operator==(const MirrorReport&, const MirrorReport&) = default;
};

/// Mirrors the segments `ids`, in that order, about `plane`. Image nodes within the tolerance of an
/// existing node reuse it, nodes within the tolerance of the plane are their own image; an image
/// segment that already exists receives the source's properties instead of being duplicated. Load
/// cases and configurations deactivate each image where they deactivate its source. Raises
/// `revision` once per node created and once more when anything was created or updated. A code
/// outside the three planes does nothing.
MirrorReport mirror_segments(Model& model, const std::vector<Id>& ids, MirrorPlane plane);

}  // namespace talvorn
