/*
 * GLFW's input callbacks become typed events in the caller's queue, and stop doing so when the
 * callbacks are removed. The target queue and the callbacks found at installation sit in
 * file-level variables, so one window at a time can be served. Installation also queues the
 * window's present state, so the first frame taken from the queue starts from it.
 */
#include "platform/native/window_input.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>

namespace talvorn::app::native {
namespace {

// GLFW calls back with the window alone; there is one main window.
InputQueue* g_queue = nullptr;
// These six hold what GLFW returned at installation, only to be put back on removal: the focus and
// crossing handlers call the backend by name.
GLFWkeyfun g_backend_key = nullptr;
GLFWmousebuttonfun g_backend_button = nullptr;
GLFWcursorposfun g_backend_cursor = nullptr;
GLFWcharfun g_backend_char = nullptr;
GLFWcursorenterfun g_backend_enter = nullptr;
GLFWwindowfocusfun g_backend_focus = nullptr;

void on_key(GLFWwindow*, int key, int, int action, int) {
  // Repeats are the toolkit's own business, from how long a key stays down.
  if (g_queue != nullptr && action != GLFW_REPEAT) {
    g_queue->push(KeyChanged{key, action == GLFW_PRESS});
  }
}

void on_button(GLFWwindow*, int button, int action, int) {
  if (g_queue != nullptr) g_queue->push(ButtonChanged{button, action == GLFW_PRESS});
}

void on_cursor(GLFWwindow*, double x, double y) {
  if (g_queue != nullptr) g_queue->push(PointerMoved{x, y});
}

void on_char(GLFWwindow*, unsigned int codepoint) {
  if (g_queue != nullptr) g_queue->push(CharTyped{codepoint});
}

void on_enter(GLFWwindow* window, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(window, entered);
  if (g_queue != nullptr) g_queue->push(PointerCrossed{entered != 0});
}

void on_focus(GLFWwindow* window, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(window, focused);
  if (g_queue != nullptr) g_queue->push(FocusChanged{focused != 0});
}

}  // namespace

// Must not run twice without a removal between: the second call would save this file's own
// callbacks as the backend's, and removal would then put those back.
void install_input_callbacks(GLFWwindow* window, InputQueue& queue) {
  g_queue = &queue;
  g_backend_key = glfwSetKeyCallback(window, on_key);
  g_backend_button = glfwSetMouseButtonCallback(window, on_button);
  g_backend_cursor = glfwSetCursorPosCallback(window, on_cursor);
  g_backend_char = glfwSetCharCallback(window, on_char);
  g_backend_enter = glfwSetCursorEnterCallback(window, on_enter);
  g_backend_focus = glfwSetWindowFocusCallback(window, on_focus);
  // The state the window is in before its first event.
  queue.push(FocusChanged{glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0});
  queue.push(PointerCrossed{glfwGetWindowAttrib(window, GLFW_HOVERED) != 0});
  double x = 0;
  double y = 0;
  // GLFW reports the pointer only when it moves, so a resting one has to be asked for.
  glfwGetCursorPos(window, &x, &y);
  queue.push(PointerMoved{x, y});
}

// Needs an earlier installation, since it restores whatever was saved then; afterwards the queue
// may be destroyed.
void remove_input_callbacks(GLFWwindow* window) {
  glfwSetKeyCallback(window, g_backend_key);
  glfwSetMouseButtonCallback(window, g_backend_button);
  glfwSetCursorPosCallback(window, g_backend_cursor);
  glfwSetCharCallback(window, g_backend_char);
  glfwSetCursorEnterCallback(window, g_backend_enter);
  glfwSetWindowFocusCallback(window, g_backend_focus);
  g_queue = nullptr;
}

ModifierKeys window_modifier_keys() {
  ModifierKeys keys;
  keys.ctrl = {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL};
  keys.shift = {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT};
  keys.alt = {GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT};
  keys.super = {GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER};
  return keys;
}

}  // namespace talvorn::app::native
