// The native message box of the start-up failure (GTK 3).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvorn::app::native {

/// Shows an error box with one OK button, with no owner window, and waits until it is closed;
/// the box is made on the thread of the file dialogs (`run_error_box`), so it may be called from
/// any other thread. The text goes to the standard error stream first. Without a display, or
/// with too little memory left for GTK to start (its own shortage of memory ends the process), the
/// box is skipped. When `timeout_ms` (TALVORN_MESSAGE_BOX_TIMEOUT_MS) holds a number of milliseconds,
/// the box closes itself after that time, so that scripted runs never wait for a click.
void show_error_box(std::string_view title, std::string_view message,
                    const std::optional<std::string>& timeout_ms);

}  // namespace talvorn::app::native
