#include "windows/dialog_hold.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

namespace talvorn::app {

void withhold_frame_input(ImGuiContext& gui) {
  ImGuiIO& io = gui.IO;
  // The toolkit found the hovered window when the frame started; without it no item is hovered,
  // so none is pressed.
  gui.HoveredWindow = nullptr;
  gui.HoveredWindowUnderMovingWindow = nullptr;
  gui.MovingWindow = nullptr;
  if (gui.ActiveId != 0) ImGui::ClearActiveID();
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
    io.MouseDown[b] = false;
    io.MouseClicked[b] = false;
    io.MouseReleased[b] = false;
    io.MouseDoubleClicked[b] = false;
  }
  io.MouseWheel = 0;
  io.MouseWheelH = 0;
  // A key pressed in this frame counts as held from before: no widget, shortcut or view sees the
  // press.
  for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
    if (io.KeysDown[k]) io.KeysDownDuration[k] = std::max(io.KeysDownDuration[k], 1e-6F);
  }
  io.InputQueueCharacters.resize(0);
}

void dim_for_dialog(ImGuiContext& gui) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 max(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y);
  const ImU32 dim = ImGui::ColorConvertFloat4ToU32(gui.Style.Colors[ImGuiCol_ModalWindowDimBg]);
  ImGui::GetForegroundDrawList()->AddRectFilled(viewport->Pos, max, dim);
}

}  // namespace talvorn::app
