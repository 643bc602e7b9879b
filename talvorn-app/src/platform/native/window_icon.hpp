// The main window's icon, drawn at start-up.
#pragma once

#include "oskelde/textures.hpp"

namespace talvorn::app::native {

/// 256 × 256 RGBA: a beam on two supports over a ground line, bending under a downward arrow, its
/// undeformed line dotted, on a dark navy rounded square.
oskelde::ImageRgba window_icon();

}  // namespace talvorn::app::native
