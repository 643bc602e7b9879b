#include "support/frame_recovery.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace talvorn::app {

void restart_frame(ImGuiContext& gui) {
  ImGuiContext& g = gui;
  // The toolkit's own recovery leaves the fonts, item flags and disabled blocks to the caller:
  // each window is brought back to what it had at its Begin before it ends.
  while (g.CurrentWindowStack.Size > 0) {
    const ImGuiStackSizes sizes = g.CurrentWindowStack.back().StackSizesOnBegin;
    while (g.DisabledStackSize > sizes.SizeOfDisabledStack) ImGui::EndDisabled();
    while (g.ItemFlagsStack.Size > sizes.SizeOfItemFlagsStack) ImGui::PopItemFlag();
    while (g.FontStack.Size > sizes.SizeOfFontStack) ImGui::PopFont();
    ImGui::ErrorCheckEndWindowRecover(nullptr);
    if (g.CurrentWindowStack.Size == 1) break;  // the frame's own implicit window
    const ImGuiWindowFlags flags = g.CurrentWindow->Flags;
    if ((flags & ImGuiWindowFlags_ChildWindow) != 0) {
      ImGui::EndChild();
    } else if ((flags & ImGuiWindowFlags_Popup) != 0) {
      ImGui::EndPopup();
    } else {
      ImGui::End();
    }
  }
  ImGui::EndFrame();
  ImGui::NewFrame();
}

}  // namespace talvorn::app
