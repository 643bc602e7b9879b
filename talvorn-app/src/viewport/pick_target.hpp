// What lies under a screen point: a joint, a point on a segment, or nothing.
#pragma once

#include <variant>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

/// Nothing under the pointer.
struct PickNone {
  friend bool operator==(const PickNone&, const PickNone&) = default;
};
/// A joint and its position (mm).
struct PickNode {
  Id id = 0;
  Vec3 position{};
  friend bool operator==(const PickNode&, const PickNode&) = default;
};
/// A point on a segment: `s` from 0 at end `a` to 1 at end `b`, `point` = a + s·(b − a) in mm.
struct PickSegment {
  Id id = 0;
  double s = 0.0;
  Vec3 point{};
  friend bool operator==(const PickSegment&, const PickSegment&) = default;
};
using PickTarget = std::variant<PickNone, PickNode, PickSegment>;

}  // namespace talvorn::app
