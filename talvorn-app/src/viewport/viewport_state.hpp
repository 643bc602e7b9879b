// What the viewport keeps between frames for a handle drag in progress.
#pragma once

#include <cstdint>
#include <optional>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

enum class HandleDragKind : std::uint8_t { Move, Pull };

/// A move or pull handle being dragged.
struct HandleDrag {
  Id node = 0;
  /// 0, 1 or 2 for X, Y, Z.
  std::uint8_t axis = 0;
  /// The joint's position when the drag began, mm.
  Vec3 start{};
  /// Travel accumulated along the axis, mm.
  double offset = 0.0;
  /// Model millimetres per point of pointer travel along the handle, fixed at the start.
  double mm_per_point = 0.0;
  HandleDragKind kind = HandleDragKind::Move;
  friend bool operator==(const HandleDrag&, const HandleDrag&) = default;
};

/// The segment a pull drag would create.
struct PullPreview {
  Vec3 from{};
  Vec3 to{};
  std::uint8_t axis = 0;
  friend bool operator==(const PullPreview&, const PullPreview&) = default;
};

struct ViewportState {
  std::optional<HandleDrag> handle_drag;
  std::optional<PullPreview> pull_preview;
  friend bool operator==(const ViewportState&, const ViewportState&) = default;
};

}  // namespace talvorn::app
