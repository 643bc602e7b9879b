#include "platform/native/shell.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "log.hpp"
#include "oskelde/gl_textures.hpp"
#include "oskelde/theme.hpp"
#include "platform/frame.hpp"
#include "platform/native/gl_scene_renderer.hpp"
#include "platform/native/services.hpp"

namespace talvorn::app::native {
namespace {

std::string glfw_error_text() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? std::string(description) : std::string("erreur inconnue");
}

/// The back buffer as painted, rows turned top to bottom.
WindowPicture read_back_buffer(int width, int height) {
  WindowPicture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  picture.rgba.resize(bottom_up.size());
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
  bool backends = false;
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

}  // namespace

std::pair<int, std::optional<std::string>> run_shell(const ShellOptions& options,
                                                     std::vector<std::string> args,
                                                     const AppCreator& make_app) {
  if (options.renderer == Renderer::GpuApi) {
    return {1, fmt::format("le rendu {} n'est pas disponible dans cette version de Talvorn",
                           k_gpu_renderer_name)};
  }
  glfwSetErrorCallback([](int code, const char* description) {
    app_logger()->debug("GLFW {:#x}: {}", code, description != nullptr ? description : "");
  });
  if (glfwInit() == GLFW_FALSE) {
    return {1, fmt::format("GLFW n'a pas pu s'initialiser : {}", glfw_error_text())};
  }
  WindowGuard guard;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, options.depth_bits);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  guard.window =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (guard.window == nullptr) {
    return {1, fmt::format("la fenêtre OpenGL 3.3 n'a pas pu être créée : {}", glfw_error_text())};
  }
  GLFWwindow* window = guard.window;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  app_logger()->info("OpenGL : {}, {}", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    GLFWimage image{options.icon->width, options.icon->height,
                    const_cast<unsigned char*>(options.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &image);
  }

  IMGUI_CHECKVERSION();
  guard.gui = ImGui::CreateContext();
  ImGuiContext* gui = guard.gui;
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  guard.backends = true;

  RepaintClock clock;
  auto services = std::make_shared<NativeServices>(window, clock);
  CreationContext context;
  context.gui = gui;
  context.platform = services;
  context.args = std::move(args);
  context.textures = oskelde::opengl_texture_backend();
  context.painters.gl = &paint_scene_callback;
  std::unique_ptr<AppState> app = make_app(context);

  using Clock = RepaintClock::Clock;
  const double start = glfwGetTime();
  std::vector<WindowPicture> pictures;
  std::vector<RepaintCause> last_causes;
  int frames_to_go = 3;  // the first frames bake the font sizes the panels ask for
  int exit_code = 0;
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    if (frames_to_go > 0) {
      glfwPollEvents();
    } else {
      const std::optional<Clock::time_point> deadline = clock.deadline();
      if (!deadline) {
        glfwWaitEvents();
        frames_to_go = 2;  // an input event: let the interface settle
      } else if (*deadline > Clock::now()) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - Clock::now()).count());
        if (Clock::now() < *deadline) frames_to_go = 2;  // woken early: an event
      } else {
        glfwPollEvents();
      }
    }
    if (glfwWindowShouldClose(window) != GLFW_FALSE) break;
    if (frames_to_go > 0) --frames_to_go;
    std::vector<RepaintCause> outside = clock.take_due(Clock::now());
    last_causes.insert(last_causes.end(), outside.begin(), outside.end());

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    Frame frame;
    frame.input_time = glfwGetTime() - start;
    frame.screenshots = std::exchange(pictures, {});
    frame.last_causes = std::exchange(last_causes, {});
    app->update(gui, frame);
    ImGui::Render();

    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    glViewport(0, 0, fb_width, fb_height);
    const oskelde::Color32 clear = AppState::clear_color();
    glClearColor(clear.r / 255.0F, clear.g / 255.0F, clear.b / 255.0F, clear.a / 255.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (frame.screenshot_requested && fb_width > 0 && fb_height > 0) {
      glFinish();
      pictures.push_back(read_back_buffer(fb_width, fb_height));
      frames_to_go = std::max(frames_to_go, 1);  // deliver it in the next frame
    }
    glfwSwapBuffers(window);

    last_causes = std::move(frame.causes);
    if (frame.repaint_after) {
      clock.schedule(*frame.repaint_after);
    }
    if (oskelde::take_repaint_request(gui)) frames_to_go = std::max(frames_to_go, 1);
    if (ImGui::GetIO().WantTextInput) {
      clock.schedule(std::chrono::milliseconds{500});  // the text cursor blinks
    }
    if (frame.exit_code) {
      exit_code = *frame.exit_code;
      break;
    }
    if (frame.close_requested) glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  set_repaint_context(nullptr);
  services->forget_window();
  app.reset();
  return {exit_code, std::nullopt};
}

}  // namespace talvorn::app::native
