// The main window drawn with Vulkan: a GLFW window without an OpenGL context, its swapchain with a
// 32-bit depth buffer, Dear ImGui's Vulkan backend with Oskelde's textures, and the viewport's
// Vulkan scene renderer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/native/shell.hpp"

namespace talvorn::app::native {

/// run_shell for the Vulkan renderer: the error text when no Vulkan device can draw in the window.
std::pair<int, std::optional<std::string>> run_vulkan_shell(const ShellOptions& options,
                                                            std::vector<std::string> args,
                                                            const AppCreator& make_app);

}  // namespace talvorn::app::native
