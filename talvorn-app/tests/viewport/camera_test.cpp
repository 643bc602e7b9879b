/*
 * Checks the geometry of a camera that orbits a target, from its angles and distance through the
 * view matrices to screen points, and back again through pick rays. Most checks compare two
 * independent routes, such as a ray against a projection or one matrix against the other, over a
 * shared set of sample cameras that includes upside-down and extreme ones. The rest drive the
 * camera with drags, wheel steps, fitting and presets, then look at the stored values or at where
 * a known point lands on screen.
 */
#include "viewport/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "viewport/vector_math.hpp"

namespace talvorn::app {
namespace {

constexpr double k_pi = std::numbers::pi;

// The tolerance is absolute and applies to each component, so callers scale it by the distance for
// large scenes. A tolerance of 0 demands equal values.
void expect_near_vec(const Vec3& got, const Vec3& want, double tol) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

OrbitCamera camera_with(Vec3 target, double yaw, double pitch, double distance) {
  OrbitCamera c;
  c.target = target;
  c.yaw = yaw;
  c.pitch = pitch;
  c.distance = distance;
  return c;
}

/// Cameras of every kind: initial, presets, upside down, near the poles, tiny and huge distances.
std::vector<OrbitCamera> sample_cameras() {
  return {
      OrbitCamera{},
      camera_with({100, -250, 40}, 0.0, 0.0, 1200),
      camera_with({0, 0, 0}, -k_pi / 2, k_pi / 2, 800),
      camera_with({5, 6, 7}, 2.5, 2.0, 300),       // past the pole: upside down
      camera_with({-1e4, 2e4, 3}, -3.0, -1.2, 1),  // minimum distance
      camera_with({1, 2, 3}, 1.0, -2.9, 1e7),
  };
}

TEST(OrbitCamera, InitialEyeAndFrame) {
  const OrbitCamera cam;
  // With the target at the origin these numbers are 5000 · (cos 0.5 · cos 0.6, −cos 0.5 · sin 0.6,
  // sin 0.5), that is yaw −0.6, pitch 0.5 and distance 5000.
  expect_near_vec(eye_position(cam), {3621.5, -2477.6, 2397.1}, 0.05);
  for (const OrbitCamera& c : sample_cameras()) {
    const CameraAxes a = camera_axes(c);
    EXPECT_NEAR(vec::norm(a.right), 1.0, 1e-12);
    EXPECT_NEAR(vec::norm(a.up), 1.0, 1e-12);
    EXPECT_NEAR(vec::dot(a.right, a.up), 0.0, 1e-12);
    EXPECT_NEAR(vec::dot(a.up, a.back), 0.0, 1e-12);
    // Right-handed: right × up = back.
    expect_near_vec(vec::cross(a.right, a.up), a.back, 1e-12);
    EXPECT_NEAR(vec::norm(vec::sub(eye_position(c), c.target)), c.distance, 1e-9 * c.distance);
  }
}

// The expected planes fit distance / 1000 for near, with a floor of 0.1, and 100 · distance for
// far. At distance 1 the quotient would be 0.001, so the floor applies; at 5000 it gives 5.
TEST(OrbitCamera, ClipPlanesFollowTheDistance) {
  struct Case {
    double distance, near, far;
  };
  for (const Case& k : {Case{1, 0.1, 100}, Case{5000, 5, 500000}, Case{1e7, 1e4, 1e9}}) {
    SCOPED_TRACE(k.distance);
    OrbitCamera c;
    c.distance = k.distance;
    EXPECT_DOUBLE_EQ(clip_planes(c).near, k.near);
    EXPECT_DOUBLE_EQ(clip_planes(c).far, k.far);
  }
}

TEST(OrbitCamera, TargetProjectsToTheCentreAndCentreRayHitsTheTarget) {
  // The rectangle is 800 by 600 with its corner away from the origin, so a projection that forgot
  // the offset would give 400, 300 instead of the centre 500, 350.
  const ScreenRect rect{100, 50, 900, 650};
  const double aspect = viewport_aspect(800, 600);
  for (const OrbitCamera& c : sample_cameras()) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
    for (const Mat4& m : {view_proj_gl(c, aspect), view_proj_gpu(c, aspect)}) {
      const auto p = project_to_screen(m, rect, c.target);
      ASSERT_TRUE(p.has_value());
      EXPECT_NEAR(p->x, 500.0, 1e-6);
      EXPECT_NEAR(p->y, 350.0, 1e-6);
    }
    const auto ndc = screen_to_ndc(rect, {500, 350});
    const PickRay ray = screen_ray(c, ndc[0], ndc[1], aspect);
    expect_near_vec(ray.origin, eye_position(c), 1e-9 * c.distance);
    EXPECT_NEAR(vec::norm(ray.direction), 1.0, 1e-12);
    // The direction has unit length, so walking exactly the orbit distance from the eye must end
    // on the target.
    const Vec3 hit = vec::add_scaled(ray.origin, ray.direction, c.distance);
    expect_near_vec(hit, c.target, 1e-8 * c.distance);
  }
}

TEST(OrbitCamera, RayThroughAScreenPointProjectsBackToIt) {
  const ScreenRect rect{0, 0, 1200, 500};
  const double aspect = viewport_aspect(1200, 500);
  const std::vector<ScreenPoint> points{{0, 0}, {1200, 500}, {37, 480}, {1100, 12}, {600, 250}};
  for (const OrbitCamera& c : sample_cameras()) {
    const Mat4 m = view_proj_gpu(c, aspect);
    for (const ScreenPoint& sp : points) {
      SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " at " << sp.x << "," << sp.y);
      const auto ndc = screen_to_ndc(rect, sp);
      const PickRay ray = screen_ray(c, ndc[0], ndc[1], aspect);
      // Any point on the ray in front of the eye must project to the same pixel. The factor 0.7
      // picks one off the target's depth, so the check does not lean on that special plane.
      const auto back =
          project_to_screen(m, rect, vec::add_scaled(ray.origin, ray.direction, 0.7 * c.distance));
      ASSERT_TRUE(back.has_value());
      EXPECT_NEAR(back->x, sp.x, 1e-6);
      EXPECT_NEAR(back->y, sp.y, 1e-6);
    }
  }
}

TEST(OrbitCamera, TopEdgeIsPlusOneAndScreenYGrowsDownwards) {
  const ScreenRect rect{10, 20, 210, 120};
  struct Case {
    ScreenPoint p;
    double x, y;
  };
  // The rectangle is 200 wide and 100 high. For (160, 45), x is 2 · 150/200 − 1 = 0.5 and y is 1 −
  // 2 · 25/100 = 0.5; the minus sign is what turns y upwards.
  for (const Case& k : {Case{{10, 20}, -1, 1}, Case{{210, 120}, 1, -1}, Case{{110, 70}, 0, 0},
                        Case{{160, 45}, 0.5, 0.5}}) {
    const auto ndc = screen_to_ndc(rect, k.p);
    EXPECT_DOUBLE_EQ(ndc[0], k.x);
    EXPECT_DOUBLE_EQ(ndc[1], k.y);
  }
  // A rectangle without height divides nothing by zero.
  const auto flat = screen_to_ndc({0, 5, 100, 5}, {50, 5});
  EXPECT_EQ(flat[1], 0.0);
  // Top view: +Y is up on the screen, +X to the right.
  OrbitCamera top;
  apply_view_preset(top, ViewPreset::Top);
  // The aspect 2.0 matches the 200 by 100 rectangle, whose centre (110, 70) is the reference for
  // the comparisons below.
  const Mat4 m = view_proj_gpu(top, 2.0);
  const auto above = project_to_screen(m, rect, {0, 100, 0});
  const auto right = project_to_screen(m, rect, {100, 0, 0});
  ASSERT_TRUE(above && right);
  EXPECT_LT(above->y, 70.0);
  EXPECT_NEAR(above->x, 110.0, 1e-6);
  EXPECT_GT(right->x, 110.0);
  EXPECT_NEAR(right->y, 70.0, 1e-6);
}

TEST(OrbitCamera, GlAndGpuMatricesDifferOnlyByTheDepthRange) {
  for (const OrbitCamera& c : sample_cameras()) {
    // The last aspect comes from a viewport of zero height, which must still give usable matrices.
    for (double aspect : {0.5, 1.0, 1.6, viewport_aspect(300, 0)}) {
      SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " aspect " << aspect);
      const Mat4 gl = view_proj_gl(c, aspect);
      const Mat4 gpu = view_proj_gpu(c, aspect);
      for (int col = 0; col < 4; ++col) {
        // Matrices are stored by column, so the index is 4 · col + row. Rows 0, 1 and 3 give x, y
        // and w and must match exactly; only the depth row 2 may differ.
        for (int row : {0, 1, 3}) EXPECT_EQ(gl[4 * col + row], gpu[4 * col + row]);
        // z_gl = 2 z_gpu − w, so depth 0..1 maps onto −1..1.
        const double want = 2.0 * gpu[4 * col + 2] - gpu[4 * col + 3];
        EXPECT_NEAR(gl[4 * col + 2], want, 1e-9 * (std::abs(want) + 1.0));
      }
      // The near and far planes land on the ends of each depth range.
      const ClipPlanes clip = clip_planes(c);
      const Vec3 eye = eye_position(c);
      const Vec3 fwd = vec::scale(camera_axes(c).back, -1.0);
      struct Depth {
        double distance, gl, gpu;
      };
      for (const Depth& d : {Depth{clip.near, -1, 0}, Depth{clip.far, 1, 1}}) {
        const Vec3 p = vec::add_scaled(eye, fwd, d.distance);
        // The result is homogeneous, so depth is only comparable after dividing by w, as done
        // below.
        const auto a = mat4_apply(gl, {p[0], p[1], p[2], 1});
        const auto b = mat4_apply(gpu, {p[0], p[1], p[2], 1});
        EXPECT_NEAR(a[2] / a[3], d.gl, 1e-6);
        EXPECT_NEAR(b[2] / b[3], d.gpu, 1e-6);
      }
    }
  }
}

// A point level with the eye has w = 0 and cannot be divided; one behind it has negative w and
// would appear mirrored on the screen. Both must yield an empty result instead of a plausible but
// false position.
TEST(OrbitCamera, PointsInTheEyePlaneOrBehindHaveNoScreenPosition) {
  const OrbitCamera c;
  const Mat4 m = view_proj_gpu(c, 1.5);
  const ScreenRect rect{0, 0, 300, 200};
  const Vec3 eye = eye_position(c);
  const CameraAxes a = camera_axes(c);
  EXPECT_FALSE(project_to_screen(m, rect, eye));
  EXPECT_FALSE(project_to_screen(m, rect, vec::add_scaled(eye, a.right, 500)));
  EXPECT_FALSE(project_to_screen(m, rect, vec::add_scaled(eye, a.back, 10)));
  // Just in front of the eye: a position, however far off the rectangle.
  const auto off =
      project_to_screen(m, rect, vec::add_scaled(vec::add_scaled(eye, a.back, -1), a.right, 500));
  ASSERT_TRUE(off.has_value());
  EXPECT_GT(off->x, 300.0);
}

TEST(OrbitCamera, OrbitWrapsTheAnglesIntoHalfOpenRange) {
  struct Case {
    double yaw0, pitch0, dx, dy, yaw, pitch;
  };
  // Radians turned per unit of drag, so a drag of 10 turns the camera by 0.08.
  const double step = 0.008;
  const Case cases[] = {
      {0.0, 0.0, 10, 0, -10 * step, 0.0},              // right turns the yaw negative
      {0.0, 0.0, 0, 10, 0.0, 10 * step},               // down raises the eye
      {0.0, 3.0, 10, 0, 10 * step, 3.0},               // upside down: the other way
      {k_pi - 0.01, 0.0, -2.5, 0, -k_pi + 0.01, 0.0},  // π + 0.01 → −π + 0.01
      {-k_pi + 0.02, 0.0, 2.5, 0, k_pi, 0.0},          // exactly −π is stored as π
      {0.0, k_pi - 0.008, 0, 2, 0.0, -k_pi + 0.008},   // the pitch goes on past π
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.yaw0 << " " << k.pitch0 << " " << k.dx << " " << k.dy);
    OrbitCamera c = camera_with({0, 0, 0}, k.yaw0, k.pitch0, 100);
    orbit_camera(c, k.dx, k.dy);
    EXPECT_NEAR(c.yaw, k.yaw, 1e-12);
    EXPECT_NEAR(c.pitch, k.pitch, 1e-12);
    // The near comparison alone would accept a value a hair outside the range, so the bounds are
    // checked strictly: −π is excluded and π is allowed.
    EXPECT_GT(c.yaw, -k_pi);
    EXPECT_LE(c.yaw, k_pi);
    EXPECT_GT(c.pitch, -k_pi);
    EXPECT_LE(c.pitch, k_pi);
  }
  // Exactly −π after the wrap arithmetic becomes +π.
  OrbitCamera c = camera_with({0, 0, 0}, -k_pi / 2, 0.0, 100);
  // This drag turns the yaw by −π/2, from −π/2 to −π. The sign test is enough here, because an
  // unwrapped −π would be negative.
  orbit_camera(c, k_pi / 2 / step, 0);
  EXPECT_GT(c.yaw, 0.0);
  // A drag that is not a number leaves the camera alone.
  const OrbitCamera before = c;
  // The other argument is finite on purpose: one bad component must cancel the whole call, not
  // just its own axis. A NaN that reached a field would also fail the equality below, since NaN
  // equals nothing.
  orbit_camera(c, std::numeric_limits<double>::quiet_NaN(), 1);
  pan_camera(c, 1, std::numeric_limits<double>::infinity(), 100);
  EXPECT_EQ(c, before);
}

TEST(OrbitCamera, OrbitOverThePoleKeepsThePictureContinuous) {
  OrbitCamera c = camera_with({0, 0, 0}, 0.3, 1.4, 100);
  CameraAxes prev = camera_axes(c);
  // The pole at π/2 is crossed on the 22nd step. One step of 0.008 rad leaves the dot products
  // near 0.99997, while a frame that flipped there would give about −1.
  for (int i = 0; i < 100; ++i) {  // pitch from 1.4 to 2.2 rad
    orbit_camera(c, 0, 1);
    const CameraAxes a = camera_axes(c);
    EXPECT_GT(vec::dot(a.up, prev.up), 0.999);
    EXPECT_GT(vec::dot(a.right, prev.right), 0.999);
    prev = a;
  }
  EXPECT_LT(std::cos(c.pitch), 0.0);
  // Upside down, a drag to the right still moves a point in front of the target to the right.
  const ScreenRect rect{0, 0, 400, 400};
  // The probe sits 30 units from the target towards an eye 100 away, so it stays well in front of
  // the eye and has a screen position before and after the drag.
  const Vec3 probe = vec::add_scaled(c.target, camera_axes(c).back, 30);
  const double x0 = project_to_screen(view_proj_gpu(c, 1), rect, probe)->x;
  orbit_camera(c, 5, 0);
  EXPECT_GT(project_to_screen(view_proj_gpu(c, 1), rect, probe)->x, x0);
}

TEST(OrbitCamera, PanKeepsTheModelUnderThePointer) {
  for (OrbitCamera c : sample_cameras()) {
    for (double height : {600.0, 0.0}) {
      SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " height " << height);
      // A height of zero is expected to act as 1 in both the aspect and the pan, so the rectangle
      // used for checking needs the same substitute.
      const double h = std::max(height, 1.0);
      const ScreenRect rect{0, 0, 800, h};
      const double aspect = viewport_aspect(800, height);
      const Vec3 old_target = c.target;
      OrbitCamera moved = c;
      pan_camera(moved, 40, -25, height);
      const auto p = project_to_screen(view_proj_gpu(moved, aspect), rect, old_target);
      ASSERT_TRUE(p.has_value());
      // The old target started at the centre, so it must now sit at the centre plus the drag:
      // (440, 275) for height 600, and (440, −24.5) for the substitute height 1.
      EXPECT_NEAR(p->x, 400 + 40, 1e-6 * (1 + c.distance));
      EXPECT_NEAR(p->y, h / 2 - 25, 1e-6 * (1 + c.distance));
      EXPECT_EQ(moved.distance, c.distance);
      EXPECT_EQ(moved.yaw, c.yaw);
    }
  }
}

TEST(OrbitCamera, WheelZoomScalesAndClampsTheDistance) {
  struct Case {
    double start, scroll, want;
  };
  // The wanted values follow distance · 0.9^(scroll / 50), held within 1 to 1e7. A scroll of 500
  // takes 1.05 to about 0.37, which is raised to 1; −500 takes 9.9e6 to about 2.8e7, which is cut
  // to 1e7. Scrolls that are not finite change nothing.
  const Case cases[] = {
      {1000, 50, 900},
      {1000, -50, 1000 / 0.9},
      {1000, 100, 810},
      {1000, 0, 1000},
      {1.05, 500, 1},
      {9.9e6, -500, 1e7},
      {1000, std::numeric_limits<double>::quiet_NaN(), 1000},
      {1000, std::numeric_limits<double>::infinity(), 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << " scroll " << k.scroll);
    OrbitCamera c;
    c.distance = k.start;
    zoom_camera(c, k.scroll);
    EXPECT_NEAR(c.distance, k.want, 1e-9 * k.want);
  }
}

TEST(OrbitCamera, ZoomToFitFramesTheModel) {
  Model m;
  OrbitCamera c;
  c.yaw = 1.1;
  const OrbitCamera before = c;
  zoom_to_fit(c, m);
  EXPECT_EQ(c, before) << "no node: nothing changes";

  add_node(m, {300, -40, 12});
  zoom_to_fit(c, m);
  expect_near_vec(c.target, {300, -40, 12}, 0);
  // A single node gives a box of zero size, and a distance derived from it would collapse to
  // nothing.
  EXPECT_EQ(c.distance, before.distance) << "one node: the distance is kept";

  add_node(m, {-100, 260, 412});
  add_node(m, {500, 60, -88});
  zoom_to_fit(c, m);
  // This is the centre of the bounding box from (−100, −40, −88) to (500, 260, 412), not the
  // average of the nodes, whose x would be about 233.
  expect_near_vec(c.target, {200, 110, 162}, 1e-12);
  // Half the box diagonal, about 418.3, is the radius of the sphere around the box. A cone of
  // half-angle π/8 touches that sphere at r / sin(π/8), and the factor 1.2 adds a margin, giving a
  // distance of about 1311.8.
  const double r = std::sqrt(600.0 * 600 + 300 * 300 + 500 * 500) / 2;
  EXPECT_NEAR(c.distance, 1.2 * r / std::sin(k_pi / 8), 1e-9);
  EXPECT_EQ(c.yaw, 1.1);
  EXPECT_EQ(c.pitch, before.pitch);
  // Every corner of the box lands inside a square viewport.
  const Mat4 vp = view_proj_gpu(c, 1.0);
  const ScreenRect rect{0, 0, 500, 500};
  for (double x : {-100.0, 500.0})
    for (double y : {-40.0, 260.0})
      for (double z : {-88.0, 412.0}) {
        const auto p = project_to_screen(vp, rect, {x, y, z});
        ASSERT_TRUE(p.has_value());
        EXPECT_GT(p->x, 0);
        EXPECT_LT(p->x, 500);
        EXPECT_GT(p->y, 0);
        EXPECT_LT(p->y, 500);
      }
}

TEST(OrbitCamera, PresetsLookAlongTheirAxes) {
  struct Case {
    ViewPreset preset;
    Vec3 back;  // from the target towards the eye
    Vec3 up;
  };
  const Case cases[] = {
      {ViewPreset::Front, {0, -1, 0}, {0, 0, 1}},
      {ViewPreset::Right, {1, 0, 0}, {0, 0, 1}},
      {ViewPreset::Top, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.preset));
    // The starting angles match none of the presets, so each preset has to set both yaw and pitch
    // itself. The distance must survive.
    OrbitCamera c = camera_with({1, 2, 3}, 0.4, -0.3, 777);
    apply_view_preset(c, k.preset);
    expect_near_vec(camera_axes(c).back, k.back, 1e-12);
    expect_near_vec(camera_axes(c).up, k.up, 1e-12);
    EXPECT_EQ(c.distance, 777);
  }
  OrbitCamera c = camera_with({1, 2, 3}, 0.4, -0.3, 777);
  apply_view_preset(c, ViewPreset::Isometric);
  // Exact comparison works because the preset is expected to store these constants without
  // computing them.
  EXPECT_EQ(c.yaw, -0.6);
  EXPECT_EQ(c.pitch, 0.5);
}

}  // namespace
}  // namespace talvorn::app
