// Window-capture cropping and the PNG, GIF and AVI encoders (libpng, giflib, libturbojpeg).
#include "capture/capture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <memory>

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

namespace talvorn::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// Whether `rgb` holds exactly width × height pixels; the encoders refuse anything else rather
/// than read past the buffer.
bool rgb_matches(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  // The cast makes the whole product 64-bit: 40000 × 40000 × 3 is 4.8 billion, which 32 bits would
  // wrap. A zero size with an empty span matches, so an encoder that cannot take an empty image
  // has to refuse it separately.
  return static_cast<std::uint64_t>(width) * height * 3 == rgb.size();
}

std::string size_mismatch_text(std::size_t frame) {
  // The number is the zero-based position in the caller's span; the single-image encoders pass 0.
  return "frame " + std::to_string(frame) + ": the pixel data does not match the frame's size";
}

// ---------------------------------------------------------------------------------------------
// PNG

struct PngSink {
  // One sink serves as both the write pointer and the error pointer of libpng, so the callbacks
  // below reach the file and the error text without globals.
  Bytes out;
  std::string error;
};

void png_write_to_sink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out.insert(sink->out.end(), data, data + length);
}

// The bytes are already in the vector. The empty function is still needed: given a null flush
// callback, libpng falls back to its own, which takes the write pointer for a FILE.
void png_flush_nothing(png_structp) {}

// libpng requires that its error handler never returns. The message is copied into the sink first,
// then control jumps to the setjmp in png_write_rows, so that function must still be running when
// an error is raised.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message != nullptr ? message : "PNG encoder error";
  std::longjmp(png_jmpbuf(png), 1);
}

// With a null warning callback libpng would print warnings to stderr; this one drops them.
void png_warn_nothing(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the jump back from png_fail skips no destructor.
bool png_write_rows(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
                    const std::uint8_t* rgb) {
  // setjmp returns 0 on the direct call and 1 when png_fail jumps back here; the error text is
  // then already in the sink.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed with no padding between them, so row y starts at byte 3 × width × y.
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, rgb + stride * y);
  }
  // The null info pointer means no late metadata chunks are added before the end chunk.
  png_write_end(png, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// NeuQuant: Kohonen self-organising map of 256 colours (Dekker, 1994), integer form, every pixel
// examined once in a prime-stepped order.

constexpr int k_net_size = 256;
// learn walks the pixels with one of these as its step. A prime that does not divide the pixel
// count shares no factor with it, so the walk meets every pixel once before it repeats.
constexpr int k_prime1 = 499;
constexpr int k_prime2 = 491;
constexpr int k_prime3 = 487;
constexpr int k_prime4 = 503;
// Roughly how many times the learning rate and the radius shrink during one pass over the picture.
constexpr int k_cycles = 100;
// Colours carry 4 fractional bits inside the net: channel value 255 is held as 4080.
constexpr int k_net_bias_shift = 4;
// Frequencies and biases are fixed-point numbers in which 65536 stands for 1.
constexpr int k_int_bias_shift = 16;
constexpr int k_int_bias = 1 << k_int_bias_shift;
constexpr int k_gamma_shift = 10;
constexpr int k_beta_shift = 10;
// 65536 / 1024 = 64, the share of frequency a neuron gains when it is nearest.
constexpr int k_beta = k_int_bias >> k_beta_shift;
constexpr int k_beta_gamma = k_int_bias << (k_gamma_shift - k_beta_shift);
constexpr int k_init_rad = k_net_size >> 3;
constexpr int k_radius_bias_shift = 6;
constexpr int k_radius_bias = 1 << k_radius_bias_shift;
// The radius starts at 32 neurons, held with 6 fractional bits as 2048, so that it can shrink by
// less than a whole neuron at a time.
constexpr int k_init_radius = k_init_rad * k_radius_bias;
constexpr int k_radius_dec = 30;
constexpr int k_alpha_bias_shift = 10;
// A learning rate of 1024 stands for 1: the winner jumps right onto the colour.
constexpr int k_init_alpha = 1 << k_alpha_bias_shift;
constexpr int k_rad_bias_shift = 8;
constexpr int k_rad_bias = 1 << k_rad_bias_shift;
// The divisor for neighbour moves, 2^18: 10 bits of learning rate times 8 bits of falloff with
// distance.
constexpr int k_alpha_rad_bias = 1 << (k_alpha_bias_shift + k_rad_bias_shift);

struct NeuQuant {
  // Structure of arrays so that the search over the 256 neurons vectorises.
  alignas(32) std::array<int, k_net_size> r{};
  alignas(32) std::array<int, k_net_size> g{};
  alignas(32) std::array<int, k_net_size> b{};
  // How often each neuron has lately been nearest, as a share of 65536; bias is the matching
  // handicap or bonus that contest applies to the distance.
  alignas(32) std::array<int, k_net_size> freq{};
  alignas(32) std::array<int, k_net_size> bias{};
  // Pull on a neighbour by its distance from the winner. Only the entries below the current radius
  // are up to date, and only those are read.
  std::array<int, k_init_rad> radpower{};

  NeuQuant() {
    for (int i = 0; i < k_net_size; ++i) {
      // The neurons start along the grey diagonal: neuron 128 gets 128 × 4096 / 256 = 2048, which
      // is grey 128 in the net's scale. Each starts with an equal frequency of 65536 / 256 = 256.
      const int v = (i << (k_net_bias_shift + 8)) / k_net_size;
      r[i] = g[i] = b[i] = v;
      freq[i] = k_int_bias / k_net_size;
    }
  }

  // The neuron nearest the colour, and the one nearest once biased by how often each has won; the
  // frequencies and biases move towards the winner. Each distance is packed with its neuron's
  // index into one key (distance × 256 + index), so that both searches are plain minimum
  // reductions that vectorise and still pick the lowest index among equals. Distances stay below
  // 2^14 and the bias term below 2^20, well inside the key's 24 bits of value.
  int contest(int cr, int cg, int cb) {
    int best_key = INT32_MAX;
    int best_bias_key = INT32_MAX;
    for (int i = 0; i < k_net_size; ++i) {
      const int d = std::abs(r[i] - cr) + std::abs(g[i] - cg) + std::abs(b[i] - cb);
      // The shift by 12 brings the bias from 16 fractional bits down to the 4 of the distances, so
      // the two can be subtracted.
      const int biased = d - (bias[i] >> (k_int_bias_shift - k_net_bias_shift));
      best_key = std::min(best_key, d * 256 + i);
      best_bias_key = std::min(best_bias_key, biased * 256 + i);
    }
    for (int i = 0; i < k_net_size; ++i) {
      // Every frequency decays by 1/1024 and the bias rises by 1024 times the loss: at 2048 the
      // frequency drops by 2 and the bias gains 2048. Neurons that stop winning thus slowly look
      // nearer.
      const int beta_freq = freq[i] >> k_beta_shift;
      freq[i] -= beta_freq;
      bias[i] += beta_freq << k_gamma_shift;
    }
    const int best_pos = best_key & 0xFF;
    // The truly nearest neuron pays for its win: its bias drops by 65536, which adds 16 to its
    // biased distance, one colour level in the net's scale.
    freq[best_pos] += k_beta;
    bias[best_pos] -= k_beta_gamma;
    // The low 8 bits give back the index even when the biased distance is negative: distance -2
    // and neuron 7 make the key -505, whose low byte is 7. This neuron, not the plain nearest one,
    // is moved by learn.
    return best_bias_key & 0xFF;
  }

  void alter_single(int alpha, int i, int cr, int cg, int cb) {
    // Moves the winner by alpha / 1024 of the gap: with alpha 512, a value of 1000 and a target of
    // 200 the step is 400, giving 600. Division truncates towards zero, so moves up and down
    // behave alike.
    r[i] -= (alpha * (r[i] - cr)) / k_init_alpha;
    g[i] -= (alpha * (g[i] - cg)) / k_init_alpha;
    b[i] -= (alpha * (b[i] - cb)) / k_init_alpha;
  }

  void alter_neighbours(int rad, int i, int cr, int cg, int cb) {
    // Both bounds are exclusive and stop at the ends of the net. For neuron 2 and radius 4 they
    // are -1 and 6, so neurons 3, 4, 5 and 1, 0 move.
    const int lo = std::max(i - rad, -1);
    const int hi = std::min(i + rad, k_net_size);
    int j = i + 1;
    int k = i - 1;
    int m = 1;
    while (j < hi || k > lo) {
      // Counting starts at 1 because entry 0 belongs to the winner, which alter_single has moved.
      // The loop runs at most rad - 1 times, so the index stays inside the 32 entries.
      const int a = radpower[m++];
      if (j < hi) {
        // The factor is at most 2^18 and the gap at most 4080, so the product stays near 1.07
        // billion and fits an int.
        r[j] -= (a * (r[j] - cr)) / k_alpha_rad_bias;
        g[j] -= (a * (g[j] - cg)) / k_alpha_rad_bias;
        b[j] -= (a * (b[j] - cb)) / k_alpha_rad_bias;
        ++j;
      }
      if (k > lo) {
        r[k] -= (a * (r[k] - cr)) / k_alpha_rad_bias;
        g[k] -= (a * (g[k] - cg)) / k_alpha_rad_bias;
        b[k] -= (a * (b[k] - cb)) / k_alpha_rad_bias;
        --k;
      }
    }
  }

  void set_radpower(int rad, int alpha) {
    for (int i = 0; i < rad; ++i) {
      // The pull falls off as a parabola: with radius 32 and alpha 1024, distance 16 gives 1024 ×
      // 192 = 196608, three quarters of full strength. At radius 0 the loop does not run, so
      // nothing is divided by zero.
      radpower[i] = alpha * (((rad * rad - i * i) * k_rad_bias) / (rad * rad));
    }
  }

  // The search over the neurons is most of the work: AVX2 (native minimum and absolute value on 8
  // lanes) where the processor has it.
  __attribute__((target_clones("avx2", "default"))) void learn(std::span<const std::uint8_t> rgb) {
    const std::size_t pixels = rgb.size() / 3;
    // For 998 pixels, 2 × 499, the first prime would visit only two pixels over and over, so 491
    // is taken.
    const std::size_t step = pixels % k_prime1 != 0   ? k_prime1
                             : pixels % k_prime2 != 0 ? k_prime2
                             : pixels % k_prime3 != 0 ? k_prime3
                                                      : k_prime4;
    const int alpha_dec = 30;  // sample factor 1: every pixel is examined
    // At least 1, because the loop takes a remainder by it; 100000 pixels give a decay after every
    // 1000.
    const std::size_t delta = std::max<std::size_t>(1, pixels / k_cycles);
    int alpha = k_init_alpha;
    int radius = k_init_radius;
    int rad = radius >> k_radius_bias_shift;
    // A radius of 1 would reach no neuron but the winner, so it is treated as none and the
    // neighbour pass is skipped.
    if (rad <= 1) rad = 0;
    set_radpower(rad, alpha);
    std::size_t pix = 0;
    for (std::size_t i = 0; i < pixels;) {
      const int cr = rgb[pix * 3] << k_net_bias_shift;
      const int cg = rgb[pix * 3 + 1] << k_net_bias_shift;
      const int cb = rgb[pix * 3 + 2] << k_net_bias_shift;
      const int j = contest(cr, cg, cb);
      alter_single(alpha, j, cr, cg, cb);
      if (rad != 0) alter_neighbours(rad, j, cr, cg, cb);
      // A modulo rather than one subtraction: a small picture may be shorter than the step.
      pix = (pix + step) % pixels;
      ++i;
      if (i % delta == 0) {
        // The integer quotient becomes 0 once alpha is below 30, so the rate settles at 29 and
        // learning never stops completely.
        alpha -= alpha / alpha_dec;
        // The first decay takes 2048 to 1980, which shortens the whole radius from 32 to 30
        // neurons. The falloff table depends on both values and is rebuilt after each decay.
        radius -= radius / k_radius_dec;
        rad = radius >> k_radius_bias_shift;
        if (rad <= 1) rad = 0;
        set_radpower(rad, alpha);
      }
    }
  }

  std::vector<std::uint8_t> palette() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(k_net_size) * 3);
    // Adding 8 before dropping the 4 fractional bits rounds to the nearest level: 1000 becomes 63.
    const auto unbias = [](int v) {
      return static_cast<std::uint8_t>(
          std::clamp((v + (1 << (k_net_bias_shift - 1))) >> k_net_bias_shift, 0, 255));
    };
    for (int i = 0; i < k_net_size; ++i) {
      out[i * 3] = unbias(r[i]);
      out[i * 3 + 1] = unbias(g[i]);
      out[i * 3 + 2] = unbias(b[i]);
    }
    return out;
  }
};

/// Nearest-colour lookup in a palette sorted on green, searched outwards from the pixel's green
/// value and stopped once the green difference alone exceeds the best distance.
class PaletteIndex {
 public:
  explicit PaletteIndex(const std::vector<std::uint8_t>& palette) {
    const int n = static_cast<int>(palette.size() / 3);
    for (int i = 0; i < n; ++i) {
      // The original position travels with each colour, since sorting changes the order while the
      // pixel indices must refer to the palette as it was passed in. One byte is enough for 256
      // entries.
      entries_.push_back({palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2],
                          static_cast<std::uint8_t>(i)});
    }
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& x, const Entry& y) { return x.g < y.g; });
    std::size_t e = 0;
    for (int green = 0; green < 256; ++green) {
      while (e < entries_.size() && entries_[e].g < green) ++e;
      // Entry for the first palette colour whose green is at least this value, or the last colour
      // when there is none. With sorted greens 10, 10 and 200, green 11 and green 201 both start
      // at position 2. The cursor only moves forward, so one sweep fills the table.
      start_[green] = static_cast<int>(std::min(e, entries_.size() - 1));
    }
  }

  // Looks at one entry upwards and one downwards in turn, measuring the sum of the three channel
  // differences. A good match found early on one side cuts the search short on the other.
  std::uint8_t nearest(int cr, int cg, int cb) const {
    int best_d = INT32_MAX;
    std::uint8_t best = 0;
    const int n = static_cast<int>(entries_.size());
    int up = start_[cg];
    int down = up - 1;
    while (up < n || down >= 0) {
      if (up < n) {
        const Entry& p = entries_[up];
        // Above the start every green is at least cg, but for the clamped last entry.
        const int dg = std::abs(p.g - cg);
        // The greens are sorted, so every later entry on this side is at least as far away; with a
        // best distance of 12, a green gap of 13 ends the side.
        if (dg >= best_d) {
          up = n;
        } else {
          const int d = dg + std::abs(p.r - cr) + std::abs(p.b - cb);
          if (d < best_d) {
            best_d = d;
            best = p.index;
          }
          ++up;
        }
      }
      if (down >= 0) {
        const Entry& p = entries_[down];
        const int dg = cg - p.g;
        if (dg >= best_d) {
          down = -1;
        } else {
          const int d = dg + std::abs(p.r - cr) + std::abs(p.b - cb);
          // The strict comparison keeps the entry that was examined first when two are equally
          // near.
          if (d < best_d) {
            best_d = d;
            best = p.index;
          }
          --down;
        }
      }
    }
    return best;
  }

 private:
  struct Entry {
    int r;
    int g;
    int b;
    std::uint8_t index;
  };
  std::vector<Entry> entries_;
  std::array<int, 256> start_{};
};

/// The exact palette when the pixels hold at most 256 colours: an open-addressed table of the
/// colours seen, given up at the 257th.
bool exact_palette(std::span<const std::uint8_t> rgb, IndexedImage& out) {
  // With at most 256 colours the table is never more than a quarter full, so the probing loop
  // always meets the colour or a free slot and ends.
  constexpr std::size_t k_slots = 1024;  // a power of two, well above 256
  std::array<std::uint32_t, k_slots> keys{};
  std::array<std::uint8_t, k_slots> values{};
  // Occupancy needs its own array because key 0 is a real colour, black. have_last exists for the
  // same reason.
  std::array<bool, k_slots> used{};
  const std::size_t pixels = rgb.size() / 3;
  out.indices.resize(pixels);
  std::size_t count = 0;
  std::uint32_t last_key = 0;
  std::uint8_t last_index = 0;
  bool have_last = false;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint32_t key = (std::uint32_t{rgb[p * 3]} << 16) |
                              (std::uint32_t{rgb[p * 3 + 1]} << 8) | rgb[p * 3 + 2];
    // A run of equal pixels reuses the previous index without touching the table.
    if (have_last && key == last_key) {
      out.indices[p] = last_index;
      continue;
    }
    // The product wraps at 32 bits and the mask keeps its low 10 bits; a collision moves to the
    // next slot, and slot 1023 continues at 0.
    std::size_t slot = (key * 2654435761U) & (k_slots - 1);
    while (used[slot] && keys[slot] != key) slot = (slot + 1) & (k_slots - 1);
    if (!used[slot]) {
      // The 257th colour ends the attempt with the palette and the indices partly filled, so a
      // caller that gets false must replace both.
      if (count == 256) return false;
      used[slot] = true;
      keys[slot] = key;
      // The index is taken from the count before it grows, which is the position of the colour
      // appended to the palette just below; the last possible value is 255.
      values[slot] = static_cast<std::uint8_t>(count++);
      out.palette.insert(out.palette.end(), {rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]});
    }
    out.indices[p] = values[slot];
    last_key = key;
    last_index = values[slot];
    have_last = true;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// GIF

int gif_write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  // giflib treats any return value other than the requested length as a write error.
  return length;
}

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::string gif_error(int code) {
  // giflib returns null for codes it does not know; the number is then reported instead.
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF encoder error " + std::to_string(code);
}

/// The GIF stream of `frames` into `out`; the encoder's error code on failure.
int gif_put_frames(GifFileType* gif, std::span<const CapturedFrame> frames, std::uint16_t delay) {
  // The span must not be empty and the sizes must fit 16 bits; write_gif checks both. The encoder
  // stays open on every return path, since the caller closes it.
  const CapturedFrame& first = frames.front();
  // The extension blocks below belong to GIF89a, and the version is written along with the screen
  // descriptor, so it has to be chosen first.
  EGifSetGifVersion(gif, true);
  // No global colour table is given, because each frame brings its own.
  if (EGifPutScreenDesc(gif, static_cast<int>(first.width), static_cast<int>(first.height), 8, 0,
                        nullptr) == GIF_ERROR) {
    return gif->Error;
  }
  static const GifByteType k_app_id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block number 1 followed by a 16-bit repeat count, where 0 means without end.
  static const GifByteType k_loop_forever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof k_app_id, k_app_id) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof k_loop_forever, k_loop_forever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    return gif->Error;
  }
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType gcb_bytes[4];
  // The delay is the same for all frames, so the four bytes are packed once and written before
  // each image.
  EGifGCBToExtension(&gcb, gcb_bytes);
  for (const CapturedFrame& frame : frames) {
    IndexedImage image = quantize_rgb(frame.rgb);
    const int colours = static_cast<int>(image.palette.size() / 3);
    // Five colours need a table of 8. The entries past the real colours are never referenced by a
    // pixel.
    int table = 2;  // a colour table holds a power of two entries, at least 2
    while (table < colours) table *= 2;
    // giflib copies the colour table into the image it writes, so this one can be freed at the end
    // of each round.
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(table, nullptr));
    if (!map) return E_GIF_ERR_NOT_ENOUGH_MEM;
    for (int c = 0; c < colours; ++c) {
      map->Colors[c] = {image.palette[c * 3], image.palette[c * 3 + 1], image.palette[c * 3 + 2]};
    }
    // A graphics control block applies to the image that follows it, so the two are written back
    // to back.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof gcb_bytes, gcb_bytes) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                         false, map.get()) == GIF_ERROR) {
      return gif->Error;
    }
    // giflib counts pixels rather than rows here, so the whole frame goes through one call.
    if (EGifPutLine(gif, image.indices.data(), static_cast<int>(image.indices.size())) ==
        GIF_ERROR) {
      return gif->Error;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// AVI

void put_u32(Bytes& out, std::uint32_t v) {
  // Lowest byte first, as RIFF files need, whatever the byte order of the machine: 0x01020304 is
  // stored as 04 03 02 01.
  out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
}

void put_u16(Bytes& out, std::uint16_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

// The array type admits only literals of four characters plus the terminator, which is not
// written.
void put_fourcc(Bytes& out, const char (&code)[5]) { out.insert(out.end(), code, code + 4); }

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

CapturedFrame crop_even(const RgbaView& capture, const RectPoints& rect, float pixels_per_point) {
  CapturedFrame frame;
  if (static_cast<std::uint64_t>(capture.width) * capture.height * 4 > capture.rgba.size()) {
    return frame;
  }
  const double w = capture.width;
  const double h = capture.height;
  // Rounded edges in pixels; a value that is not a number counts as 0 so that it can only shrink
  // the frame.
  const auto edge = [pixels_per_point](float points) {
    const double v = std::round(static_cast<double>(points) * pixels_per_point);
    return std::isnan(v) ? 0.0 : v;
  };
  const double x0 = std::clamp(edge(rect.left), 0.0, w);
  const double y0 = std::clamp(edge(rect.top), 0.0, h);
  // The right and bottom edges are not raised to 0: an edge left of or above the start, even a
  // negative one, is turned into size 0 below, before any conversion to unsigned.
  const double x1 = std::min(edge(rect.right), w);
  const double y1 = std::min(edge(rect.bottom), h);
  const auto even = [](double from, double to) {
    const auto size = to >= from ? static_cast<std::uint32_t>(to - from) : 0U;
    // Clearing the lowest bit turns 641 into 640. The start stays put, so the dropped pixel is the
    // last column or row.
    return size & ~1U;
  };
  frame.width = even(x0, x1);
  frame.height = even(y0, y1);
  if (frame.width == 0 || frame.height == 0) {
    // Nothing of the window is under the rectangle: no pixels, and no size either.
    frame.width = 0;
    frame.height = 0;
    return frame;
  }
  const auto left = static_cast<std::size_t>(x0);
  const auto top = static_cast<std::size_t>(y0);
  frame.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
  std::uint8_t* out = frame.rgb.data();
  for (std::size_t row = 0; row < frame.height; ++row) {
    // Source rows are a whole capture wide: at width 800, left 10 and top 2, the first pixel is at
    // byte (2 × 800 + 10) × 4 = 6440. The input then moves by 4 bytes and the output by 3, which
    // drops alpha.
    const std::uint8_t* in = capture.rgba.data() + ((top + row) * capture.width + left) * 4;
    for (std::size_t col = 0; col < frame.width; ++col, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  return frame;
}

tl::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::span<const std::uint8_t> rgb) {
  if (!rgb_matches(width, height, rgb)) return tl::unexpected(size_mismatch_text(0));
  // Declared before the encoder is created, because libpng keeps pointers to it until the encoder
  // is destroyed.
  PngSink sink;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn_nothing);
  if (png == nullptr) return tl::unexpected(std::string("PNG encoder: out of memory"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return tl::unexpected(std::string("PNG encoder: out of memory"));
  }
  png_set_write_fn(png, &sink, png_write_to_sink, png_flush_nothing);
  const bool ok = png_write_rows(png, info, width, height, rgb.data());
  // Both structures are released before the result is looked at, so success and failure share one
  // cleanup. A width or height of 0 ends up here as a libpng error.
  png_destroy_write_struct(&png, &info);
  if (!ok) return tl::unexpected(std::move(sink.error));
  return std::move(sink.out);
}

IndexedImage quantize_rgb(std::span<const std::uint8_t> rgb) {
  IndexedImage image;
  // An empty input succeeds here with an empty palette, and the net only ever sees pictures of at
  // least 257 pixels.
  if (exact_palette(rgb, image)) return image;
  NeuQuant net;
  net.learn(rgb);
  // Replaces the partial palette that exact_palette left behind.
  image.palette = net.palette();
  const PaletteIndex index(image.palette);
  const std::size_t pixels = rgb.size() / 3;
  image.indices.resize(pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    image.indices[p] = index.nearest(rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]);
  }
  return image;
}

tl::expected<std::vector<std::uint8_t>, std::string> write_gif(
    std::span<const CapturedFrame> frames, std::uint16_t delay) {
  if (frames.empty()) return tl::unexpected(std::string("no frame to encode"));
  // All frames are checked before the encoder is opened, so these early returns have nothing to
  // release.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const CapturedFrame& f = frames[i];
    if (!rgb_matches(f.width, f.height, f.rgb)) return tl::unexpected(size_mismatch_text(i));
    // giflib would leave the LZW stream of an empty image unterminated: a broken file.
    if (f.width == 0 || f.height == 0) {
      return tl::unexpected("frame " + std::to_string(i) + ": an image without pixels");
    }
    // GIF stores sizes in 16-bit fields.
    if (f.width > 0xFFFF || f.height > 0xFFFF) {
      return tl::unexpected("frame " + std::to_string(i) +
                            ": too large for a GIF (65535 pixels at most)");
    }
  }
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write_to_vector, &error);
  if (gif == nullptr) return tl::unexpected(gif_error(error));
  const int put_error = gif_put_frames(gif, frames, delay);
  int close_error = 0;
  // Closing frees the encoder in every case and, after a good stream, writes the trailer.
  const bool closed = EGifCloseFile(gif, &close_error) != GIF_ERROR;
  // The first error is the one worth reporting: closing after a failed frame may fail as well, for
  // a reason that only follows from it.
  if (put_error != 0) return tl::unexpected(gif_error(put_error));
  if (!closed) return tl::unexpected(gif_error(close_error));
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::uint32_t width,
                                                                std::uint32_t height,
                                                                std::span<const std::uint8_t> rgb,
                                                                int quality) {
  if (!rgb_matches(width, height, rgb)) return tl::unexpected(size_mismatch_text(0));
  std::unique_ptr<void, TjDeleter> tj(tjInitCompress());
  if (!tj) return tl::unexpected(std::string(tjGetErrorStr2(nullptr)));
  // A null buffer of size 0 asks TurboJPEG to allocate the output itself; it must be released with
  // tjFree on both paths.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), rgb.data(), static_cast<int>(width), 0, static_cast<int>(height),
                  TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0) != 0) {
    // The text belongs to the encoder handle, so it is copied into a string while the handle still
    // exists.
    std::string text = tjGetErrorStr2(tj.get());
    tjFree(jpeg);
    return tl::unexpected(std::move(text));
  }
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> write_avi_mjpeg(
    std::span<const CapturedFrame> frames, std::uint32_t fps) {
  if (frames.empty()) return tl::unexpected(std::string("no frame to encode"));
  // Every frame is compressed before a byte of the file is written, because the headers at the
  // front need the largest and the total size.
  std::vector<Bytes> jpegs;
  jpegs.reserve(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const CapturedFrame& f = frames[i];
    if (!rgb_matches(f.width, f.height, f.rgb)) return tl::unexpected(size_mismatch_text(i));
    auto jpeg = encode_jpeg(f.width, f.height, f.rgb, 90);
    if (!jpeg) return tl::unexpected(std::move(jpeg.error()));
    jpegs.push_back(std::move(*jpeg));
  }
  // Sizes in 32-bit unsigned arithmetic, as the file's fields hold them.
  const auto n = static_cast<std::uint32_t>(frames.size());
  std::uint32_t max_size = 0;
  // The list's length includes its own four-letter name. Each frame then adds an 8-byte chunk
  // header, its data and a padding byte when odd: 1001 bytes of JPEG add 1010.
  std::uint32_t movi_size = 4;
  for (const Bytes& j : jpegs) {
    const auto size = static_cast<std::uint32_t>(j.size());
    max_size = std::max(max_size, size);
    movi_size += 8 + size + (size & 1U);
  }
  const std::uint32_t w = frames.front().width;
  const std::uint32_t h = frames.front().height;
  // 228 is the fixed part: 12 for the RIFF header, 200 for the header list, 8 for the frame list's
  // header and 8 for the index's. One frame of 1001 bytes gives 228 + 1014 + 16 = 1258.
  const std::uint32_t file_size = 228 + movi_size + 16 * n;
  // 12 frames per second give 83333 microseconds; the test also keeps a rate of 0 out of the
  // division.
  const std::uint32_t us_per_frame = fps <= 1 ? 1'000'000 : 1'000'000 / fps;

  Bytes out;
  out.reserve(file_size);
  put_fourcc(out, "RIFF");
  // A RIFF length leaves out its own tag and length field, 8 bytes.
  put_u32(out, file_size - 8);
  put_fourcc(out, "AVI ");
  put_fourcc(out, "LIST");
  // 4 for the name, 64 for the main header chunk and 124 for the stream list. Adding or removing a
  // header field means changing this, the inner lengths and the 228 above together.
  put_u32(out, 192);
  put_fourcc(out, "hdrl");
  put_fourcc(out, "avih");
  put_u32(out, 56);
  put_u32(out, us_per_frame);
  put_u32(out, max_size * fps);
  put_u32(out, 0);
  // Announces the index at the end of the file.
  put_u32(out, 0x10);
  put_u32(out, n);
  put_u32(out, 0);
  put_u32(out, 1);
  put_u32(out, max_size);
  put_u32(out, w);
  put_u32(out, h);
  for (int i = 0; i < 4; ++i) put_u32(out, 0);
  put_fourcc(out, "LIST");
  // 4 for the name, 8 + 56 for the stream header and 8 + 40 for the picture format.
  put_u32(out, 116);
  put_fourcc(out, "strl");
  put_fourcc(out, "strh");
  put_u32(out, 56);
  put_fourcc(out, "vids");
  put_fourcc(out, "MJPG");
  put_u32(out, 0);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u32(out, 0);
  // The frame rate is the next field divided by this one, so a scale of 1 leaves plain frames per
  // second.
  put_u32(out, 1);
  put_u32(out, fps);
  put_u32(out, 0);
  put_u32(out, n);
  put_u32(out, max_size);
  put_u32(out, 0xFFFFFFFFU);
  put_u32(out, 0);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, static_cast<std::uint16_t>(w));
  put_u16(out, static_cast<std::uint16_t>(h));
  put_fourcc(out, "strf");
  put_u32(out, 40);
  // The first 40 is the chunk's length, the second the size field inside the format structure.
  put_u32(out, 40);
  put_u32(out, w);
  put_u32(out, h);
  put_u16(out, 1);
  put_u16(out, 24);
  put_fourcc(out, "MJPG");
  put_u32(out, w * h * 3);
  for (int i = 0; i < 4; ++i) put_u32(out, 0);
  put_fourcc(out, "LIST");
  put_u32(out, movi_size);
  put_fourcc(out, "movi");
  for (const Bytes& j : jpegs) {
    put_fourcc(out, "00dc");
    put_u32(out, static_cast<std::uint32_t>(j.size()));
    out.insert(out.end(), j.begin(), j.end());
    // RIFF chunks start on even offsets. The padding byte is not part of the chunk's stated
    // length, but movi_size and the index offsets count it.
    if ((j.size() & 1U) != 0) out.push_back(0);
  }
  put_fourcc(out, "idx1");
  put_u32(out, 16 * n);
  // Index offsets are counted from the list's name, so the first chunk lies at 4; after a JPEG of
  // 1001 bytes the next one lies at 1014. The steps must match the layout written above.
  std::uint32_t offset = 4;
  for (const Bytes& j : jpegs) {
    const auto size = static_cast<std::uint32_t>(j.size());
    put_fourcc(out, "00dc");
    // Marks a key frame: each JPEG can be decoded without the others.
    put_u32(out, 0x10);
    put_u32(out, offset);
    put_u32(out, size);
    offset += 8 + size + (size & 1U);
  }
  return out;
}

}  // namespace talvorn::app
