/*
 * Draws the message windows' contents in ImGui's immediate mode: the functions run each frame
 * while a window is open, and a click on OK comes back through a reference parameter.
 */
#include "message_windows.hpp"

#include <imgui.h>

#include "oskelde/fonts.hpp"

namespace talvorn::app {

void error_window_ui(std::string_view message, std::optional<std::string>& error_message) {
  ImGui::TextUnformatted(oskelde::bmp_text(message).c_str());
  if (ImGui::Button("OK")) error_message.reset();
}

void import_report_window_ui(const ImportReport&, bool& close) {
  if (ImGui::Button("OK")) close = true;
}

void overlap_window_ui(std::size_t, Id, double, Id, double, std::optional<OverlapChoice>&,
                       bool& close) {
  if (ImGui::Button("OK")) close = true;
}

}  // namespace talvorn::app
