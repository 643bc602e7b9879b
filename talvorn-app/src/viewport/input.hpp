// What the viewport reads of the frame's pointer and keyboard: the response of its interactive
// area, the camera gestures it drives, the keys it answers and the pointer position that hover
// feedback follows (the real pointer, or a scripted one for screenshots).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "viewport/camera.hpp"
#include "viewport/viewport_response.hpp"

namespace talvorn::app {

struct RectPoints;

/// Points of scroll the viewport counts for one step of the wheel (the toolkit reports steps).
inline constexpr double k_points_per_wheel_step = 50.0;

/// The frame's input, read once from the toolkit before anything else happens.
struct ViewportInput {
  /// Vertical scroll of the frame, points; positive away from the user.
  double scroll = 0.0;
  bool middle_down = false;
  bool secondary_down = false;
  bool shift = false;
  bool alt = false;
  /// A press of the key occurred in this frame.
  bool escape = false;
  bool del = false;
  bool hide = false;
};

/// Reads the frame's input from the current toolkit context. Keys typed into a text field count
/// as text, not as viewport keys (Escape excepted).
ViewportInput read_viewport_input();

/// Lays out the viewport's interactive area over `rect` (it senses clicks and drags of the three
/// pointer buttons and lets the overlays placed later over it take the pointer) and reports what
/// it did in this frame.
ViewportResponse viewport_area(const RectPoints& rect);

/// Orbit and pan by the frame's drag, then the wheel zoom, as the frame's input asks;
/// `handle_dragging` suspends the drag gestures while a move or pull handle is dragged.
void apply_camera_gestures(OrbitCamera& camera, const ViewportInput& input,
                           const ViewportResponse& response, double viewport_height,
                           bool handle_dragging);

/// The fractions (fx, fy) of a scripted pointer written "fx,fy"; none when the text is not two
/// finite decimal numbers around the first comma.
std::optional<ScreenPoint> parse_fake_pointer(std::string_view text);

/// Where hover feedback is drawn in this frame: the pointer scripted by TALVORN_FAKE_POINTER
/// (`fake_pointer`, its text value) when it is readable, else the real pointer while it is over
/// the viewport and no drag runs; none otherwise.
std::optional<ScreenPoint> hover_position(const ViewportResponse& response, const RectPoints& rect,
                                          const std::optional<std::string>& fake_pointer);

/// The pick ray through a screen point of the viewport.
PickRay viewport_ray(const OrbitCamera& camera, const RectPoints& rect, const ScreenPoint& point);

}  // namespace talvorn::app
