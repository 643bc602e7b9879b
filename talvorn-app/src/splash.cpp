/*
 * Draws the splash's single button and an empty licences window, while the About body draws
 * nothing.
 */
#include "splash.hpp"

#include <imgui.h>

#include "app_state.hpp"
#include "units.hpp"

namespace talvorn::app {

void about_window_body(std::optional<oskelde::TextureHandle>&) {}

void splash_window_ui(AppState&, bool& accepted) {
  const std::string label(tr("Commencer", "Start"));
  if (ImGui::Button(label.c_str())) accepted = true;
}

void licenses_window(bool& licenses_open) {
  // ImGui takes the window's identity from "###" on, so the title before it can change without
  // making a new window.
  const std::string title = std::string(tr("Licences", "Licences")) + "###talvorn_licences";
  if (ImGui::Begin(title.c_str(), &licenses_open)) {
  }
  // ImGui requires End even when Begin returned false.
  ImGui::End();
}

}  // namespace talvorn::app
