// The application icon: one drawing for the main window's icon and the menu bar's brand.
#pragma once

#include <cstdint>
#include <vector>

#include "oskelde/textures.hpp"

namespace talvorn::app {

/// Side of the drawing, in pixels; smaller icons are averaged down from it.
inline constexpr int k_app_icon_drawing_size = 256;

/// The icon at `size` × `size` RGBA pixels (`size` divides 256): a beam on two supports over a
/// ground line, bending under a downward arrow, its undeformed line dotted, on a dark navy rounded
/// square. Sizes below 256 average the 256-pixel drawing over square blocks.
oskelde::ImageRgba app_icon_image(int size);

/// `image` as a PNG file (8-bit RGBA); empty when the encoder fails.
std::vector<std::uint8_t> encode_rgba_png(const oskelde::ImageRgba& image);

}  // namespace talvorn::app
