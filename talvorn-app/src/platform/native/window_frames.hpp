// What the OpenGL and the Vulkan windows share: the GLFW window itself, the creation of the
// application state, and the frame loop that runs its update and sleeps while nothing needs
// drawing. Each window supplies only how a frame reaches the screen.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/frame.hpp"
#include "platform/native/shell.hpp"

struct GLFWwindow;
struct ImGuiContext;

namespace talvorn::app::native {

/// How a frame of the toolkit is drawn with one graphics API.
class FramePainter {
 public:
  virtual ~FramePainter() = default;
  /// The API backend's start of a frame, before the window backend's and the toolkit's.
  virtual void new_frame() = 0;
  /// Draws the frame's draw data in the window and shows it; with `screenshot`, also hands back
  /// the window as painted (none when it could not be read).
  virtual std::optional<WindowPicture> draw(bool screenshot) = 0;
  /// Called once after the last frame, while the application state still exists.
  virtual void finished(const AppState& app) { (void)app; }
};

/// GLFW's last error text.
std::string glfw_error_text();
/// Sets GLFW's error callback and initialises it; the error text when it cannot start.
std::optional<std::string> start_glfw();
/// The main window with the options' title, size, class name and icon (the API hints already
/// given); null when GLFW cannot make it.
GLFWwindow* open_main_window(const ShellOptions& options);

/// Makes the application with `context` (its GUI, services and arguments filled in here), runs
/// frames until the window closes or the application ends the run, and drops the application.
/// The exit code of that end.
int run_window_frames(GLFWwindow* window, ImGuiContext* gui, std::vector<std::string> args,
                      CreationContext context, const AppCreator& make_app,
                      FramePainter& painter);

/// True once a window of this process has drawn its first frame: a failure from then on is no
/// failure to start.
bool first_frame_drawn();

/// Asks the frame loop, from any thread, to end the run in order: the next frame closes the
/// window without the close question (a termination signal's road). A request made before the
/// loop runs is taken by its first frame.
void request_close_from_signal();

/// "rendu {name} : {paints} peintures de la scène, {uploads} envois, génération {generation}":
/// the scene renderer's counts at the end of a run, logged at info level.
void log_scene_counts(std::string_view renderer, const SceneUploadState& counts,
                      std::uint64_t generation);

}  // namespace talvorn::app::native
