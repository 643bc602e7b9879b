#include "platform/native/window_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvorn::app::native {
namespace {

constexpr int k_size = 256;

struct Rgb {
  float r, g, b;
};

/// Distance from p to the segment ab.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax;
  const float dy = by - ay;
  const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0F, 1.0F);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/// Coverage of a shape whose signed distance is d (negative inside), one pixel of smoothing.
float coverage(float d) { return std::clamp(0.5F - d, 0.0F, 1.0F); }

/// Blue, yellow, red along the beam.
Rgb ramp(float t) {
  const Rgb blue{0.23F, 0.45F, 0.95F};
  const Rgb yellow{0.98F, 0.85F, 0.25F};
  const Rgb red{0.90F, 0.25F, 0.20F};
  const auto mix = [](Rgb a, Rgb b, float u) {
    return Rgb{a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
  };
  const float s = 1.0F - std::abs(2.0F * t - 1.0F);  // 0 at the supports, 1 at mid-span
  return s < 0.5F ? mix(blue, yellow, s * 2.0F) : mix(yellow, red, (s - 0.5F) * 2.0F);
}

}  // namespace

oskelde::ImageRgba window_icon() {
  oskelde::ImageRgba image;
  image.width = k_size;
  image.height = k_size;
  image.pixels.assign(static_cast<std::size_t>(k_size) * k_size * 4, 0);
  constexpr float left = 48, right = 208, beam_y = 112, sag = 26;
  const auto beam_at = [&](float x) {
    const float t = (x - left) / (right - left);
    return beam_y + sag * 4.0F * t * (1.0F - t);
  };
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const float px = static_cast<float>(x) + 0.5F;
      const float py = static_cast<float>(y) + 0.5F;
      // Rounded square, corner radius 48.
      const float qx = std::max(std::abs(px - 128.0F) - 80.0F, 0.0F);
      const float qy = std::max(std::abs(py - 128.0F) - 80.0F, 0.0F);
      const float square = coverage(std::hypot(qx, qy) - 48.0F);
      if (square <= 0) continue;
      Rgb c{0.07F, 0.11F, 0.22F};
      const auto paint = [&](Rgb colour, float a) {
        c = {c.r + (colour.r - c.r) * a, c.g + (colour.g - c.g) * a, c.b + (colour.b - c.b) * a};
      };
      const Rgb light{0.80F, 0.85F, 0.93F};
      // Ground line and the two triangular supports.
      paint(light, coverage(std::abs(py - 196.0F) - 2.5F) * (px > 36 && px < 220 ? 1.0F : 0.0F));
      for (float sx : {left, right}) {
        const float h = (py - beam_y - 6.0F) / (190.0F - beam_y);
        const bool inside = h >= 0 && h <= 1 && std::abs(px - sx) <= 18.0F * h;
        if (inside) paint(light, 1.0F);
      }
      // The undeformed beam, dotted.
      if (px > left && px < right && static_cast<int>(px) % 12 < 6) {
        paint(light, 0.6F * coverage(std::abs(py - beam_y) - 1.5F));
      }
      // The bent beam, coloured along its length.
      if (px >= left - 4 && px <= right + 4) {
        const float d = std::abs(py - beam_at(std::clamp(px, left, right))) - 5.0F;
        paint(ramp(std::clamp((px - left) / (right - left), 0.0F, 1.0F)), coverage(d));
      }
      // The load: an orange arrow pointing down at mid-span.
      const Rgb orange{0.98F, 0.55F, 0.15F};
      paint(orange, coverage(segment_distance(px, py, 128, 36, 128, 82) - 4.0F));
      const float tip = beam_at(128) - 8.0F;
      const float h = (tip - py) / 22.0F;
      if (h >= 0 && h <= 1 && std::abs(px - 128.0F) <= 14.0F * h) paint(orange, 1.0F);
      const std::size_t i =
          (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x)) * 4;
      image.pixels[i] = static_cast<std::uint8_t>(std::lround(c.r * 255));
      image.pixels[i + 1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
      image.pixels[i + 2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
      image.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(square * 255));
    }
  }
  return image;
}

}  // namespace talvorn::app::native
