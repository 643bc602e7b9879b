// What the viewport keeps for the running program: the view (display, tool and selection), the
// camera, the drag in progress, the scene and its renderer, the picking indexes and the view's
// place on screen. Data only; the viewport's drawing code changes it.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/rect_points.hpp"
#include "viewport/camera.hpp"
#include "viewport/picking.hpp"
#include "viewport/render/gl_renderer_slot.hpp"
#include "viewport/render/renderer.hpp"
#include "viewport/render/scene_cache.hpp"
#include "viewport/view_state.hpp"
#include "viewport/viewport_state.hpp"

namespace talvorn::app {

struct ViewportRecord {
  ViewState view;
  OrbitCamera camera;
  ViewportState viewport_state;
  std::optional<SceneCache> scene_cache;
  std::uint64_t scene_generation = 0;
  /// Shared with the OpenGL paint callback.
  SharedGlRenderer gl_renderer = make_gl_renderer_slot();
  /// The scene renderer's paint functions, from the shell.
  ScenePainters painters;
  /// Paint callback records of the frames not yet painted.
  ScenePaintRecords paint_records;
  /// The viewport's picking index of the model at the revision it records; dropped with the model
  /// when another one replaces it.
  std::optional<PickIndex> pick_index;
  /// The result tooltip's index of the deformed shape it reads, with what it was built from.
  std::optional<DeformedPickCache> deformed_pick;
  /// Screen rectangle of the 3D view, points.
  RectPoints viewport_rect;
  /// The GUI shell runs the GPU-API renderer.
  bool gpu_renderer_active = false;
};

}  // namespace talvorn::app
