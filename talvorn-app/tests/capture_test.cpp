// The capture encoders: cropping, PNG read back by libpng, GIF read back by Python's PIL, AVI read
// by ffprobe and checked field by field.
#include "capture/capture.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace talvorn::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// Helpers

/// A window capture whose every pixel names its own position, so that a wrong offset shows.
struct Window {
  std::uint32_t width;
  std::uint32_t height;
  // Four bytes per pixel, row after row with no padding, in the order make_window appends them.
  Bytes rgba;
  RgbaView view() const { return {width, height, rgba}; }
};

// Red and green take the low bytes of x and y, and blue packs the high bits, so positions stay
// distinct up to 4095 in both directions. Pixel (300, 20) gives red 44, green 20 and blue 16. The
// fourth byte varies too, so an alpha byte that slipped into a three-byte result would shift the
// colours visibly.
std::array<std::uint8_t, 4> window_pixel(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
          static_cast<std::uint8_t>((x >> 8) * 16 + (y >> 8)), static_cast<std::uint8_t>(x ^ y)};
}

Window make_window(std::uint32_t width, std::uint32_t height) {
  Window w{width, height, {}};
  // The width is widened first so that the product is computed in std::size_t and not in 32 bits.
  w.rgba.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto p = window_pixel(x, y);
      w.rgba.insert(w.rgba.end(), p.begin(), p.end());
    }
  }
  return w;
}

// The engine's sequence is fixed by the standard, so a seed gives the same bytes in each run.
// Noise compresses badly, which makes the encoded length vary from one seed to the next.
CapturedFrame noise_frame(std::uint32_t width, std::uint32_t height, unsigned seed) {
  CapturedFrame f{"", width, height, Bytes(std::size_t{width} * height * 3)};
  std::mt19937 rng(seed);
  for (auto& b : f.rgb) b = static_cast<std::uint8_t>(rng());
  return f;
}

/// A frame of `colours` flat colour bands, distinct per `seed`.
CapturedFrame band_frame(std::uint32_t width, std::uint32_t height, int colours, int seed) {
  CapturedFrame f{"", width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The pixel's running index plus the seed, modulo `colours`, so the next pixel in a row
      // takes the next colour. With width 64, 5 colours and seed 3, pixel (0, 1) has index 64 and
      // gets (64 + 3) % 5 = 2.
      const int c = static_cast<int>((x + y * width + static_cast<std::uint32_t>(seed)) %
                                     static_cast<std::uint32_t>(colours));
      // The last byte is c itself, which alone keeps the colours apart as long as there are at
      // most 256 of them.
      f.rgb.insert(f.rgb.end(), {static_cast<std::uint8_t>(c * 37 + seed),
                                 static_cast<std::uint8_t>(c * 11), static_cast<std::uint8_t>(c)});
    }
  }
  return f;
}

/// A smooth picture with many more than 256 colours, like a shaded 3D view.
CapturedFrame shaded_frame(std::uint32_t width, std::uint32_t height) {
  CapturedFrame f{"", width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Red ramps along x, green ramps along y, and the third byte alternates between 128 and 228
      // like a chequerboard. At width 320, x = 160 gives red 255 * 160 / 320 = 127.
      f.rgb.insert(f.rgb.end(), {static_cast<std::uint8_t>(255 * x / width),
                                 static_cast<std::uint8_t>(255 * y / height),
                                 static_cast<std::uint8_t>(128 + 100 * ((x + y) % 2))});
    }
  }
  return f;
}

// Reads little-endian, as RIFF and GIF store numbers; PNG is big-endian and its test builds its
// lengths by itself. The bytes are widened before the shift, so a high byte of 0x80 or more does
// not run into the sign bit of int. A position past the end throws from at() and fails the test.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 |
         std::uint32_t{b.at(at + 2)} << 16 | std::uint32_t{b.at(at + 3)} << 24;
}

std::uint16_t u16_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Takes four bytes whatever they are, so a code needs no terminator. The caller must pass a
// position with four bytes left, since this goes through data() and not through at().
std::string fourcc_at(const Bytes& b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// Owns one directory for the length of a test and removes it with its contents at the end. Copying
// is deleted because two owners would remove the same directory, the first one while the other
// still uses it.
class TempDir {
 public:
  TempDir() {
    // The process id separates test programs running side by side, and the object's address
    // separates two instances alive in one program.
    path_ = std::filesystem::temp_directory_path() /
            ("talvorn_capture_" + std::to_string(::getpid()) + "_" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code, a failed removal is dropped; the overload without one would throw out of
    // a destructor and end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path file(const std::string& name, const Bytes& bytes) const {
    const auto p = path_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path goes to an external program. Binary mode keeps the bytes from being
    // translated.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::filesystem::path file(const std::string& name, const std::string& text) const {
    return file(name, Bytes(text.begin(), text.end()));
  }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  // The wait status from pclose, which is 0 only for a normal exit with code 0. It stays -1 when
  // the command could not be started, so a check for 0 covers both failures.
  int status = -1;
  std::string output;
};

/// Runs a fixed command line (no outside input) and collects its standard output.
RunResult run(const std::string& cmd) {
  RunResult r;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf{};
  // A line longer than 4095 characters arrives in several pieces that are simply appended. This
  // matters for the GIF reader: a 40x30 frame is one line with 40 * 30 * 3 * 2 = 7200 hex digits.
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) {
    r.output += buf.data();
  }
  // Waits for the command to end, so the output is complete and its exit status is known.
  r.status = ::pclose(pipe);
  return r;
}

// A missing program makes the shell exit with a nonzero code, so "not installed" and "runs but
// fails" both give false. The output is discarded to keep it out of the test log.
bool have(const std::string& check) {
  return std::system((check + " >/dev/null 2>&1").c_str()) == 0;
}

// The probe for PIL and the GIF reader both use this interpreter, so what the probe finds holds
// for the real run.
constexpr const char* k_python = "/usr/bin/python3";

// ---------------------------------------------------------------------------------------------
// crop_even

TEST(CropEven, CutsScalesAndEvensTheRectangle) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    // Left, top, right, bottom in points; multiplying by `ppp` gives window pixels.
    RectPoints rect;
    float ppp;
    // The window pixel expected at the frame's top left corner, then the expected frame size. The
    // corner is not compared when the size is zero.
    std::uint32_t x0, y0, width, height;
  };
  // The order is scale, round, cut to the window, then drop to even sizes. For "cut to odd size
  // then evened" the columns 10 to 101 leave 91, hence 90, and the rows 11 to 81 leave 70. For the
  // halves, 2.5 becomes 3 and 12.5 becomes 13, so 10 columns, while 0.5 becomes 1 and 9.5 becomes
  // 10, so 9 rows and then 8. One column evens down to 0, and then the height is 0 as well,
  // although 40 rows were left.
  const Case cases[] = {
      {"odd viewport drops last column and row", 801, 601, {0, 0, 801, 601}, 1.0F, 0, 0, 800, 600},
      {"rectangle past the window is cut first", 100, 80, {-5, -7, 300, 200}, 1.0F, 0, 0, 100, 80},
      {"cut to odd size then evened", 101, 81, {10, 11, 300, 200}, 1.0F, 10, 11, 90, 70},
      {"pixels per point 1.5", 400, 300, {10, 20, 110, 120}, 1.5F, 15, 30, 150, 150},
      {"halves round away from zero", 50, 50, {2.5F, 0.5F, 12.5F, 9.5F}, 1.0F, 3, 1, 10, 8},
      {"right of the window", 100, 100, {120, 10, 160, 50}, 1.0F, 100, 10, 0, 0},
      {"above the window", 100, 100, {10, -60, 50, -20}, 1.0F, 10, 0, 0, 0},
      {"inverted rectangle", 100, 100, {60, 10, 20, 50}, 1.0F, 60, 10, 0, 0},
      {"one pixel wide", 100, 100, {10, 10, 11, 50}, 1.0F, 10, 10, 0, 0},
      {"not a number", 100, 100, {10, 10, NAN, 50}, 1.0F, 10, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window win = make_window(c.w, c.h);
    const CapturedFrame f = crop_even(win.view(), c.rect, c.ppp);
    ASSERT_EQ(f.width, c.width);
    ASSERT_EQ(f.height, c.height);
    // Checked before the pixels are indexed below; three bytes per pixel, since alpha is dropped.
    ASSERT_EQ(f.rgb.size(), std::size_t{f.width} * f.height * 3);
    if (f.width == 0 || f.height == 0) {
      EXPECT_TRUE(f.rgb.empty());
      continue;
    }
    // Ends both loops at the first difference, so a wrong offset gives one failure for the case
    // instead of one for each pixel.
    bool same = true;
    for (std::uint32_t r = 0; r < f.height && same; ++r) {
      for (std::uint32_t col = 0; col < f.width && same; ++col) {
        const auto want = window_pixel(c.x0 + col, c.y0 + r);
        const std::uint8_t* got = &f.rgb[(std::size_t{r} * f.width + col) * 3];
        same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
        if (!same) ADD_FAILURE() << "pixel " << col << "," << r << " differs";
      }
    }
  }
}

TEST(CropEven, ACaptureShorterThanItsSizeGivesNoFrame) {
  Window win = make_window(20, 20);
  // Leaves 1599 of the 1600 bytes that 20x20 pixels need. One missing byte must refuse the whole
  // frame, not just shorten its last row.
  win.rgba.resize(win.rgba.size() - 1);
  const CapturedFrame f = crop_even(win.view(), {0, 0, 20, 20}, 1.0F);
  EXPECT_EQ(f.width, 0U);
  EXPECT_EQ(f.height, 0U);
  EXPECT_TRUE(f.rgb.empty());
}

// ---------------------------------------------------------------------------------------------
// PNG

struct DecodedPng {
  // A size of 0x0 means that decoding failed, because decode_png sets the size only after a
  // complete read.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgb;
};

// Uses libpng's simplified interface, which needs its steps in this order: the version before the
// header read, then the output format, then the buffer size, which depends on that format, and
// finally the pixels.
DecodedPng decode_png(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedPng out;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows, so the result can be compared directly with
  // CapturedFrame::rgb.
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return {};
  }
  out.width = image.width;
  out.height = image.height;
  return out;
}

TEST(EncodePng, DecodesBackPixelForPixelWithOnlyTheThreeChunks) {
  // An odd size, a single pixel, and a wide picture of just two rows.
  for (const auto& [w, h] : {std::pair{37U, 23U}, std::pair{1U, 1U}, std::pair{640U, 2U}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const CapturedFrame f = noise_frame(w, h, w * 7 + h);
    const auto png = encode_png(f.width, f.height, f.rgb);
    ASSERT_TRUE(png) << png.error();
    const DecodedPng back = decode_png(*png);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_TRUE(back.rgb == f.rgb);

    const Bytes& b = *png;
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Must hold before the walk below, which starts right behind these 8 bytes.
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), b.begin()));
    std::set<std::string> kinds;
    std::vector<std::string> order;
    // Walks the chunks. Each has 4 length bytes, 4 kind bytes, the data and a 4-byte checksum, so
    // the next one starts 12 + len further on.
    for (std::size_t at = 8; at + 12 <= b.size();) {
      // Big-endian, unlike what u32_at reads.
      const std::uint32_t len = std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
                                std::uint32_t{b[at + 2]} << 8 | b[at + 3];
      const std::string kind = fourcc_at(b, at + 4);
      // Neighbours of the same kind count once, so the encoder may split the pixels over several
      // IDAT chunks. An IDAT that came back after another kind would still show up as an extra
      // entry.
      if (order.empty() || order.back() != kind) order.push_back(kind);
      if (kind == "IHDR") {
        // The data starts at + 8 with 4 bytes of width and 4 of height, which puts the depth at +
        // 16, the colour type at + 17 and the interlace method at + 20.
        EXPECT_EQ(b[at + 16], 8) << "bit depth";
        EXPECT_EQ(b[at + 17], 2) << "colour type";
        EXPECT_EQ(b[at + 20], 0) << "interlace";
      }
      at += 12 + len;
      if (kind == "IEND") {
        // Nothing may follow the final chunk.
        EXPECT_EQ(at, b.size());
      }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  }
}

TEST(EncodePng, ReportsTheEncodersError) {
  // Room for four RGB pixels; the cases below pass a prefix of it.
  const Bytes four(4 * 3, 7);
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::size_t bytes;
  };
  // The byte count must match the size exactly. 2x2 needs 12 bytes and gets 11, while 2x1 needs 6
  // and gets 12.
  for (const Case& c : {Case{"zero width", 0, 4, 0}, Case{"pixels missing", 2, 2, 11},
                        Case{"pixels left over", 2, 1, 12}}) {
    SCOPED_TRACE(c.name);
    const auto png = encode_png(c.w, c.h, std::span(four).first(c.bytes));
    ASSERT_FALSE(png);
    EXPECT_FALSE(png.error().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Colour quantisation

double mean_abs_error(const CapturedFrame& f, const IndexedImage& q) {
  // The result is the mean difference per colour byte, not per pixel. The frame must not be empty,
  // as the sum is divided by its byte count.
  double sum = 0;
  for (std::size_t p = 0; p < q.indices.size(); ++p) {
    for (int k = 0; k < 3; ++k) {
      // An index past the end of the palette throws here instead of reading outside it.
      sum += std::abs(int{f.rgb[p * 3 + k]} - int{q.palette.at(q.indices[p] * 3U + k)});
    }
  }
  return sum / static_cast<double>(f.rgb.size());
}

TEST(QuantizeRgb, KeepsExactColoursUpTo256) {
  // Both ends of the exact range and their neighbours. The 64x20 frame has 1280 pixels, enough for
  // each of up to 256 colours to occur.
  for (int colours : {1, 2, 3, 255, 256}) {
    SCOPED_TRACE(colours);
    const CapturedFrame f = band_frame(64, 20, colours, 3);
    const IndexedImage q = quantize_rgb(f.rgb);
    EXPECT_EQ(q.palette.size(), static_cast<std::size_t>(colours) * 3);
    ASSERT_EQ(q.indices.size(), f.rgb.size() / 3);
    // Comparing with exactly 0.0 works because the sum is made of whole numbers.
    EXPECT_EQ(mean_abs_error(f, q), 0.0);
    // First appearance order: pixel 0 takes entry 0.
    EXPECT_EQ(q.indices[0], 0);
  }
}

TEST(QuantizeRgb, LearnsA256ColourPaletteBeyond256Colours) {
  struct Case {
    const char* name;
    CapturedFrame frame;
    // Upper bound for the mean difference per colour byte.
    double max_error;
  };
  const Case cases[] = {
      {"257 colours", band_frame(64, 20, 257, 3), 4.0},
      {"smooth shading", shaded_frame(320, 200), 6.0},
      // Shorter than the sampling step: every pixel is still visited and nothing is read outside.
      {"small picture", noise_frame(17, 16, 5), 60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IndexedImage q = quantize_rgb(c.frame.rgb);
    // A learned palette is full: 256 entries of three bytes.
    EXPECT_EQ(q.palette.size(), 256U * 3);
    ASSERT_EQ(q.indices.size(), c.frame.rgb.size() / 3);
    EXPECT_LT(mean_abs_error(c.frame, q), c.max_error);
  }
}

TEST(QuantizeRgb, MapsEachPixelToItsNearestEntry) {
  const CapturedFrame f = shaded_frame(96, 64);
  const IndexedImage q = quantize_rgb(f.rgb);
  int worse = 0;
  for (std::size_t p = 0; p < q.indices.size(); ++p) {
    // The distance is the sum of the three absolute channel differences, so "nearest" is meant in
    // that measure and not in the Euclidean one.
    const auto dist = [&](std::size_t e) {
      int d = 0;
      for (int k = 0; k < 3; ++k) d += std::abs(int{f.rgb[p * 3 + k]} - int{q.palette[e * 3 + k]});
      return d;
    };
    int best = dist(0);
    for (std::size_t e = 1; e < 256; ++e) best = std::min(best, dist(e));
    // Compares distances and not indices, so the quantiser may pick any of several equally near
    // entries.
    if (dist(q.indices[p]) != best) ++worse;
  }
  EXPECT_EQ(worse, 0);
}

// ---------------------------------------------------------------------------------------------
// GIF

constexpr const char* k_gif_reader = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print("format", im.format, im.size[0], im.size[1])
print("frames", im.n_frames, "loop", im.info.get("loop"))
total = 0
for i in range(im.n_frames):
    im.seek(i)
    total += im.info["duration"]
    rgb = im.convert("RGB").tobytes()
    print("frame", i, im.info["duration"], rgb.hex())
print("total", total)
)PY";

struct GifFrameRead {
  // In milliseconds, as PIL reports it; -1 means that no value was read.
  int duration = -1;
  Bytes rgb;
};

struct GifRead {
  std::string header;
  int frames = -1;
  // Kept as text because the script prints "None" for a GIF without loop information, which would
  // not parse as a number.
  std::string loop;
  int total = -1;
  std::vector<GifFrameRead> each;
};

// Writes the script and the GIF into `dir`, runs the script, and sorts its output lines by their
// first word. Values whose line never came keep their -1 or empty defaults, so a broken run fails
// the caller's comparisons.
GifRead read_gif_with_pil(const TempDir& dir, const Bytes& gif) {
  const auto script = dir.file("read_gif.py", std::string(k_gif_reader));
  const auto file = dir.file("anim.gif", gif);
  const RunResult r = run(std::string(k_python) + " " + script.string() + " " + file.string());
  GifRead out;
  // Not an ASSERT, because those can only be used in functions returning void.
  EXPECT_EQ(r.status, 0) << r.output;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string word;
    l >> word;
    if (word == "format") {
      out.header = line;
    } else if (word == "frames") {
      std::string loop_word;
      // `loop_word` swallows the literal word "loop" that stands between the two values.
      l >> out.frames >> loop_word >> out.loop;
    } else if (word == "frame") {
      int index = 0;
      GifFrameRead f;
      std::string hex;
      l >> index >> f.duration >> hex;
      // Two hex digits make one byte.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        f.rgb.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      out.each.push_back(std::move(f));
    } else if (word == "total") {
      l >> out.total;
    }
  }
  return out;
}

bool python_has_pil() { return have(std::string(k_python) + " -c 'import PIL.Image'"); }

TEST(WriteGif, TwentyFourFramesLoopForEverAtTheDelayGiven) {
  if (!python_has_pil()) GTEST_SKIP() << "python3-pil is not installed";
  std::vector<CapturedFrame> frames;
  // Colour count and seed both change with i, so consecutive frames differ in palette and in
  // pixels, and a repeated or swapped frame would be noticed.
  for (int i = 0; i < 24; ++i) frames.push_back(band_frame(40, 30, 5 + i, i));
  // The delay is in hundredths of a second: 8 comes back as 80 ms per frame, and 24 * 80 = 1920 ms
  // for the cycle.
  const auto gif = write_gif(frames, 8);
  ASSERT_TRUE(gif) << gif.error();
  const Bytes& b = *gif;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  EXPECT_EQ(u16_at(b, 6), 40);
  EXPECT_EQ(u16_at(b, 8), 30);
  // The top bit of the flags announces a global colour table. Without one, the 6-byte signature
  // and the 7-byte screen descriptor end at 13, where the first extension must start.
  EXPECT_EQ(b[10] & 0x80, 0) << "no global colour table";
  // The third byte gives the length of the name that follows, 11 characters, which is why the next
  // check spans 16 to 27.
  EXPECT_EQ(std::string(b.begin() + 13, b.begin() + 16), "\x21\xFF\x0B");
  EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 27), "NETSCAPE2.0");
  EXPECT_EQ(b.back(), 0x3B);

  TempDir dir;
  const GifRead read = read_gif_with_pil(dir, b);
  EXPECT_EQ(read.header, "format GIF 40 30");
  EXPECT_EQ(read.frames, 24);
  // A loop count of 0 repeats without end.
  EXPECT_EQ(read.loop, "0");
  EXPECT_EQ(read.total, 1920) << "one cycle in 1.92 s";
  ASSERT_EQ(read.each.size(), 24U);
  for (std::size_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.each[i].duration, 80);
    // The frames have 5 to 28 colours, few enough for an exact palette.
    EXPECT_TRUE(read.each[i].rgb == frames[i].rgb) << "exact colours are kept";
  }
}

TEST(WriteGif, ManyColourFramesComeBackCloseToTheOriginal) {
  if (!python_has_pil()) GTEST_SKIP() << "python3-pil is not installed";
  // The exact three-colour frame sits between two that need a reduced palette, so a palette
  // carried over from a neighbour would spoil it.
  const std::vector<CapturedFrame> frames = {shaded_frame(120, 80), band_frame(120, 80, 3, 1),
                                             shaded_frame(120, 80)};
  const auto gif = write_gif(frames, 5);
  ASSERT_TRUE(gif) << gif.error();
  TempDir dir;
  const GifRead read = read_gif_with_pil(dir, *gif);
  ASSERT_EQ(read.frames, 3);
  ASSERT_EQ(read.each.size(), 3U);
  EXPECT_TRUE(read.each[1].rgb == frames[1].rgb);
  for (std::size_t i : {0U, 2U}) {
    // Guards the indexing below, which walks both buffers with one counter.
    ASSERT_EQ(read.each[i].rgb.size(), frames[i].rgb.size());
    double sum = 0;
    for (std::size_t k = 0; k < frames[i].rgb.size(); ++k) {
      sum += std::abs(int{read.each[i].rgb[k]} - int{frames[i].rgb[k]});
    }
    EXPECT_LT(sum / static_cast<double>(frames[i].rgb.size()), 6.0);
  }
}

TEST(WriteGif, RefusesWhatItCannotEncode) {
  CapturedFrame short_frame = band_frame(4, 4, 2, 0);
  // Leaves 47 of the 48 bytes that 4x4 pixels need.
  short_frame.rgb.pop_back();
  struct Case {
    const char* name;
    std::vector<CapturedFrame> frames;
  };
  // A GIF stores its size in 16 bits, so at most 65535. The 70000 wide frame has its full pixel
  // buffer, which leaves the width as the only ground for refusal. Two cases put the bad frame
  // second, so checking just the first is not enough.
  const Case cases[] = {
      {"no frame", {}},
      {"pixels missing in the second frame", {band_frame(4, 4, 2, 0), short_frame}},
      {"wider than a GIF holds", {CapturedFrame{"", 70000, 1, Bytes(70000 * 3)}}},
      {"an empty frame", {band_frame(4, 4, 2, 0), CapturedFrame{"", 0, 0, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gif = write_gif(c.frames, 8);
    ASSERT_FALSE(gif);
    EXPECT_FALSE(gif.error().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// AVI

TEST(WriteAviMjpeg, FollowsTheContainerLayout) {
  // Frames of different content until both an odd-sized and an even-sized JPEG appear.
  std::vector<CapturedFrame> frames;
  bool odd = false;
  bool even = false;
  // Stops once both parities have turned up and there are at least three frames, or after 40
  // seeds. RIFF pads odd chunks to an even length, so both kinds are needed to test the padding.
  for (unsigned seed = 0; seed < 40 && !(odd && even && frames.size() >= 3); ++seed) {
    CapturedFrame f = noise_frame(64, 48, seed);
    const auto jpeg = encode_jpeg(f.width, f.height, f.rgb, 90);
    ASSERT_TRUE(jpeg) << jpeg.error();
    (jpeg->size() % 2 == 1 ? odd : even) = true;
    frames.push_back(std::move(f));
  }
  ASSERT_TRUE(odd && even);
  const auto n = static_cast<std::uint32_t>(frames.size());
  const auto avi = write_avi_mjpeg(frames, 12);
  ASSERT_TRUE(avi) << avi.error();
  const Bytes& b = *avi;

  std::vector<std::uint32_t> sizes;
  std::uint32_t max_size = 0;
  // Starts at 4 because the size of a LIST counts its own type code, here "movi".
  std::uint32_t movi_size = 4;
  for (const CapturedFrame& f : frames) {
    // Encodes the frame again to learn its length. This works only while the quality equals the
    // one write_avi_mjpeg uses and the encoder gives equal output for equal input.
    const auto size = static_cast<std::uint32_t>(encode_jpeg(f.width, f.height, f.rgb, 90)->size());
    sizes.push_back(size);
    max_size = std::max(max_size, size);
    // An 8-byte chunk header, the data, and one padding byte when the length is odd.
    movi_size += 8 + size + size % 2;
  }
  // The "movi" code lies at 220, the index header takes 8 bytes after the list, and each frame has
  // a 16-byte index entry.
  ASSERT_EQ(b.size(), 228 + movi_size + 16 * n);

  struct Field {
    std::size_t at;
    std::uint32_t value;
  };
  // Positions and values of the 32-bit fields. Sizes count what follows the size field: the header
  // list runs from 20 to 212, so 192, and the stream list from 96 to 212, so 116. The frame
  // duration is 1000000 / 12 = 83333 microseconds, rounded down, and the data rate is the largest
  // frame times 12.
  const Field words[] = {
      {4, static_cast<std::uint32_t>(b.size() - 8)}, {16, 192}, {28, 56}, {32, 83333},
      {36, max_size * 12}, {40, 0}, {44, 0x10}, {48, n}, {52, 0}, {56, 1}, {60, max_size},
      {64, 64}, {68, 48}, {72, 0}, {76, 0}, {80, 0}, {84, 0}, {92, 116}, {104, 56}, {116, 0},
      {124, 0}, {128, 1}, {132, 12}, {136, 0}, {140, n}, {144, max_size}, {148, 0xFFFFFFFF},
      {152, 0}, {168, 40}, {172, 40}, {176, 64}, {180, 48}, {192, 64 * 48 * 3}, {196, 0},
      {200, 0}, {204, 0}, {208, 0}, {216, movi_size}, {224 + movi_size, 16 * n}};
  for (const Field& f : words) {
    SCOPED_TRACE(f.at);
    EXPECT_EQ(u32_at(b, f.at), f.value);
  }
  const std::pair<std::size_t, std::uint16_t> halves[] = {
      {120, 0}, {122, 0}, {156, 0}, {158, 0}, {160, 64}, {162, 48}, {184, 1}, {186, 24}};
  for (const auto& [at, value] : halves) {
    SCOPED_TRACE(at);
    EXPECT_EQ(u16_at(b, at), value);
  }
  const std::pair<std::size_t, const char*> codes[] = {
      {0, "RIFF"}, {8, "AVI "}, {12, "LIST"}, {20, "hdrl"}, {24, "avih"}, {88, "LIST"},
      {96, "strl"}, {100, "strh"}, {108, "vids"}, {112, "MJPG"}, {164, "strf"}, {188, "MJPG"},
      {212, "LIST"}, {220, "movi"}, {220 + movi_size, "idx1"}};
  for (const auto& [at, code] : codes) {
    SCOPED_TRACE(at);
    EXPECT_EQ(fourcc_at(b, at), code);
  }

  // The chunks, their padding and the index entries that point at them.
  std::uint32_t offset = 4;
  // `offset` counts from the "movi" code and not from the start of the file, so the first chunk
  // has offset 4 and lies at 224. A first JPEG of 3001 bytes would put the second chunk at offset
  // 4 + 8 + 3001 + 1 = 3014.
  for (std::uint32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const std::size_t chunk = 220 + offset;
    EXPECT_EQ(fourcc_at(b, chunk), "00dc");
    // The stored size leaves out the padding byte; only the step to the next chunk includes it.
    EXPECT_EQ(u32_at(b, chunk + 4), sizes[i]);
    EXPECT_EQ(b[chunk + 8], 0xFF);
    EXPECT_EQ(b[chunk + 9], 0xD8) << "a JPEG starts the chunk";
    if (sizes[i] % 2 == 1) {
      EXPECT_EQ(b[chunk + 8 + sizes[i]], 0) << "padding byte";
    }
    const std::size_t entry = 228 + movi_size + 16 * std::size_t{i};
    EXPECT_EQ(fourcc_at(b, entry), "00dc");
    EXPECT_EQ(u32_at(b, entry + 4), 0x10U);
    EXPECT_EQ(u32_at(b, entry + 8), offset);
    EXPECT_EQ(u32_at(b, entry + 12), sizes[i]);
    offset += 8 + sizes[i] + sizes[i] % 2;
  }
}

TEST(WriteAviMjpeg, FrameDurationFollowsTheRate) {
  const std::vector<CapturedFrame> frames = {band_frame(16, 8, 4, 0)};
  // Frames per second and the duration in microseconds, rounded down: 1000000 / 7 = 142857. A rate
  // of 0 gets the duration of rate 1 instead of a division by zero, while the rate field itself
  // keeps the 0.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 1'000'000}, {1, 1'000'000}, {2, 500'000}, {12, 83'333}, {30, 33'333}, {7, 142'857}};
  for (const auto& [fps, us] : cases) {
    SCOPED_TRACE(fps);
    const auto avi = write_avi_mjpeg(frames, fps);
    ASSERT_TRUE(avi) << avi.error();
    EXPECT_EQ(u32_at(*avi, 32), us);
    EXPECT_EQ(u32_at(*avi, 132), fps);
    // The data rate is the largest frame times the rate, hence 0 for a rate of 0.
    EXPECT_EQ(u32_at(*avi, 36), u32_at(*avi, 60) * fps);
  }
}

TEST(WriteAviMjpeg, RefusesWhatItCannotEncode) {
  CapturedFrame short_frame = band_frame(4, 4, 2, 0);
  short_frame.rgb.resize(5);
  const std::vector<std::vector<CapturedFrame>> cases = {
      {}, {band_frame(4, 4, 2, 0), short_frame}, {CapturedFrame{"", 0, 0, {}}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto avi = write_avi_mjpeg(cases[i], 12);
    ASSERT_FALSE(avi);
    EXPECT_FALSE(avi.error().empty());
  }
}

TEST(WriteAviMjpeg, FfprobeReadsAnMjpegStream) {
  if (!have("ffprobe -version")) GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
  std::vector<CapturedFrame> frames;
  for (int i = 0; i < 12; ++i) frames.push_back(band_frame(160, 120, 300, i));
  const auto avi = write_avi_mjpeg(frames, 12);
  ASSERT_TRUE(avi) << avi.error();
  TempDir dir;
  const auto file = dir.file("anim.avi", *avi);
  // -count_frames makes ffprobe read through the stream, so nb_read_frames is counted and not
  // copied from the header. Standard error is merged in, so a complaint also breaks the exact
  // comparison below.
  const RunResult r = run(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 " +
      file.string() + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "codec_name=mjpeg\nwidth=160\nheight=120\nr_frame_rate=12/1\nnb_read_frames=12\n");
  // And the frames decode: ffmpeg reads the whole stream without an error.
  const RunResult decode = run("ffmpeg -v error -i " + file.string() + " -f null - 2>&1");
  EXPECT_EQ(decode.status, 0);
  // Checked besides the status, because ffmpeg can report a damaged frame and still exit with 0.
  EXPECT_EQ(decode.output, "");
}

}  // namespace
}  // namespace talvorn::app
