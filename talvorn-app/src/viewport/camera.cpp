/*
 * Turns the orbit camera's target, angles and distance into view and projection matrices, screen
 * positions and pick rays, and applies drags, scrolls, fitting and presets to it. All of these
 * derive from one set of axes, so drawing, picking and panning agree on what is right, up and
 * back. Nothing is cached: a changed camera takes effect at the next call. Matrices are
 * column-major and in double precision, narrowed to float only by a separate conversion.
 */
#include "viewport/camera.hpp"

#include <algorithm>
#include <cmath>

#include "viewport/vector_math.hpp"

namespace talvorn::app {
namespace {

constexpr double k_pi = std::numbers::pi;
/// Radians of orbit per point of drag.
constexpr double k_orbit_rate = 0.008;
constexpr double k_min_distance = 1.0;
constexpr double k_max_distance = 10'000'000.0;

// Column-major storage: row 0, column 3 is element 12. The matrix code here indexes through this
// pair, so the layout is decided in one place.
double& at(Mat4& m, int row, int col) { return m[static_cast<std::size_t>(4 * col + row)]; }
double at(const Mat4& m, int row, int col) { return m[static_cast<std::size_t>(4 * col + row)]; }

/// Wraps an angle into (−π, π].
double wrap_angle(double a) {
  // fmod keeps the sign of its dividend, hence the correction below. For a = 3π/2: 5π/2 becomes
  // π/2, and the result is −π/2. An input of π gives −π at first, which the last test turns into
  // π.
  double r = std::fmod(a + k_pi, 2.0 * k_pi);
  if (r < 0.0) r += 2.0 * k_pi;
  r -= k_pi;
  if (r <= -k_pi) r += 2.0 * k_pi;
  return r;
}

enum class DepthRange { MinusOneToOne, ZeroToOne };

// The view looks along −z, so the −1 in the bottom row makes w the depth in front of the eye.
// After division by w, the near plane lands on −1 or 0 depending on `depth`, and the far plane on
// 1 in both cases.
Mat4 projection(const OrbitCamera& camera, double aspect, DepthRange depth) {
  const ClipPlanes clip = clip_planes(camera);
  const double n = clip.near;
  const double f = clip.far;
  const double focal = 1.0 / std::tan(camera.fov / 2.0);
  Mat4 p{};
  at(p, 0, 0) = focal / aspect;
  at(p, 1, 1) = focal;
  switch (depth) {
    case DepthRange::MinusOneToOne:
      at(p, 2, 2) = (f + n) / (n - f);
      at(p, 2, 3) = 2.0 * f * n / (n - f);
      break;
    case DepthRange::ZeroToOne:
      at(p, 2, 2) = f / (n - f);
      at(p, 2, 3) = f * n / (n - f);
      break;
  }
  at(p, 3, 2) = -1.0;
  return p;
}

}  // namespace

Vec3 eye_position(const OrbitCamera& camera) {
  return vec::add_scaled(camera.target, camera_axes(camera).back, camera.distance);
}

CameraAxes camera_axes(const OrbitCamera& camera) {
  const double cy = std::cos(camera.yaw);
  const double sy = std::sin(camera.yaw);
  const double cp = std::cos(camera.pitch);
  const double sp = std::sin(camera.pitch);
  CameraAxes axes;
  // A unit vector from the target towards the eye; the viewing direction is its opposite.
  axes.back = {cy * cp, sy * cp, sp};
  // The derivative of the back axis with respect to the pitch: it turns with the pitch, so the
  // picture does not flip when the eye passes over a pole.
  axes.up = {-cy * sp, -sy * sp, cp};
  // up × back, which reduces exactly to this horizontal vector.
  axes.right = {-sy, cy, 0.0};
  return axes;
}

// Both planes scale with the distance, keeping their ratio at 100,000 once the near plane is above
// its 0.1 mm floor. At 5000 mm they are 5 mm and 500,000 mm.
ClipPlanes clip_planes(const OrbitCamera& camera) {
  return {std::max(0.001 * camera.distance, 0.1), 100.0 * camera.distance};
}

double viewport_aspect(double width, double height) { return width / std::max(height, 1.0); }

Mat4 view_matrix(const OrbitCamera& camera) {
  const CameraAxes axes = camera_axes(camera);
  const Vec3 eye = eye_position(camera);
  const Vec3* rows[3] = {&axes.right, &axes.up, &axes.back};
  Mat4 v{};
  for (int r = 0; r < 3; ++r) {
    const Vec3& axis = *rows[r];
    for (int c = 0; c < 3; ++c) at(v, r, c) = axis[static_cast<std::size_t>(c)];
    // Moves the eye to the origin. The translation must be expressed in the camera's axes, hence
    // the dot product with each row.
    at(v, r, 3) = -vec::dot(axis, eye);
  }
  at(v, 3, 3) = 1.0;
  return v;
}

Mat4 view_proj_gl(const OrbitCamera& camera, double aspect) {
  return mat4_mul(projection(camera, aspect, DepthRange::MinusOneToOne), view_matrix(camera));
}

Mat4 view_proj_gpu(const OrbitCamera& camera, double aspect) {
  return mat4_mul(projection(camera, aspect, DepthRange::ZeroToOne), view_matrix(camera));
}

// The product a·b applies b first: projection times view takes a model point through the view,
// then the projection.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += at(a, r, k) * at(b, k, c);
      at(m, r, c) = s;
    }
  return m;
}

std::array<double, 4> mat4_apply(const Mat4& m, const std::array<double, 4>& v) {
  std::array<double, 4> out{};
  for (int r = 0; r < 4; ++r) {
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += at(m, r, k) * v[static_cast<std::size_t>(k)];
    out[static_cast<std::size_t>(r)] = s;
  }
  return out;
}

std::array<float, 16> to_float_matrix(const Mat4& m) {
  std::array<float, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
  return out;
}

std::optional<ScreenPoint> project_to_screen(const Mat4& view_proj, const ScreenRect& viewport,
                                             const Vec3& point) {
  const auto c = mat4_apply(view_proj, {point[0], point[1], point[2], 1.0});
  // w is the depth in front of the eye: nothing at or behind it has a place on the screen.
  if (!(c[3] > 0.0)) return std::nullopt;
  const double cx = (viewport.left + viewport.right) / 2.0;
  const double cy = (viewport.top + viewport.bottom) / 2.0;
  const double width = viewport.right - viewport.left;
  const double height = viewport.bottom - viewport.top;
  // NDC y grows upwards and screen y downwards, hence the minus sign. Points outside the viewport
  // still get a position; only those not in front of the eye are dropped.
  return ScreenPoint{cx + 0.5 * width * c[0] / c[3], cy - 0.5 * height * c[1] / c[3]};
}

// Reverses the mapping of project_to_screen. In a viewport from (0, 0) to (800, 600), the point
// (600, 150) gives (0.5, 0.5). A side without extent gives 0, the centre, instead of a division by
// zero.
std::array<double, 2> screen_to_ndc(const ScreenRect& viewport, const ScreenPoint& point) {
  const double half_w = (viewport.right - viewport.left) / 2.0;
  const double half_h = (viewport.bottom - viewport.top) / 2.0;
  const double x = half_w > 0.0 ? (point.x - (viewport.left + viewport.right) / 2.0) / half_w : 0.0;
  const double y = half_h > 0.0 ? ((viewport.top + viewport.bottom) / 2.0 - point.y) / half_h : 0.0;
  return {x, y};
}

// Builds the direction on a plane one unit in front of the eye, where half the view is tan(fov/2)
// high and `aspect` times that wide. `aspect` must be the one used for the projection, or the ray
// misses what is drawn under the pointer.
PickRay screen_ray(const OrbitCamera& camera, double ndc_x, double ndc_y, double aspect) {
  const CameraAxes axes = camera_axes(camera);
  const double h = std::tan(camera.fov / 2.0);
  Vec3 d = vec::scale(axes.right, ndc_x * aspect * h);
  d = vec::add_scaled(d, axes.up, ndc_y * h);
  d = vec::sub(d, axes.back);
  return {eye_position(camera), vec::normalized(d)};
}

void orbit_camera(OrbitCamera& camera, double dx, double dy) {
  // A NaN or infinity stored in the angles would spoil every later orbit, so such a drag is
  // dropped whole.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  // Upside down, the screen's right is the world's left: turn the other way so that the model
  // still follows the pointer.
  const double s = std::cos(camera.pitch) < 0.0 ? -1.0 : 1.0;
  camera.yaw = wrap_angle(camera.yaw - s * dx * k_orbit_rate);
  camera.pitch = wrap_angle(camera.pitch + dy * k_orbit_rate);
}

void pan_camera(OrbitCamera& camera, double dx, double dy, double viewport_height) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const CameraAxes axes = camera_axes(camera);
  // Model millimetres per point at the depth of the target.
  const double k =
      2.0 * camera.distance * std::tan(camera.fov / 2.0) / std::max(viewport_height, 1.0);
  // The target moves against the pointer so that the model moves with it; dy keeps its sign
  // because screen y points down. At 5000 mm, a 45° field and 800 points of height, one point is
  // about 5.18 mm.
  const Vec3 shift = vec::add_scaled(vec::scale(axes.right, -dx), axes.up, dy);
  camera.target = vec::add_scaled(camera.target, shift, k);
}

// Each 50 units of scroll multiply the distance by 0.9: 5000 becomes 4500, and −50 brings it back.
// Steps are thus proportional at any scale, until a limit is reached.
void zoom_camera(OrbitCamera& camera, double scroll) {
  if (!std::isfinite(scroll)) return;
  camera.distance =
      std::clamp(camera.distance * std::pow(0.9, scroll / 50.0), k_min_distance, k_max_distance);
}

void zoom_to_fit(OrbitCamera& camera, const Model& model) {
  const std::optional<Bounds> box = model_bounds(model);
  if (!box) return;
  camera.target = vec::scale(vec::add(box->min, box->max), 0.5);
  // Radius of the sphere around the box. Dividing by the sine makes that sphere touch the vertical
  // field of view, and 1.2 adds a margin: r = 1000 mm at 45° gives about 3136 mm. A box with no
  // size, such as a single joint, only moves the target.
  const double r = vec::norm(vec::sub(box->max, box->min)) / 2.0;
  if (r > 1e-9) camera.distance = 1.2 * r / std::sin(camera.fov / 2.0);
}

// Changes the angles alone, so the target and distance survive a change of preset.
void apply_view_preset(OrbitCamera& camera, ViewPreset preset) {
  switch (preset) {
    case ViewPreset::Isometric:
      camera.yaw = -0.6;
      camera.pitch = 0.5;
      break;
    case ViewPreset::Front:
      camera.yaw = -k_pi / 2.0;
      camera.pitch = 0.0;
      break;
    case ViewPreset::Right:
      camera.yaw = 0.0;
      camera.pitch = 0.0;
      break;
    case ViewPreset::Top:
      // At this pitch the yaw still decides how the picture is turned: −π/2 puts +X to the right
      // and +Y up.
      camera.yaw = -k_pi / 2.0;
      camera.pitch = k_pi / 2.0;
      break;
  }
}

}  // namespace talvorn::app
