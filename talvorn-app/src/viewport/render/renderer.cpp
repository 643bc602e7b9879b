/*
 * Holds the scene renderers' arithmetic and bookkeeping, free of graphics calls: buffer sizes, the
 * upload decision and the conversion of a paint rectangle from points to pixels.
 */
#include "viewport/render/renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "viewport/render/scene.hpp"

namespace talvorn::app {

void ScenePaintRecords::next_frame() {
  gl_previous = std::move(gl);
  gpu_previous = std::move(gpu);
  // A moved-from vector has unspecified content, so it is cleared before new records are added.
  gl.clear();
  gpu.clear();
}

std::uint64_t gl_buffer_capacity(std::uint64_t total, std::uint64_t capacity) {
  if (total <= capacity) return capacity;
  return std::max<std::uint64_t>(std::bit_ceil(total), 4096);
}

std::uint64_t gpu_buffer_capacity(std::uint64_t count) {
  return std::max<std::uint64_t>(std::bit_ceil(std::max<std::uint64_t>(count, 1)), 1024);
}

bool take_scene_upload(SceneUploadState& state, const Scene& scene) {
  // The initial uploaded value is the largest 64-bit number, so a first scene of generation 0
  // still uploads.
  if (state.uploaded == scene.generation) return false;
  state.tri_count = static_cast<std::uint32_t>(scene.tris.size());
  state.line_count = static_cast<std::uint32_t>(scene.lines.size());
  state.wire_count = static_cast<std::uint32_t>(scene.wire.size());
  state.uploaded = scene.generation;
  ++state.uploads;
  return true;
}

PixelViewport pixel_viewport(const PaintRect& rect, float pixels_per_point, int window_width,
                             int window_height) {
  const auto px = [&](float v, int limit) {
    return std::clamp(static_cast<int>(std::lround(v * pixels_per_point)), 0, limit);
  };
  // Edges are rounded, not sizes, so rectangles sharing an edge leave no gap. At 1.5 pixels per
  // point, top 20 and bottom 70 give 30 and 105; in a 200-pixel window the height is 75 and
  // out.bottom 95.
  const int left = px(rect.left, window_width);
  const int right = px(rect.right, window_width);
  const int top = px(rect.top, window_height);
  const int bottom = px(rect.bottom, window_height);
  PixelViewport out;
  out.left = left;
  out.top = top;
  out.width = std::max(right - left, 0);
  out.height = std::max(bottom - top, 0);
  out.bottom = window_height - top - out.height;
  return out;
}

std::array<float, 2> pixel_size(double width, double height) {
  return {static_cast<float>(2.0 / std::max(width, 1.0)),
          static_cast<float>(2.0 / std::max(height, 1.0))};
}

}  // namespace talvorn::app
