// The main window's input callbacks: keys, pointer buttons, pointer moves and typed characters go
// to the program's input queue instead of straight into the toolkit, which the frame loop then
// feeds one frame at a time; the wheel, the focus and the pointer's crossings still reach the
// toolkit's window backend as well.
#pragma once

#include "platform/input_queue.hpp"

struct GLFWwindow;

namespace talvorn::app::native {

/// Installs the callbacks on `window` (after the toolkit's backend installed its own, which they
/// chain to where the backend needs the event) and records the pointer, focus and hover the
/// window has now. `queue` must outlive the window's callbacks or `remove_input_callbacks`.
void install_input_callbacks(GLFWwindow* window, InputQueue& queue);
/// Gives the window back the backend's callbacks.
void remove_input_callbacks(GLFWwindow* window);
/// The window system's codes of the modifier keys.
ModifierKeys window_modifier_keys();

}  // namespace talvorn::app::native
