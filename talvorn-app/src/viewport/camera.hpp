// The orbit camera of the viewport: a target, two angles around it and a distance (Z up, mm), its
// view and projection matrices for the two renderers, screen projection, pick rays and gestures.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>
#include <optional>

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

/// A ray from the eye through a screen point; `direction` has unit length.
struct PickRay {
  Vec3 origin{};
  Vec3 direction{0.0, 0.0, -1.0};
  friend bool operator==(const PickRay&, const PickRay&) = default;
};

/// 4 × 4 matrix stored column by column (row r, column c at index 4c + r), acting on column
/// vectors.
using Mat4 = std::array<double, 16>;

/// The camera's unit axes in world coordinates: `right` and `up` span the screen, `back` points
/// from the target towards the eye.
struct CameraAxes {
  Vec3 right{};
  Vec3 up{};
  Vec3 back{};
};

/// Near and far clip distances from the eye, mm.
struct ClipPlanes {
  double near = 0.0;
  double far = 0.0;
};

/// A rectangle of the screen in points, y growing downwards.
struct ScreenRect {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

/// A position on the screen in points.
struct ScreenPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

/// The View menu's fixed directions.
enum class ViewPreset : std::uint8_t { Isometric, Front, Right, Top };

Vec3 eye_position(const OrbitCamera& camera);
/// The axes of the view; the up axis turns with the pitch, so the frame stays continuous when the
/// camera passes over a pole.
CameraAxes camera_axes(const OrbitCamera& camera);
/// near = max(0.001 · distance, 0.1), far = 100 · distance.
ClipPlanes clip_planes(const OrbitCamera& camera);
/// Width / max(height, 1).
double viewport_aspect(double width, double height);

/// World to eye coordinates (right-handed look-at).
Mat4 view_matrix(const OrbitCamera& camera);
/// Projection × view with clip depth −1..1 (OpenGL).
Mat4 view_proj_gl(const OrbitCamera& camera, double aspect);
/// Projection × view with clip depth 0..1 (GPU API); also the matrix that places the overlays.
Mat4 view_proj_gpu(const OrbitCamera& camera, double aspect);
/// `a · b`.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
/// M · (x, y, z, w).
std::array<double, 4> mat4_apply(const Mat4& m, const std::array<double, 4>& v);
/// The matrix in single precision, element by element, as the renderers take it.
std::array<float, 16> to_float_matrix(const Mat4& m);

/// Screen position of `point` (mm) through `view_proj` in the rectangle `viewport`; nothing when
/// the point is in the eye's plane or behind it. Not clipped to the rectangle.
std::optional<ScreenPoint> project_to_screen(const Mat4& view_proj, const ScreenRect& viewport,
                                             const Vec3& point);
/// Normalised device coordinates of a screen point: −1..1 across the rectangle, +1 at the right
/// and top edges. A rectangle without width (height) gives 0 across it.
std::array<double, 2> screen_to_ndc(const ScreenRect& viewport, const ScreenPoint& point);
/// The ray from the eye through normalised device coordinates (ndc_x, ndc_y).
PickRay screen_ray(const OrbitCamera& camera, double ndc_x, double ndc_y, double aspect);

/// Turns the camera by a drag of (dx, dy) points, screen y down: right turns the model with the
/// pointer whichever way up the camera is, down raises the eye. Angles stay in (−π, π].
void orbit_camera(OrbitCamera& camera, double dx, double dy);
/// Moves the target so that the model follows a drag of (dx, dy) points in a viewport
/// `viewport_height` points high.
void pan_camera(OrbitCamera& camera, double dx, double dy, double viewport_height);
/// Wheel zoom: every 50 points of positive scroll multiply the distance by 0.9; the distance stays
/// in [1, 10 000 000] mm. A scroll amount that is not a finite number does nothing.
void zoom_camera(OrbitCamera& camera, double scroll);
/// Centres the camera on the model's bounding box and backs off until the box's sphere fits the
/// field of view; a model of one point only moves the target, a model without node changes nothing.
void zoom_to_fit(OrbitCamera& camera, const Model& model);
/// Sets the yaw and pitch of a preset view; target, distance and field of view are kept.
void apply_view_preset(OrbitCamera& camera, ViewPreset preset);

}  // namespace talvorn::app
