// Escape closes what the interface holds open over the window: a menu, a drop-down or a pop-up.
#pragma once

struct ImGuiContext;

namespace talvorn::app {

/// When Escape was pressed in this frame and the top open pop-up is a menu, a drop-down or a
/// pop-up (not a modal dialog, which answers Escape itself): closes that one, gives the focus back
/// to the window beneath and takes the key, so that nothing else answers this press. True when a
/// pop-up was closed. Called before anything of the frame is drawn.
bool close_popup_on_escape(ImGuiContext& gui);

}  // namespace talvorn::app
