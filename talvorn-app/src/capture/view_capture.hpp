// The capture engine: shows a list of display settings in the 3D view one frame after the other,
// takes a screenshot of each, and writes the pictures as an animation (GIF, AVI) or as the three
// views of the HTML calculation report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.hpp"
#include "capture/capture_session.hpp"
#include "platform/frame.hpp"

namespace talvorn::app {

struct AppState;
enum class CaptureRequest : std::uint8_t;

/// Starts a capture of `frames` into `target`. Ignored, without a message, when `frames` is empty
/// or a capture already runs. Keeps the view's deformed shape, animation, colouring and phase to
/// put back at the end, and stops the running animation while the capture lasts.
void start_capture(AppState& app, std::vector<CaptureStep> frames, CaptureTarget target);

/// One animation cycle of `steps` frames: phases i / steps, labels t0, t1, …, deformed shape on,
/// in `color_mode`.
std::vector<CaptureStep> animation_frames(std::size_t steps, ColorMode color_mode);

/// Number of frames of one cycle of the animation export commands.
inline constexpr std::size_t k_export_animation_steps = 24;
/// Number of frames of one cycle of the scripted (TALVORN_CAPTURE) animation.
inline constexpr std::size_t k_scripted_animation_steps = 12;
/// Hundredths of a second per GIF frame.
inline constexpr std::uint16_t k_gif_delay = 8;
/// Frames per second of the AVI files.
inline constexpr std::uint32_t k_avi_fps = 12;

enum class AnimationFormat : std::uint8_t { Gif, Avi };

/// The animation export, once its path is chosen: 24 frames of the deformed shape in the current
/// colouring, then the status line announces them (even when another capture already ran).
void start_animation_capture(AppState& app, const std::string& path, AnimationFormat format);

/// The report's three views (von Mises on the deformed shape, displacements on the deformed shape,
/// safety factor undeformed), captioned in the current language, into the report at `path`.
void start_report_capture(AppState& app, const std::string& path);

/// Standard Base64 ("+", "/", "=" padding), no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

/// What the capture step asks of the window after this frame.
struct CaptureRequests {
  /// A screenshot of the window as painted at the end of this frame.
  bool screenshot = false;
  /// Another frame at once, so that the capture goes on without input.
  bool repaint = false;
};

/// The capture engine's step of one frame, run while `app.capture` is present (nothing otherwise):
/// takes the awaited picture among `screenshots` (the whole window, physical pixels) cut to
/// `app.viewport.viewport_rect`, shows the next frame's settings and asks for its screenshot, and
/// once every frame has its picture restores the view and writes the file. A capture that ends
/// after the model changed, or a report whose results are gone or out of date by then, writes
/// nothing and says so in the Error window.
CaptureRequests capture_step(AppState& app, std::span<const RgbaView> screenshots,
                             float pixels_per_point);

/// The capture step of the per-frame update: the frame's screenshots in, at the GUI context's
/// framebuffer scale (1 without a context), and its screenshot and repaint requests out.
void run_capture(AppState& app, Frame& frame);

/// The scripted animation (TALVORN_CAPTURE "gif" or "avi"): 12 frames of the deformed shape into
/// `file`, GIF with delay 8 or AVI at 12 frames per second; any other kind does nothing. A
/// scripted capture never opens its file in another program, and one that writes nothing marks
/// `AppState::scripted_output_failed`.
void capture_animation(AppState& app, CaptureRequest kind, const std::filesystem::path& file);
/// The scripted report (TALVORN_CAPTURE "report"): the report capture into `file`, scripted as
/// above.
void capture_report(AppState& app, const std::filesystem::path& file);

}  // namespace talvorn::app
