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

/// What the question about unsaved work stands before: ending the run, or replacing the model
/// with a new project or with one opened from a file.
enum class ProjectRoad : std::uint8_t { Close, NewProject, OpenProject };

/// Where the question about unsaved work stands (save, don't save, cancel), with the road it
/// stands before and a save it started.
struct ClosingState {
  /// The question is on screen.
  bool question_open = false;
  /// The road the question stands before, and that a save it started leads on to.
  ProjectRoad road = ProjectRoad::Close;
  /// A save started by the question runs: the road goes on once it is written, and stops if it
  /// fails or its dialog is cancelled.
  bool save_then_go_on = false;
  /// Set by the save dialog that the question opened when it is cancelled (on the dialog's
  /// thread).
  std::shared_ptr<std::atomic<bool>> dialog_cancelled;
  /// The road goes on in this frame: the answer let it, or the save it started is written.
  bool go_on = false;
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
