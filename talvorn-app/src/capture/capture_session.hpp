// A screen capture in progress: the frames to show one after the other, the pictures received so
// far and what to write once every frame has its picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "viewport/view_state.hpp"

namespace talvorn::app {

/// One display setting of the view to capture.
struct CaptureStep {
  /// Animation phase, a fraction 0 to 1 of the cycle; none: no fixed phase.
  std::optional<double> phase;
  std::string label;
  bool deformed = false;
  ColorMode color_mode = ColorMode::Uniform;
  friend bool operator==(const CaptureStep&, const CaptureStep&) = default;
};

/// One picture cut out of a window capture.
struct CapturedFrame {
  /// The label of its frame (the title of a report view).
  std::string caption;
  /// Pixels, always even.
  std::uint32_t width = 0;
  /// Pixels, always even.
  std::uint32_t height = 0;
  /// 3 bytes a pixel (red, green, blue), rows top to bottom.
  std::vector<std::uint8_t> rgb;
  friend bool operator==(const CapturedFrame&, const CapturedFrame&) = default;
};
using CapturedImage = CapturedFrame;

/// The HTML calculation report.
struct CaptureReport {
  std::string path;
  friend bool operator==(const CaptureReport&, const CaptureReport&) = default;
};
/// An animated GIF; `delay` in hundredths of a second per frame.
struct CaptureGif {
  std::uint16_t delay = 8;
  std::string path;
  friend bool operator==(const CaptureGif&, const CaptureGif&) = default;
};
/// An AVI file of JPEG frames.
struct CaptureAvi {
  std::uint32_t fps = 12;
  std::string path;
  friend bool operator==(const CaptureAvi&, const CaptureAvi&) = default;
};
using CaptureTarget = std::variant<CaptureReport, CaptureGif, CaptureAvi>;

struct CaptureSession {
  /// The view's settings when the capture started, put back when it ends.
  bool saved_deformed = false;
  bool saved_animate = false;
  ColorMode saved_color_mode = ColorMode::Uniform;
  std::optional<double> saved_phase;
  /// Never empty.
  std::vector<CaptureStep> frames;
  /// In frame order.
  std::vector<CapturedFrame> images;
  CaptureTarget target = CaptureReport{};
  /// Index of the frame whose picture is awaited.
  std::size_t next_frame = 0;
  bool awaiting_screenshot = false;
  /// The frame whose settings were put on the view in an earlier frame, so that the view has been
  /// drawn with them: the window paints the 3D view before the capture step runs, so a screenshot
  /// is asked for only once the settings had a frame to show.
  std::optional<std::size_t> shown_frame;
  /// The model's revision when the capture started: pictures taken across a model change show a
  /// model that is no longer the one on screen, and are not written.
  std::uint64_t model_revision = 0;
  /// Started by the automation variables (TALVORN_CAPTURE): the file is not opened in another
  /// program once written, and a failure marks the run's scripted outputs as failed.
  bool scripted = false;
};

}  // namespace talvorn::app
