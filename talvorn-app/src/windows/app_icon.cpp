/*
 * Computes the icon pixel by pixel from distance formulas, then shrinks it or encodes it.
 * `drawing` evaluates the shapes at pixel centres and blends them back to front, so later shapes
 * cover earlier ones. `app_icon_image` runs it on each call and averages square blocks for smaller
 * sizes, while `encode_rgba_png` has libpng append a file to a vector in memory. Colour is never
 * multiplied by alpha, and the averaging relies on that.
 */
#include "windows/app_icon.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

namespace talvorn::app {
namespace {

constexpr int k_size = k_app_icon_drawing_size;

struct Rgb {
  float r, g, b;
};

/// Distance from p to the segment ab.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax;
  const float dy = by - ay;
  // Clamping t makes points beyond an end measure to that end, which gives the stroke round caps.
  // The two ends must differ, as a zero length divides by zero.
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
  // t = 0.25 gives s = 0.5, exactly yellow; t and 1 - t share a colour.
  const float s = 1.0F - std::abs(2.0F * t - 1.0F);  // 0 at the supports, 1 at mid-span
  return s < 0.5F ? mix(blue, yellow, s * 2.0F) : mix(yellow, red, (s - 0.5F) * 2.0F);
}

oskelde::ImageRgba drawing() {
  oskelde::ImageRgba image;
  image.width = k_size;
  image.height = k_size;
  image.pixels.assign(static_cast<std::size_t>(k_size) * k_size * 4, 0);
  constexpr float left = 48, right = 208, beam_y = 112, sag = 26;
  // A parabola through both supports: at x = 128, t is 0.5 and the drop is the full 26, so y =
  // 138.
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
      // The straight sides lie 80 + 48 = 128 pixels from the centre, on the image's edge, so only
      // the corners are cut away.
      const float square = coverage(std::hypot(qx, qy) - 48.0F);
      // Skipped pixels stay transparent black from the initial fill.
      if (square <= 0) continue;
      Rgb c{0.07F, 0.11F, 0.22F};
      const auto paint = [&](Rgb colour, float a) {
        c = {c.r + (colour.r - c.r) * a, c.g + (colour.g - c.g) * a, c.b + (colour.b - c.b) * a};
      };
      const Rgb light{0.80F, 0.85F, 0.93F};
      // Ground line and the two triangular supports.
      paint(light, coverage(std::abs(py - 196.0F) - 2.5F) * (px > 36 && px < 220 ? 1.0F : 0.0F));
      for (float sx : {left, right}) {
        // h runs from 0 at the apex (y = 118) to 1 at y = 196, the ground line's centre, where the
        // half-width reaches 18.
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
        // Clamping x carries the beam on level for 4 pixels past each support. The distance is
        // vertical, not perpendicular to the slope.
        const float d = std::abs(py - beam_at(std::clamp(px, left, right))) - 5.0F;
        paint(ramp(std::clamp((px - left) / (right - left), 0.0F, 1.0F)), coverage(d));
      }
      // The load: an orange arrow pointing down at mid-span.
      const Rgb orange{0.98F, 0.55F, 0.15F};
      paint(orange, coverage(segment_distance(px, py, 128, 36, 128, 82) - 4.0F));
      // 138 - 8 = 130, just above the beam's upper edge at 133.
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

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A null flush function would select libpng's default, which treats the I/O pointer as a `FILE*`;
// here it is a vector.
void flush_nothing(png_structp) {}

// Only plain data lives in this frame, so the jump back from a libpng error skips no destructor.
bool write_rows(png_structp png, png_infop info, const oskelde::ImageRgba& image) {
  // Must precede the writing calls: a libpng error in them jumps back here with a non-zero value.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + stride * static_cast<std::size_t>(y));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

oskelde::ImageRgba app_icon_image(int size) {
  oskelde::ImageRgba full = drawing();
  // An unsupported size yields the full drawing: 48 leaves a remainder of 16, so the result is 256
  // pixels wide. Callers must read the image's own dimensions.
  if (size <= 0 || size >= k_size || k_size % size != 0) return full;
  const int block = k_size / size;
  oskelde::ImageRgba small;
  small.width = small.height = size;
  small.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Colours weighted by their coverage, so that the transparent corners do not darken the
      // rim.
      double r = 0, g = 0, b = 0, a = 0;
      for (int v = 0; v < block; ++v) {
        for (int u = 0; u < block; ++u) {
          const std::size_t i =
              (static_cast<std::size_t>(y * block + v) * k_size + (x * block + u)) * 4;
          // With two pixels of red 200 at alpha 255 and two transparent ones, red stays 200 * 510
          // / 510 = 200 and alpha becomes 510 / 4, rounded to 128.
          const double w = full.pixels[i + 3];
          r += full.pixels[i] * w;
          g += full.pixels[i + 1] * w;
          b += full.pixels[i + 2] * w;
          a += w;
        }
      }
      const std::size_t o = (static_cast<std::size_t>(y) * size + x) * 4;
      // A fully transparent block has no weight to divide by and stays zero.
      if (a > 0) {
        small.pixels[o] = static_cast<std::uint8_t>(std::lround(r / a));
        small.pixels[o + 1] = static_cast<std::uint8_t>(std::lround(g / a));
        small.pixels[o + 2] = static_cast<std::uint8_t>(std::lround(b / a));
      }
      small.pixels[o + 3] = static_cast<std::uint8_t>(std::lround(a / (block * block)));
    }
  }
  return small;
}

std::vector<std::uint8_t> encode_rgba_png(const oskelde::ImageRgba& image) {
  std::vector<std::uint8_t> out;
  // `write_rows` steps through the buffer by width alone, so a size mismatch would read out of
  // bounds.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return out;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return out;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  png_set_write_fn(png, &out, write_to_vector, flush_nothing);
  const bool ok = write_rows(png, info, image);
  png_destroy_write_struct(&png, &info);
  // A failed encode may already have appended bytes; callers get an empty vector, not a truncated
  // file.
  if (!ok) out.clear();
  return out;
}

}  // namespace talvorn::app
