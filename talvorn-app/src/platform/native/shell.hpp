// The GUI shell: the main window (GLFW, drawn with OpenGL 3.3 core or with Vulkan) with Dear ImGui,
// and the frame loop that runs the application's update and sleeps while nothing needs drawing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_state.hpp"
#include "oskelde/textures.hpp"
#include "startup/startup.hpp"

namespace talvorn::app::native {

struct ShellOptions {
  std::string app_name = "Talvorn";
  std::string title;
  /// Inner size, points.
  int width = 1500;
  int height = 950;
  /// RGBA; none: no window icon.
  std::optional<oskelde::ImageRgba> icon;
  int depth_bits = 32;
  Renderer renderer = Renderer::OpenGl;
};

using AppCreator = std::function<std::unique_ptr<AppState>(const CreationContext&)>;

/// Opens the window and runs frames until it is closed or the application asks the process to
/// end. The exit code of that end, or the text of the error that kept the shell from running.
/// Exceptions raised by the creator or a frame come through unchanged.
std::pair<int, std::optional<std::string>> run_shell(const ShellOptions& options,
                                                     std::vector<std::string> args,
                                                     const AppCreator& make_app);

}  // namespace talvorn::app::native
