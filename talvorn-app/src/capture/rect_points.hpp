// A rectangle on screen in points of the GUI toolkit: the 3D view's place in the window, and the
// part of a window screenshot that a capture keeps.
#pragma once

namespace talvorn::app {

/// Screen rectangle in points.
struct RectPoints {
  float left = 0.0F;
  float top = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;
  friend bool operator==(const RectPoints&, const RectPoints&) = default;
};

}  // namespace talvorn::app
