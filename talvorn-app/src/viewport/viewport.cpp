#include "viewport/viewport.hpp"

#include <imgui.h>

#include "app_state.hpp"

namespace talvorn::app {

void viewport_ui(ImGuiContext*, AppState& app) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  app.viewport_rect = RectPoints{min.x, min.y, min.x + size.x, min.y + size.y};
}

}  // namespace talvorn::app
