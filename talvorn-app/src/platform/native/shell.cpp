/*
 * Picks the renderer from the options and, for OpenGL, sets up window, context and toolkit in turn
 * before handing control to run_window_frames. That call is given a GlFramePainter, which paints
 * the ImGui draw data of each frame into the back buffer, copies the pixels out if a screenshot is
 * asked for, and swaps last. A WindowGuard made right after GLFW starts takes down whatever was
 * reached, on an early return as well as on an exception.
 */
#include "platform/native/shell.hpp"

#include <cstring>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "support/log.hpp"
#include "oskelde/gl_textures.hpp"
#include "viewport/render/gl_scene_renderer.hpp"
#include "platform/native/vulkan_shell.hpp"
#include "platform/native/window_frames.hpp"

namespace talvorn::app::native {
namespace {

/// The back buffer as painted, rows turned top to bottom.
WindowPicture read_back_buffer(int width, int height) {
  WindowPicture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  // Rows are packed without padding, which is the layout the row size above counts on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  picture.rgba.resize(bottom_up.size());
  // OpenGL hands rows over from the bottom, so row y comes from height - 1 - y: with 3 rows, 0
  // takes 2, 1 takes 1 and 2 takes 0.
  for (int y = 0; y < height; ++y) {
    std::memcpy(&picture.rgba[static_cast<std::size_t>(y) * row],
                &bottom_up[static_cast<std::size_t>(height - 1 - y) * row], row);
  }
  return picture;
}

/// Keeps GLFW and the window alive for the run, and takes them down in order.
struct WindowGuard {
  GLFWwindow* window = nullptr;
  ImGuiContext* gui = nullptr;
  // Set once both ImGui backends are up, so that an earlier exit does not shut down what was not
  // started.
  bool backends = false;
  // The backends go first because they need the ImGui context, and the OpenGL one also needs the
  // window's GL context, which dies with the window.
  ~WindowGuard() {
    if (backends) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
    }
    if (gui != nullptr) ImGui::DestroyContext(gui);
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }
};

class GlFramePainter final : public FramePainter {
 public:
  explicit GlFramePainter(GLFWwindow* window) : window_(window) {}
  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }
  std::optional<WindowPicture> draw(bool screenshot) override {
    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window_, &fb_width, &fb_height);
    glViewport(0, 0, fb_width, fb_height);
    const oskelde::Color32 clear = AppState::clear_color();
    glClearColor(clear.r / 255.0F, clear.g / 255.0F, clear.b / 255.0F, clear.a / 255.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::optional<WindowPicture> picture;
    // The pixels are read before the swap, since the content of the back buffer is undefined after
    // it. A framebuffer of zero size gives no picture.
    if (screenshot && fb_width > 0 && fb_height > 0) {
      glFinish();
      picture = read_back_buffer(fb_width, fb_height);
    }
    glfwSwapBuffers(window_);
    return picture;
  }
  void finished(const AppState& app) override {
    // The renderer is looked at under its mutex, and may not exist if no scene was set up.
    const std::lock_guard lock(app.viewport.gl_renderer->mutex);
    if (app.viewport.gl_renderer->renderer) {
      log_scene_counts(renderer_log_name(Renderer::OpenGl),
                       app.viewport.gl_renderer->renderer->upload, app.viewport.scene_generation);
    }
  }

 private:
  GLFWwindow* window_;
};

std::pair<int, std::optional<std::string>> run_opengl_shell(const ShellOptions& options,
                                                            std::vector<std::string> args,
                                                            const AppCreator& make_app) {
  if (std::optional<std::string> error = start_glfw()) return {1, *error};
  // Declared after start_glfw() succeeded, because its destructor calls glfwTerminate().
  WindowGuard guard;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, options.depth_bits);
  guard.window = open_main_window(options);
  if (guard.window == nullptr) {
    return {1, fmt::format("la fenêtre OpenGL 3.3 n'a pas pu être créée : {}", glfw_error_text())};
  }
  GLFWwindow* window = guard.window;
  // The context must be current before any GL call below, including the strings logged and the
  // ImGui OpenGL backend.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  app_logger()->info("OpenGL : {}, {}", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)));

  IMGUI_CHECKVERSION();
  guard.gui = ImGui::CreateContext();
  // Keeps ImGui from writing its window layout to a file.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  guard.backends = true;

  CreationContext context;
  context.textures = oskelde::opengl_texture_backend();
  context.painters.gl = &paint_scene_callback;
  GlFramePainter painter(window);
  const int exit_code =
      run_window_frames(window, guard.gui, std::move(args), std::move(context), make_app, painter);
  return {exit_code, std::nullopt};
}

}  // namespace

std::pair<int, std::optional<std::string>> run_shell(const ShellOptions& options,
                                                     std::vector<std::string> args,
                                                     const AppCreator& make_app) {
  // Only GpuApi goes to Vulkan; any other value takes the OpenGL path.
  if (options.renderer == Renderer::GpuApi) {
    return run_vulkan_shell(options, std::move(args), make_app);
  }
  return run_opengl_shell(options, std::move(args), make_app);
}

}  // namespace talvorn::app::native
