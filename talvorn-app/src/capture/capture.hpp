// Turning window screenshots into files: the 3D view cut out of a window capture, and the PNG,
// animated GIF and AVI (JPEG frames) encoders. Pure functions: they return the whole file in memory
// and write nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "capture/capture_session.hpp"
#include "capture/rect_points.hpp"

namespace talvorn::app {

/// A screenshot of the whole window as the GUI toolkit delivers it: 4 bytes a pixel (red, green,
/// blue, alpha), rows from top to bottom; `rgba` holds at least width × height × 4 bytes.
struct RgbaView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

/// The part of `capture` under `rect`, as a frame without caption: the rectangle in points is
/// scaled by `pixels_per_point`, rounded to whole pixels (halves away from zero) and clamped to
/// the capture, and the width and height are rounded down to even numbers. A rectangle that leaves
/// no pixel (outside the capture, inverted, narrower than 2 pixels), or a capture shorter than its
/// size says, gives a 0 × 0 frame.
CapturedFrame crop_even(const RgbaView& capture, const RectPoints& rect, float pixels_per_point);

/// A PNG file (RGB, 8 bits a channel, no interlacing, no chunk beyond IHDR, IDAT and IEND), or
/// the encoder's error text.
tl::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::span<const std::uint8_t> rgb);

/// An animated GIF89a of `frames` that loops for ever, each frame shown for `delay` hundredths of a
/// second with its own colour table: the exact colours when a frame has at most 256, else a
/// NeuQuant palette. The logical screen takes the first frame's size. Error text on failure.
tl::expected<std::vector<std::uint8_t>, std::string> write_gif(
    std::span<const CapturedFrame> frames, std::uint16_t delay);

/// An AVI file holding one baseline JPEG (quality 90) a frame at `fps` frames per second, with its
/// index; the headers take the first frame's size. Error text on failure.
tl::expected<std::vector<std::uint8_t>, std::string> write_avi_mjpeg(
    std::span<const CapturedFrame> frames, std::uint32_t fps);

/// One baseline JPEG at the quality given (1 to 100), or the encoder's error text.
tl::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::uint32_t width,
                                                                std::uint32_t height,
                                                                std::span<const std::uint8_t> rgb,
                                                                int quality);

/// A palette of at most 256 colours for `rgb` (3 bytes a pixel) and each pixel's index into it.
struct IndexedImage {
  /// 3 bytes a colour.
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> indices;
};

/// The exact colours in the order they first appear when the pixels hold at most 256 distinct
/// ones; otherwise a NeuQuant palette learnt from every pixel, each pixel mapped to its nearest
/// entry.
IndexedImage quantize_rgb(std::span<const std::uint8_t> rgb);

}  // namespace talvorn::app
