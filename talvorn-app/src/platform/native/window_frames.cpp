#include "platform/native/window_frames.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include "support/log.hpp"
#include "oskelde/theme.hpp"
#include "platform/native/relaunch_channel.hpp"
#include "platform/native/services.hpp"
#include "platform/native/window_input.hpp"
#include "platform/settling.hpp"

namespace talvorn::app::native {

std::string glfw_error_text() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? std::string(description) : std::string("erreur inconnue");
}

std::optional<std::string> start_glfw() {
  glfwSetErrorCallback([](int code, const char* description) {
    app_logger()->debug("GLFW {:#x}: {}", code, description != nullptr ? description : "");
  });
  if (glfwInit() == GLFW_FALSE) {
    return "GLFW n'a pas pu s'initialiser : " + glfw_error_text();
  }
  return std::nullopt;
}

GLFWwindow* open_main_window(const ShellOptions& options) {
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  GLFWwindow* window =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) return nullptr;
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    // GLFW copies the icon into a buffer of its own (two longs, then one a pixel) and writes into
    // it without looking whether it got it: with memory that short the window goes without.
    const std::size_t copy_bytes =
        (2 + static_cast<std::size_t>(options.icon->width) * options.icon->height) * sizeof(long);
    void* probe = std::malloc(copy_bytes);
    if (probe == nullptr) {
      app_logger()->warn("icône de la fenêtre omise : mémoire insuffisante");
      return window;
    }
    std::free(probe);
    GLFWimage image{options.icon->width, options.icon->height,
                    const_cast<unsigned char*>(options.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  return window;
}

namespace {

/// A close request from the window's button or the desktop, not yet handed to a frame.
bool g_close_asked = false;

/// The window does not close by itself: the next frame hears of it and the application decides.
void on_close_request(GLFWwindow* window) {
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  g_close_asked = true;
}

/// A termination signal asked the program to end; set on the signal thread, never cleared.
std::atomic<bool> g_terminate_asked{false};
/// Set once the first frame has been drawn.
std::atomic<bool> g_first_frame_drawn{false};
/// Guards `g_frames_running`, so that the loop is woken only while GLFW runs.
std::mutex g_wake_mutex;
bool g_frames_running = false;

void set_frames_running(bool running) {
  const std::lock_guard lock(g_wake_mutex);
  g_frames_running = running;
}

}  // namespace

bool first_frame_drawn() { return g_first_frame_drawn.load(); }

void request_close_from_signal() {
  g_terminate_asked.store(true);
  const std::lock_guard lock(g_wake_mutex);
  if (g_frames_running) glfwPostEmptyEvent();  // the one GLFW call made from any thread
}

int run_window_frames(GLFWwindow* window, ImGuiContext* gui, std::vector<std::string> args,
                      CreationContext context, const AppCreator& make_app,
                      FramePainter& painter) {
  glfwSetWindowCloseCallback(window, &on_close_request);
  RepaintClock clock;
  auto services = std::make_shared<NativeServices>(window, clock);
  context.gui = gui;
  context.platform = services;
  context.args = std::move(args);
  std::unique_ptr<AppState> app = make_app(context);
  // Every key, button and pointer event reaches the interface, a frame at a time.
  InputQueue input;
  install_input_callbacks(window, input);
  const ModifierKeys modifiers = window_modifier_keys();

  using Clock = RepaintClock::Clock;
  const double start = glfwGetTime();
  std::vector<WindowPicture> pictures;
  std::vector<RepaintCause> last_causes;
  SettleState settle;
  int frames_to_go = 3;  // the first frames bake the font sizes the panels ask for
  int exit_code = 0;
  set_frames_running(true);
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    if (frames_to_go > 0) {
      glfwPollEvents();
    } else {
      restart_settling(settle);
      const std::optional<Clock::time_point> deadline = clock.deadline();
      if (!deadline) {
        glfwWaitEvents();
        frames_to_go = 2;  // an input event: let the interface settle
      } else {
        // Read the clock once: a second reading could pass the deadline and hand
        // GLFW a negative wait, which it refuses.
        const double wait = std::chrono::duration<double>(*deadline - Clock::now()).count();
        if (wait > 0.0) {
          glfwWaitEventsTimeout(wait);
          if (Clock::now() < *deadline) frames_to_go = 2;  // woken early: an event
        } else {
          glfwPollEvents();
        }
      }
    }
    if (glfwWindowShouldClose(window) != GLFW_FALSE) break;
    if (g_close_asked) frames_to_go = std::max(frames_to_go, 2);  // the question, drawn at once
    if (frames_to_go > 0) --frames_to_go;
    std::vector<RepaintCause> outside = clock.take_due(Clock::now());
    last_causes.insert(last_causes.end(), outside.begin(), outside.end());

    painter.new_frame();
    ImGui_ImplGlfw_NewFrame();
    // While a file dialog is open the window keeps drawing but takes no input.
    apply_frame_input(input.take_frame(services->dialog_open()), modifiers, ImGui::GetIO());
    ImGui::NewFrame();
    Frame frame;
    frame.input_time = glfwGetTime() - start;
    frame.screenshots = std::exchange(pictures, {});
    frame.last_causes = std::exchange(last_causes, {});
    frame.close_asked = std::exchange(g_close_asked, false);
    frame.terminate_asked = g_terminate_asked.load();
    frame.settled = settle.settled;
    app->update(gui, frame);
    ImGui::Render();
    // A frame that closes the window is not painted: on a large frame a paint takes a good part
    // of a second, and the window goes at once. (Until a first frame shows, the first process of
    // a relaunched run waits for one.)
    if (frame.close_requested && !frame.exit_code && g_first_frame_drawn.load()) break;
    // Popups, new items and auto-fitted sizes show a frame or two after the event that made
    // them: the window sleeps only once a frame drew the same as the one before.
    if (needs_settling_frame(settle, frame_digest(*gui, ImGui::GetDrawData()))) {
      frames_to_go = std::max(frames_to_go, 1);
    }
    if (std::optional<WindowPicture> picture = painter.draw(frame.screenshot_requested)) {
      pictures.push_back(std::move(*picture));
    } else if (frame.screenshot_requested) {
      pictures.push_back(WindowPicture{});  // unreadable: an empty picture says so
    }
    if (!g_first_frame_drawn.exchange(true)) tell_first_process_started();
    if (frame.screenshot_requested) {
      frames_to_go = std::max(frames_to_go, 1);  // deliver it in the next frame
    }

    last_causes = std::move(frame.causes);
    if (frame.repaint_after) {
      clock.schedule(*frame.repaint_after);
    }
    if (oskelde::take_repaint_request(gui)) frames_to_go = std::max(frames_to_go, 1);
    if (!input.empty()) frames_to_go = std::max(frames_to_go, 1);  // events wait for a frame
    if (ImGui::GetIO().WantTextInput) {
      clock.schedule(std::chrono::milliseconds{500});  // the text cursor blinks
    }
    if (frame.exit_code) {
      exit_code = *frame.exit_code;
      break;
    }
    if (frame.close_requested) glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  set_frames_running(false);
  // The window goes at once; the jobs still running, asked to stop as the window closed, are
  // waited for (joined with the state) before the libraries they use are taken down.
  glfwHideWindow(window);
  remove_input_callbacks(window);
  painter.finished(*app);
  set_repaint_context(nullptr);
  services->forget_window();
  app.reset();
  return exit_code;
}

void log_scene_counts(std::string_view renderer, const SceneUploadState& counts,
                      std::uint64_t generation) {
  viewport_logger()->info("rendu {} : {} peintures de la scène, {} envois, génération {}",
                          renderer, counts.paints, counts.uploads, generation);
}

}  // namespace talvorn::app::native
