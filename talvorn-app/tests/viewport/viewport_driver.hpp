// Drives the whole frame of a headless application state with the pointer and the keys over a
// small frame seen from the front (X to the right, Z up), so that the viewport's clicks, drags and
// keys can be played as a user would.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <numbers>
#include <optional>

#include "../test_support.hpp"
#include "commands/undo.hpp"
#include "viewport/camera.hpp"

namespace talvorn::app::testing {

/// GLFW's codes for the keys the viewport answers, as the window's key map holds them.
inline constexpr int k_key_escape = 256;
inline constexpr int k_key_delete = 261;
inline constexpr int k_key_h = 'H';

class ViewportDriver : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = k_key_escape;
    io.KeyMap[ImGuiKey_Delete] = k_key_delete;
    create();
    app->windows.splash_open = false;
    set_language_flag(1);
    Model& m = app->doc.model;
    n1 = add_node(m, {0, 0, 0});
    n2 = add_node(m, {1000, 0, 0});
    n3 = add_node(m, {2000, 0, 0});
    n4 = add_node(m, {1000, 0, 1000});
    n5 = add_node(m, {2000, 0, 1000});
    // s1 and s2 make one straight member along X; s3 rises from their common joint.
    s1 = add_segment(m, n1, n2);
    s2 = add_segment(m, n2, n3);
    s3 = add_segment(m, n2, n4);
    app->viewport.camera.target = {1000, 0, 500};
    app->viewport.camera.distance = 4000;
    apply_view_preset(app->viewport.camera, ViewPreset::Front);
    frame();
  }

  /// One frame of the whole update.
  void frame() {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
  }

  /// Screen position of a model point in the viewport of the last frame.
  ImVec2 screen(const Vec3& p) const {
    const RectPoints& r = app->viewport.viewport_rect;
    const Mat4 m =
        view_proj_gpu(app->viewport.camera, viewport_aspect(r.right - r.left, r.bottom - r.top));
    const std::optional<ScreenPoint> s =
        project_to_screen(m, ScreenRect{r.left, r.top, r.right, r.bottom}, p);
    EXPECT_TRUE(s);
    return s ? ImVec2(static_cast<float>(s->x), static_cast<float>(s->y)) : ImVec2(0, 0);
  }
  ImVec2 node_screen(Id n) const { return screen(app->doc.model.nodes.at(n).pos); }
  /// The point at `s` along a segment.
  ImVec2 segment_screen(Id seg, double s) const {
    const Segment& g = app->doc.model.segments.at(seg);
    const Vec3& a = app->doc.model.nodes.at(g.a).pos;
    const Vec3& b = app->doc.model.nodes.at(g.b).pos;
    return screen({a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), a[2] + s * (b[2] - a[2])});
  }
  /// A spot of the viewport far from every joint and segment.
  ImVec2 empty_spot() const { return screen({400, 0, 800}); }

  /// Moves the pointer there, presses and releases the primary button over three frames.
  void click(ImVec2 at, bool ctrl = false) {
    testing::click_at(at, [this] { frame(); }, ctrl);
  }
  void click_node(Id n, bool ctrl = false) { click(node_screen(n), ctrl); }
  void click_segment(Id seg, double s = 0.5, bool ctrl = false) {
    click(segment_screen(seg, s), ctrl);
  }

  /// Presses a key for one frame with the pointer at `at`.
  void press_key(int key, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    frame();
  }

  /// A point of the left panel, outside the viewport.
  ImVec2 outside() const {
    return ImVec2(app->viewport.viewport_rect.left / 2, app->viewport.viewport_rect.bottom - 40);
  }

  Id n1 = 0, n2 = 0, n3 = 0, n4 = 0, n5 = 0;
  Id s1 = 0, s2 = 0, s3 = 0;
};

}  // namespace talvorn::app::testing
