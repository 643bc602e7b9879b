// What the toolkit reported of the viewport's interactive area in one frame: hover, clicks and
// drags of the pointer, in screen points.
#pragma once

#include <optional>

#include "viewport/camera.hpp"

namespace talvorn::app {

struct ViewportResponse {
  /// The pointer is over the viewport (and no other window covers it).
  bool hovered = false;
  /// A drag of the viewport with any pointer button starts in this frame.
  bool drag_started = false;
  /// The drag is made with the middle or the secondary button (the camera's buttons).
  bool camera_button_drag = false;
  /// The viewport is being dragged in this frame (from the frame the drag starts until release).
  bool dragged = false;
  /// A primary click was released on the viewport in this frame.
  bool clicked = false;
  /// Ctrl is held in this frame.
  bool ctrl = false;
  /// Where the pointer presses or drags, when it does.
  std::optional<ScreenPoint> interact_pos;
  /// The pointer's latest position over the viewport, when there is one.
  std::optional<ScreenPoint> hover_pos;
  /// Pointer movement of the frame (points).
  ScreenPoint drag_delta{};
};

}  // namespace talvorn::app
