// What the viewport hands to the two scene renderers, and the parts of their work that need no
// GPU: the buffer growth rules, the upload decision and the pixel rectangle of a paint. The
// OpenGL and Vulkan code itself lives with the window, in platform/native/, and reaches the frame
// through the paint functions the shell installs.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "viewport/render/gl_renderer_slot.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace talvorn::app {

struct Scene;

/// A paint callback of the toolkit's draw lists.
using ScenePaintFn = void (*)(const ImDrawList*, const ImDrawCmd*);

/// Viewport rectangle in points, as the paint callbacks receive it.
struct PaintRect {
  float left = 0.0F;
  float top = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;
};

/// Captured data of an OpenGL paint callback.
struct GlSceneCallback {
  SharedGlRenderer renderer;
  std::shared_ptr<const Scene> scene;
  /// `view_proj_gl`, column-major.
  std::array<float, 16> view_proj{};
  PaintRect rect;
};

/// Captured data of a GPU-API paint callback.
struct GpuSceneCallback {
  std::shared_ptr<const Scene> scene;
  /// `view_proj_gpu`, column-major.
  std::array<float, 16> view_proj{};
  /// 2 / max(width, 1) and 2 / max(height, 1), the viewport in physical pixels.
  std::array<float, 2> px{};
  PaintRect rect;
};

/// The paint functions of the renderer that runs, installed by the shell; none in a headless run,
/// where the viewport draws its background and overlays only.
struct ScenePainters {
  ScenePaintFn gl = nullptr;
  /// Painting step of the GPU-API renderer; the shell runs the preparation of every such callback
  /// before its render pass.
  ScenePaintFn gpu = nullptr;
};

/// The callback records of the frames not yet painted; a record lives until the frame after the
/// one that drew it.
struct ScenePaintRecords {
  std::vector<std::unique_ptr<GlSceneCallback>> gl;
  std::vector<std::unique_ptr<GpuSceneCallback>> gpu;
  std::vector<std::unique_ptr<GlSceneCallback>> gl_previous;
  std::vector<std::unique_ptr<GpuSceneCallback>> gpu_previous;
  /// Frees the records two frames old and keeps the last frame's.
  void next_frame();
};

/// Storage of the OpenGL vertex buffer, bytes, for `total` bytes of vertices: `capacity` when it
/// holds them, else the smallest power of two ≥ total and at least 4096.
std::uint64_t gl_buffer_capacity(std::uint64_t total, std::uint64_t capacity);
/// Capacity of a GPU-API vertex buffer, vertices, for a list of `count` vertices: the smallest
/// power of two ≥ count and at least 1024.
std::uint64_t gpu_buffer_capacity(std::uint64_t count);

/// The generation a renderer holds and the vertex counts it uploaded.
struct SceneUploadState {
  std::uint64_t uploaded = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t tri_count = 0;
  std::uint32_t line_count = 0;
  std::uint32_t wire_count = 0;
  /// Uploads made so far (each a change of generation).
  std::uint64_t uploads = 0;
  /// Paints of a scene so far.
  std::uint64_t paints = 0;
};

/// True when `scene` must cross to the GPU; then records its counts and generation as uploaded.
bool take_scene_upload(SceneUploadState& state, const Scene& scene);

/// A rectangle of physical pixels with its bottom edge measured from the window's bottom.
struct PixelViewport {
  int left = 0;
  int top = 0;
  int bottom = 0;
  int width = 0;
  int height = 0;
};

/// The rectangle in points turned into pixels (times `pixels_per_point`, to the nearest whole
/// pixel) and clipped to a window of `window_width` × `window_height` pixels.
PixelViewport pixel_viewport(const PaintRect& rect, float pixels_per_point, int window_width,
                             int window_height);

/// (2 / max(width, 1), 2 / max(height, 1)).
std::array<float, 2> pixel_size(double width, double height);

/// Uniform block of the GPU-API shader, 96 bytes.
struct SceneUniforms {
  std::array<float, 16> view_proj{};
  std::array<float, 4> light_dir{0.4F, 0.25F, 0.88F, 0.0F};
  std::array<float, 4> px{};
};
static_assert(sizeof(SceneUniforms) == 96, "the uniform block is shared with the shader");

}  // namespace talvorn::app
