// Benchmarks of merging imported wireframes: welding polylines into a model, linking crossing and
// touching segments, and the overlap search.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "talvorn/core/wireframe_merge.hpp"

namespace {

using talvorn::Vec3;

/// 1,000 random walks of 20 steps on a 100 mm lattice of 20 × 20 × 20 points, each point shaken by
/// up to 0.1 mm: walks meet and retrace each other, so welds and duplicates abound.
std::vector<std::vector<Vec3>> lattice_walks(int walks, int steps) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> start(0, 19);
  std::uniform_int_distribution<int> dir(0, 5);
  std::uniform_real_distribution<double> shake(-0.1, 0.1);
  std::vector<std::vector<Vec3>> lines;
  for (int w = 0; w < walks; ++w) {
    int c[3] = {start(rng), start(rng), start(rng)};
    std::vector<Vec3> line;
    for (int s = 0; s <= steps; ++s) {
      line.push_back(
          {c[0] * 100.0 + shake(rng), c[1] * 100.0 + shake(rng), c[2] * 100.0 + shake(rng)});
      const int d = dir(rng);
      const int axis = d / 2;
      const int step = d % 2 ? 1 : -1;
      c[axis] = (c[axis] + step < 0 || c[axis] + step > 19) ? c[axis] - step : c[axis] + step;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void BM_ImportWireframe(benchmark::State& state) {
  const auto lines = lattice_walks(1000, 20);  // 20,000 steps
  for (auto _ : state) {
    talvorn::Model m;
    benchmark::DoNotOptimize(talvorn::import_wireframe(m, lines, {}, "bench.stp"));
  }
  state.counters["steps"] = 20000;
}
BENCHMARK(BM_ImportWireframe)->Unit(benchmark::kMillisecond);

/// A frame of `count` random members: storeys of horizontal members in random directions (which
/// cross each other within a storey), posts whose ends stop just short of the storeys, and members
/// whose ends miss each other by a fraction of a millimetre.
talvorn::Model random_frame(int count) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> plan(0.0, 3000.0);
  std::uniform_real_distribution<double> length(100.0, 400.0);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::uniform_real_distribution<double> miss(-0.3, 0.3);
  std::uniform_int_distribution<int> storey(0, 19);
  talvorn::Model m;
  for (int k = 0; k < count; ++k) {
    const double z = 250.0 * storey(rng);
    const double x = plan(rng), y = plan(rng);
    Vec3 a{x, y, z}, b{};
    switch (k % 4) {
      case 0:
      case 1: {
        const double l = length(rng), t = angle(rng);
        b = {x + l * std::cos(t), y + l * std::sin(t), z + miss(rng)};
        break;
      }
      case 2:  // a post from just above one storey to just below the next
        a[2] += 0.2;
        b = {x + miss(rng), y + miss(rng), z + 249.8};
        break;
      default: {  // a member starting next to the previous member's end
        const Vec3 prev = m.nodes.rbegin()->second.pos;
        a = {prev[0] + miss(rng), prev[1] + miss(rng), prev[2] + miss(rng)};
        const double l = length(rng), t = angle(rng);
        b = {a[0] + l * std::cos(t), a[1] + l * std::sin(t), a[2]};
        break;
      }
    }
    const talvorn::Id na = talvorn::add_node(m, a);
    const talvorn::Id nb = talvorn::add_node(m, b);
    talvorn::add_segment(m, na, nb);
  }
  return m;
}

void BM_LinkNearbySegments(benchmark::State& state) {
  const talvorn::Model frame = random_frame(static_cast<int>(state.range(0)));
  talvorn::LinkReport last;
  for (auto _ : state) {
    state.PauseTiming();
    talvorn::Model m = frame;
    state.ResumeTiming();
    last = talvorn::link_nearby_segments(m);
    benchmark::DoNotOptimize(last);
  }
  state.counters["links"] = static_cast<double>(last.links);
  state.counters["splits"] = static_cast<double>(last.splits);
  state.counters["end_merges"] = static_cast<double>(last.end_merges);
}
BENCHMARK(BM_LinkNearbySegments)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_FindOverlappingSegments(benchmark::State& state) {
  const talvorn::Model frame = random_frame(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(talvorn::find_overlapping_segments(frame));
}
BENCHMARK(BM_FindOverlappingSegments)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
