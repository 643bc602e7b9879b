#include "support/escape_popups.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace talvorn::app {

bool close_popup_on_escape(ImGuiContext& gui) {
  const int escape = gui.IO.KeyMap[ImGuiKey_Escape];
  if (escape < 0 || escape >= IM_ARRAYSIZE(gui.IO.KeysDown)) return false;
  if (gui.OpenPopupStack.empty() || !ImGui::IsKeyPressed(escape, false)) return false;
  const ImGuiPopupData& top = gui.OpenPopupStack.back();
  if (top.Window != nullptr && (top.Window->Flags & ImGuiWindowFlags_Modal) != 0) return false;
  ImGui::ClosePopupToLevel(gui.OpenPopupStack.Size - 1, true);
  // Held from now on as far as this frame is concerned: the view does not leave its tool.
  gui.IO.KeysDownDuration[escape] = 1e-6F;
  return true;
}

}  // namespace talvorn::app
