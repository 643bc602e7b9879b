// What one frame of the main window hands to the application and takes back from it: the input
// time, the screenshots delivered since the last frame and the causes of the last repaint; then the
// application's requests for a screenshot, a later repaint, closing the window or ending the
// process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace talvorn::app {

/// The whole window as painted, in physical pixels: RGBA rows top to bottom.
struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  ///< width × height × 4 bytes
};

/// Where a repaint was asked for.
struct RepaintCause {
  std::string file;
  std::uint32_t line = 0;
  friend bool operator==(const RepaintCause&, const RepaintCause&) = default;
};

/// "[file:line, file:line]": the list text of the repaint causes, as logged.
std::string repaint_causes_text(const std::vector<RepaintCause>& causes);

/// The exchange between the window and the application for one frame. The window fills the input
/// part before `AppState::update` and carries out the requests afterwards.
struct Frame {
  // Input.
  /// Seconds since the interface started.
  double input_time = 0;
  /// Screenshots delivered in this frame, oldest first (each answers an earlier request; an empty
  /// picture: the window could not be read).
  std::vector<WindowPicture> screenshots;
  /// Causes of the repaints asked for during the previous frame.
  std::vector<RepaintCause> last_causes;
  /// The window's close button or the desktop asked for the window to close since the last
  /// frame; the window stays open unless the application asks for it to close.
  bool close_asked = false;
  /// A termination signal asked the program to end: it closes without the question and without
  /// saving.
  bool terminate_asked = false;
  /// The previous frame drew the same as the one before it: the interface has settled.
  bool settled = true;

  // Requests.
  /// A screenshot of the window as painted at the end of this frame, delivered in a later frame.
  bool screenshot_requested = false;
  /// Earliest repaint asked for, counted from the end of this frame.
  std::optional<std::chrono::milliseconds> repaint_after;
  /// Every repaint request of this frame, in order.
  std::vector<RepaintCause> causes;
  /// Close the main window after this frame (the run then ends normally).
  bool close_requested = false;
  /// End the run after this frame with this process exit code.
  std::optional<int> exit_code;

  /// Asks for a frame after `delay` (0: at once); the earliest request wins.
  void request_repaint(std::chrono::milliseconds delay,
                       std::source_location where = std::source_location::current());
  void request_screenshot() { screenshot_requested = true; }
  void request_close() { close_requested = true; }
  void request_exit(int code) { exit_code = code; }
};

}  // namespace talvorn::app
