// The slot that holds the viewport's OpenGL renderer: created on the first paint inside the slot,
// shared between the application state and the paint callback, guarded by its mutex.
#pragma once

#include <memory>
#include <mutex>

namespace talvorn::app {

class GlSceneRenderer;

/// Frees the renderer through the function its creator set, so that holders of the slot need no
/// GL header.
struct GlSceneRendererDeleter {
  void (*destroy)(GlSceneRenderer*) = nullptr;
  void operator()(GlSceneRenderer* renderer) const {
    if (destroy != nullptr) destroy(renderer);
  }
};

using GlSceneRendererPtr = std::unique_ptr<GlSceneRenderer, GlSceneRendererDeleter>;

struct GlRendererSlot {
  std::mutex mutex;
  /// Empty until the first OpenGL paint.
  GlSceneRendererPtr renderer;
};

using SharedGlRenderer = std::shared_ptr<GlRendererSlot>;

/// A new slot holding no renderer.
inline SharedGlRenderer make_gl_renderer_slot() { return std::make_shared<GlRendererSlot>(); }

}  // namespace talvorn::app
