// The viewport's OpenGL 3.3 core renderer: one program, one vertex array, one vertex buffer holding
// the triangles, the thin lines and the wire lines, drawn from a paint callback of the toolkit.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <string>
#include <variant>

#include "viewport/render/renderer.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace talvorn::app {

struct Scene;

class GlSceneRenderer {
 public:
  /// Size of the vertex buffer's storage, bytes.
  std::uint64_t capacity = 0;
  /// Generation and counts of the scene in the buffer.
  SceneUploadState upload;
  GLuint program = 0;
  GLuint vertex_array = 0;
  GLuint vertex_buffer = 0;
};

/// Compiles and links the shaders and makes the vertex array and buffer in the current context;
/// the error text when that fails.
std::variant<GlSceneRenderer*, std::string> create_gl_program();
/// Frees the renderer's objects (the context must be current).
void destroy_gl_renderer(GlSceneRenderer* renderer);
/// Uploads the scene when its generation changed, then draws it in `viewport` (pixels).
void paint_gl_scene(GlSceneRenderer& renderer, const Scene& scene,
                    const std::array<float, 16>& view_proj, const PixelViewport& viewport);
/// The paint callback: its data is a `GlSceneCallback`.
void paint_scene_callback(const ImDrawList* list, const ImDrawCmd* cmd);

}  // namespace talvorn::app
