/*
 * Draws a scene inside a toolkit paint callback with one shader program and one vertex buffer.
 * paint_scene_callback turns the callback's rectangle into pixels, locks the slot, has
 * create_gl_program build the renderer if the slot is empty, and hands over to paint_gl_scene,
 * which refills the buffer when the scene's generation changed and then issues up to three draws.
 * Those draws find their vertices by position: triangles first, then lines, then wire, with the
 * recorded counts as offsets. The GL context must be current throughout, and also when the slot's
 * deleter frees the renderer.
 */
#include "viewport/render/gl_scene_renderer.hpp"

#include <imgui.h>

#include <algorithm>

#include "support/log.hpp"
#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

// Instances shift a vertex by whole pixels: 0 by (0, 0), 1 by (1, 0), 2 by (0, 1) and 3 by (1, 1),
// so four instances of a line make it about two pixels thick. u_px is one pixel in normalized
// device units; the factor p.w cancels the later division by w, which keeps the shift constant at
// any depth. A plain draw has instance 0 and is not moved.
constexpr const char* k_vertex_source = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
uniform mat4 u_view_proj;
uniform vec2 u_px;
out vec4 v_color;
out vec3 v_normal;
void main() {
  vec4 p = u_view_proj * vec4(a_pos, 1.0);
  vec2 o = vec2(float(gl_InstanceID & 1), float(gl_InstanceID >> 1));
  p.xy += o * u_px * p.w;
  gl_Position = p;
  v_color = a_color;
  v_normal = a_normal;
}
)";

// abs lights both sides of a face alike, which suits drawing without culling. The shade runs from
// 0.45 for a face edge-on to the light up to 1.0 for one facing it; alpha is left alone.
constexpr const char* k_fragment_source = R"(#version 330 core
in vec4 v_color;
in vec3 v_normal;
uniform vec3 u_light_dir;
uniform int u_lit;
out vec4 frag;
void main() {
  if (u_lit == 1) {
    float diffuse = abs(dot(normalize(v_normal), normalize(u_light_dir)));
    float shade = 0.45 + 0.55 * diffuse;
    frag = vec4(v_color.rgb * shade, v_color.a);
  } else {
    frag = v_color;
  }
}
)";

// GL counts the terminating null in the length and reports 0 when there is no log. The buffer
// therefore holds at least one character, and trailing nulls are stripped, so a missing log comes
// back as an empty string.
std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

/// Compiles one stage and attaches it, flagged for deletion; the error text on failure.
std::optional<std::string> attach_shader(GLuint program, GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  if (shader == 0) return std::string("Unable to create Shader object");
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = shader_log(shader);
    glDeleteShader(shader);
    return log;
  }
  glAttachShader(program, shader);
  // The attached shader is only flagged here; GL frees it with the program, so a glDeleteProgram
  // on a later failure releases the attached stages too.
  glDeleteShader(shader);
  return std::nullopt;
}

}  // namespace

// On success the caller owns the pointer and must release it with destroy_gl_renderer, since a
// bare delete would leave the GL objects behind. A failing step deletes the objects made before
// it.
std::variant<GlSceneRenderer*, std::string> create_gl_program() {
  const GLuint program = glCreateProgram();
  if (program == 0) return std::string("Unable to create Program object");
  for (const auto& [stage, source] : {std::pair{GLenum{GL_VERTEX_SHADER}, k_vertex_source},
                                      std::pair{GLenum{GL_FRAGMENT_SHADER}, k_fragment_source}}) {
    if (std::optional<std::string> error = attach_shader(program, stage, source)) {
      glDeleteProgram(program);
      return *error;
    }
  }
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    std::string log = program_log(program);
    glDeleteProgram(program);
    return log;
  }
  GLuint vertex_array = 0;
  glGenVertexArrays(1, &vertex_array);
  if (vertex_array == 0) {
    glDeleteProgram(program);
    return std::string("Unable to create Vertex Array object");
  }
  GLuint vertex_buffer = 0;
  glGenBuffers(1, &vertex_buffer);
  if (vertex_buffer == 0) {
    glDeleteVertexArrays(1, &vertex_array);
    glDeleteProgram(program);
    return std::string("Unable to create Buffer object");
  }
  glBindVertexArray(vertex_array);
  // glVertexAttribPointer stores the currently bound buffer in the currently bound vertex array,
  // so both binds come first. The buffer keeps its name when its storage grows, so this setup
  // stays valid.
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
  constexpr GLsizei stride = sizeof(SceneVertex);
  // Byte offsets 0, 12 and 24 for position, normal and colour must match SceneVertex, and the
  // indices the locations in the vertex shader.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(24));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  auto* renderer = new GlSceneRenderer;
  renderer->program = program;
  renderer->vertex_array = vertex_array;
  renderer->vertex_buffer = vertex_buffer;
  return renderer;
}

void destroy_gl_renderer(GlSceneRenderer* renderer) {
  if (renderer == nullptr) return;
  glDeleteBuffers(1, &renderer->vertex_buffer);
  glDeleteVertexArrays(1, &renderer->vertex_array);
  glDeleteProgram(renderer->program);
  delete renderer;
}

void paint_gl_scene(GlSceneRenderer& renderer, const Scene& scene,
                    const std::array<float, 16>& view_proj, const PixelViewport& viewport) {
  if (take_scene_upload(renderer.upload, scene)) {
    constexpr std::uint64_t stride = sizeof(SceneVertex);
    const std::uint64_t tri_bytes = scene.tris.size() * stride;
    const std::uint64_t line_bytes = scene.lines.size() * stride;
    const std::uint64_t wire_bytes = scene.wire.size() * stride;
    const std::uint64_t total = tri_bytes + line_bytes + wire_bytes;
    glBindBuffer(GL_ARRAY_BUFFER, renderer.vertex_buffer);
    // New storage drops the old contents, which is fine because all three lists are rewritten
    // below. With a capacity of 4096, a total of 5000 bytes grows it to 8192, and later scenes up
    // to that size reuse it.
    if (total > renderer.capacity) {
      renderer.capacity = gl_buffer_capacity(total, renderer.capacity);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(renderer.capacity), nullptr,
                   GL_DYNAMIC_DRAW);
    }
    if (tri_bytes > 0) {
      glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(tri_bytes), scene.tris.data());
    }
    if (line_bytes > 0) {
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(tri_bytes),
                      static_cast<GLsizeiptr>(line_bytes), scene.lines.data());
    }
    if (wire_bytes > 0) {
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(tri_bytes + line_bytes),
                      static_cast<GLsizeiptr>(wire_bytes), scene.wire.data());
    }
  }
  ++renderer.upload.paints;
  const SceneUploadState& up = renderer.upload;
  glViewport(viewport.left, viewport.bottom, viewport.width, viewport.height);
  // glClear obeys the scissor and the depth mask but not the viewport: the scissor keeps the clear
  // inside the rectangle, and the mask must be on for depth to be cleared. Colour is not cleared,
  // so what was painted behind the scene stays.
  glEnable(GL_SCISSOR_TEST);
  glScissor(viewport.left, viewport.bottom, viewport.width, viewport.height);
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Less-or-equal lets lines, drawn after the triangles, show where their depth equals that of a
  // surface.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);

  const GLuint program = renderer.program;
  glUseProgram(program);
  const auto location = [&](const char* name) { return glGetUniformLocation(program, name); };
  if (const GLint l = location("u_view_proj"); l >= 0) {
    glUniformMatrix4fv(l, 1, GL_FALSE, view_proj.data());
  }
  if (const GLint l = location("u_light_dir"); l >= 0) glUniform3f(l, 0.4F, 0.25F, 0.88F);
  const std::array<float, 2> px = pixel_size(viewport.width, viewport.height);
  if (const GLint l = location("u_px"); l >= 0) glUniform2f(l, px[0], px[1]);
  const GLint lit = location("u_lit");

  glBindVertexArray(renderer.vertex_array);
  if (up.tri_count > 0) {
    if (lit >= 0) glUniform1i(lit, 1);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(up.tri_count));
  }
  if (up.line_count > 0) {
    if (lit >= 0) glUniform1i(lit, 0);
    glDrawArrays(GL_LINES, static_cast<GLint>(up.tri_count), static_cast<GLsizei>(up.line_count));
  }
  if (up.wire_count > 0) {
    if (lit >= 0) glUniform1i(lit, 0);
    glDrawArraysInstanced(GL_LINES, static_cast<GLint>(up.tri_count + up.line_count),
                          static_cast<GLsizei>(up.wire_count), 4);
  }
  glBindVertexArray(0);
  glDisable(GL_DEPTH_TEST);
}

void paint_scene_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* callback = static_cast<const GlSceneCallback*>(cmd->UserCallbackData);
  if (callback == nullptr || !callback->scene || !callback->renderer) return;
  const ImGuiIO& io = ImGui::GetIO();
  const float ppp = io.DisplayFramebufferScale.x;
  const int window_width = static_cast<int>(std::lround(io.DisplaySize.x * ppp));
  const int window_height = static_cast<int>(std::lround(io.DisplaySize.y * ppp));
  const PixelViewport viewport = pixel_viewport(callback->rect, ppp, window_width, window_height);
  GlRendererSlot& slot = *callback->renderer;
  // Held through creation and painting, so two users of the shared slot can neither create two
  // renderers nor change one during a paint.
  const std::lock_guard lock(slot.mutex);
  if (!slot.renderer) {
    std::variant<GlSceneRenderer*, std::string> made = create_gl_program();
    if (const std::string* error = std::get_if<std::string>(&made)) {
      viewport_logger()->error("Échec d'initialisation du renderer OpenGL : {}", *error);
      // The slot stays empty, so the next paint tries the creation again.
      return;
    }
    slot.renderer = GlSceneRendererPtr(std::get<GlSceneRenderer*>(made),
                                       GlSceneRendererDeleter{&destroy_gl_renderer});
  }
  paint_gl_scene(*slot.renderer, *callback->scene, callback->view_proj, viewport);
}

}  // namespace talvorn::app
