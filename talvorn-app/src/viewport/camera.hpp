// The orbit camera of the viewport: a target, two angles around it and a distance (Z up, mm).
#pragma once

#include <numbers>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct OrbitCamera {
  /// Point looked at, mm.
  Vec3 target{0.0, 0.0, 0.0};
  /// Angle of the eye around Z from +X towards +Y, radians.
  double yaw = -0.6;
  /// Elevation of the eye above the XY plane, radians.
  double pitch = 0.5;
  /// From the target to the eye, mm.
  double distance = 5000.0;
  /// Vertical field of view, radians.
  double fov = std::numbers::pi / 4.0;
  friend bool operator==(const OrbitCamera&, const OrbitCamera&) = default;
};

}  // namespace talvorn::app
