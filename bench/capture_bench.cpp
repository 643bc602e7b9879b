// Benchmarks of the animation encoders on one cycle of 24 frames of 1280 x 800 pixels, the size of
// a maximised window's 3D view.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "capture/capture.hpp"

namespace {

using talvorn::app::CapturedFrame;

// A shaded view: a background gradient and a moving band of smoothly shaded colour, so that every
// frame holds thousands of colours and the GIF encoder takes its quantiser path.
std::vector<CapturedFrame> animation_cycle() {
  constexpr std::uint32_t w = 1280;
  constexpr std::uint32_t h = 800;
  std::vector<CapturedFrame> frames;
  for (int f = 0; f < 24; ++f) {
    CapturedFrame frame{"t" + std::to_string(f), w, h, {}};
    frame.rgb.reserve(std::size_t{w} * h * 3);
    const double phase = 2 * M_PI * f / 24.0;
    for (std::uint32_t y = 0; y < h; ++y) {
      const double band = h / 2.0 + 150 * std::sin(phase + y * 0.01);
      for (std::uint32_t x = 0; x < w; ++x) {
        const double d = std::abs(static_cast<double>(x) * h / w - band) / 60.0;
        const double shade = d < 1 ? 1 - d * d : 0;
        frame.rgb.push_back(static_cast<std::uint8_t>(30 + 200 * shade * x / w));
        frame.rgb.push_back(static_cast<std::uint8_t>(40 + 20 * y / h + 150 * shade));
        frame.rgb.push_back(
            static_cast<std::uint8_t>(60 + 30 * y / h + 100 * shade * (1 - x / double(w))));
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

void BM_WriteAviMjpeg24Frames(benchmark::State& state) {
  const auto frames = animation_cycle();
  for (auto _ : state) {
    auto avi = talvorn::app::write_avi_mjpeg(frames, 12);
    if (!avi) state.SkipWithError(avi.error().c_str());
    benchmark::DoNotOptimize(avi);
  }
}
BENCHMARK(BM_WriteAviMjpeg24Frames)->Unit(benchmark::kMillisecond);

void BM_WriteGif24Frames(benchmark::State& state) {
  const auto frames = animation_cycle();
  for (auto _ : state) {
    auto gif = talvorn::app::write_gif(frames, 8);
    if (!gif) state.SkipWithError(gif.error().c_str());
    benchmark::DoNotOptimize(gif);
  }
}
BENCHMARK(BM_WriteGif24Frames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
