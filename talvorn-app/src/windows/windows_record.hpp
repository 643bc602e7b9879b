// The secondary windows' state: which are open, what they show and where closing the program
// stands. The windows, the menus that open them and the frame loop change it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "oskelde/textures.hpp"

namespace talvorn::app {

/// Where closing the program stands: the question about unsaved changes, and a save it started.
struct ClosingState {
  /// The question (save, don't save, cancel) is on screen.
  bool question_open = false;
  /// A save started by the question runs: close once it is written, stay open if it fails.
  bool save_then_close = false;
  /// Set by the save dialog that the question opened when it is cancelled (on the dialog's
  /// thread).
  std::shared_ptr<std::atomic<bool>> dialog_cancelled;
  /// Model revision of the project save in flight; it becomes `saved_revision` once written.
  std::uint64_t save_revision = 0;
  /// Close the window at the end of this frame.
  bool close_now = false;
};

struct WindowsRecord {
  bool splash_open = true;
  bool licenses_open = false;
  bool splash_dont_show = false;
  std::optional<oskelde::TextureHandle> logo_texture;
  bool prefs_open = false;
  bool about_open = false;
  bool modal_open = false;
  bool study_summary_open = false;
  bool tradeoff_open = false;
  /// Quantity chosen in the trade-off window.
  std::uint8_t tradeoff_metric = 0;
  bool sensor_readings_open = false;
  /// Text of the Error window.
  std::optional<std::string> error_message;
  /// The Quit entry asked for the main window to close.
  bool quit_requested = false;
  ClosingState closing;
};

}  // namespace talvorn::app
