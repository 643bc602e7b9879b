// The main window while a native file dialog is open: it keeps drawing, dimmed as under a modal
// dialog, but takes no input, so that nothing behind the dialog changes and no second dialog
// opens from it.
#pragma once

struct ImGuiContext;

namespace talvorn::app {

/// Takes the frame's input from the interface, after the toolkit's start of the frame: the
/// pointer hovers, presses and drags nothing, the wheel turns nothing, no key press and no typed
/// character reaches a widget or a shortcut (keys held stay held, without a new press).
void withhold_frame_input(ImGuiContext& gui);
/// Dims the whole window, with the colour of a modal dialog's backdrop, over all the frame draws.
void dim_for_dialog(ImGuiContext& gui);

}  // namespace talvorn::app
