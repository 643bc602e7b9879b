// A modal dialog: centred over the window on a dimmed backdrop that blocks the rest of the
// interface and reports a click on itself and the Escape key.
#pragma once

#include <functional>
#include <string_view>

#include <imgui.h>

namespace oskelde {

struct ModalResponse {
  bool shown = false;             ///< the dialog was drawn this frame
  bool backdrop_clicked = false;  ///< a press landed on the dimmed backdrop
  bool escape = false;            ///< Escape was pressed while the dialog had no pop-up over it
  ImVec2 min{0, 0};               ///< the dialog's rectangle, screen pixels
  ImVec2 max{0, 0};
  bool dismissed() const { return backdrop_clicked || escape; }
};

/// Shows the dialog `id` this frame with `content` inside. Call it every frame while the dialog is
/// to stay open and stop calling it to close it (the caller decides what a backdrop click or Escape
/// does). `size` in points; zero fits the content. A `title` gives the dialog a title bar.
ModalResponse modal(std::string_view id, const std::function<void()>& content, ImVec2 size = ImVec2(0, 0),
                    std::string_view title = {});

/// Closes the dialog `id` at once; called right after `modal` in the frame that shows it for the
/// last time. A dialog that is only no longer shown keeps blocking the window for one more frame,
/// and a press or a key handed to that frame reaches nothing. The dialog is left out of this
/// frame's picture as well.
void close_modal(std::string_view id);
/// The same for the modal pop-up being drawn (between its begin and end), whatever made it.
void close_current_modal();

}  // namespace oskelde
