// The automation variables: read once at start-up (import, mirror, export, selections, windows,
// jobs) and, every frame, the screenshot, repaint-log, trade-off and capture hooks of scripted
// runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/frame.hpp"
#include "talvorn/core/mirror.hpp"
#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct AppState;

/// Exit code of a scripted run whose screenshot could not be written.
inline constexpr int k_screenshot_write_failed = 2;
/// Exit code of a scripted run whose screenshot was written while an output of the automation
/// variables (the start-up export, a capture, the study page) could not be.
inline constexpr int k_scripted_output_failed = 3;
/// Exit code of a scripted run whose project (the program's argument) could not be read: the
/// start-up variables left the new project it fell back to alone, and its screenshot shows the
/// Error window with the reason.
inline constexpr int k_project_unreadable = 4;

/// One id: trimmed of white space, unsigned 64-bit decimal with an optional leading "+"; none for
/// an empty piece, a lone sign, a minus sign, any other character or an overflow.
std::optional<Id> parse_id(std::string_view piece);
/// The readable pieces of a comma-separated list, in order.
std::vector<Id> parse_id_list(std::string_view text);

/// The value of TALVORN_MIRROR: the plane (letters in any case) and the ids; none for the ids
/// means every segment of the model.
struct MirrorRequest {
  MirrorPlane plane = MirrorPlane::Xy;
  std::optional<std::vector<Id>> ids;
  friend bool operator==(const MirrorRequest&, const MirrorRequest&) = default;
};
/// None when the plane is not "xy", "xz" or "yz".
std::optional<MirrorRequest> parse_mirror(std::string_view value);

/// TALVORN_SCREENSHOT_DELAY_S read as seconds; 1.0 when absent, not text or not a number.
double screenshot_delay(const std::optional<std::string>& value);

/// A binary PPM of the picture: "P6\n{w} {h}\n255\n" and the red, green and blue bytes of every
/// pixel, rows from the top.
std::string ppm_bytes(const WindowPicture& picture);

/// Writes `bytes` as the whole file at `path` (created or truncated); false on failure, with the
/// system's text in `why` when given.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                      std::string* why = nullptr);

/// The capture kinds of TALVORN_CAPTURE.
enum class CaptureRequest : std::uint8_t { Gif, Avi, Report, Other };
CaptureRequest parse_capture_request(std::string_view value);

/// Applies the start-up variables in their fixed order; the application creator calls it right
/// after `AppState::create`. None acts when the project named on the command line could not be
/// read: they were meant for that project, not for the new one the program fell back to.
void apply_startup_automation(AppState& app, const AutomationVariables& vars);

/// What the per-frame hooks remember; one for the whole process, never reset.
struct FrameHookState {
  bool screenshot_requested = false;
  /// A capture held the screenshot back; the delay then counts from the frame it ended.
  bool waited_for_capture = false;
  double delay_start = 0;
  /// Frames past the delay in which the interface had not settled yet.
  int unsettled_frames = 0;
  std::uint64_t passes = 0;
  std::mutex log_mutex;
  std::optional<std::chrono::steady_clock::time_point> last_log;
  bool tradeoff_done = false;
  bool capture_done = false;
};
FrameHookState& process_hook_state();

/// Frames the screenshot waits past its delay for the interface to settle before it is taken
/// anyway (a progress line that moves every frame never settles).
inline constexpr int k_screenshot_settle_frames = 10;

/// Screenshot hook: while TALVORN_SCREENSHOT is set, asks for one screenshot after the delay,
/// once the interface has settled, and writes the first picture that arrives as a PPM, then asks
/// the process to end (0; `k_project_unreadable` when `project_unreadable`, else
/// `k_scripted_output_failed` when `outputs_failed`; `k_screenshot_write_failed`, with a logged
/// error, when the file could not be written). While
/// `held_by_capture` holds nothing is asked and the pictures delivered (the capture's) are left
/// alone; the delay then counts from the first frame it no longer holds. Returns true when the
/// frame must end here.
bool screenshot_hook(Frame& frame, FrameHookState& state, const AutomationVariables& vars,
                     bool held_by_capture = false, bool outputs_failed = false,
                     bool project_unreadable = false);
bool screenshot_hook(Frame& frame, const AutomationVariables& vars, bool held_by_capture,
                     bool outputs_failed, bool project_unreadable);
/// True while a capture runs (whoever started it), and while a TALVORN_CAPTURE run has still to
/// start its capture: the capture hook has not fired yet while a job runs or while it would fire
/// in this frame.
bool capture_pending(const AppState& app, const FrameHookState& state,
                     const AutomationVariables& vars);
bool capture_pending(const AppState& app);
/// Repaint hook: while TALVORN_DEBUG_REPAINT is set, counts frames and logs the count and the
/// repaint causes of the last pass at most every two seconds.
void debug_repaint_hook(const Frame& frame, FrameHookState& state, const AutomationVariables& vars,
                        std::chrono::steady_clock::time_point now);
void debug_repaint_hook(const Frame& frame, const AutomationVariables& vars);
/// Trade-off hook: once study results exist, opens the trade-off window in place of the study
/// window and writes "etude.html" into the TALVORN_EXPORT folder.
void tradeoff_hook(AppState& app, FrameHookState& state, const AutomationVariables& vars);
void tradeoff_hook(AppState& app);
/// Capture hook: once current results with a solved case exist, captures the animation or the
/// report named by TALVORN_CAPTURE into the TALVORN_EXPORT folder.
void capture_hook(AppState& app, FrameHookState& state, const AutomationVariables& vars);
void capture_hook(AppState& app);

}  // namespace talvorn::app
