// Benchmarks of the editing operations that work on many segments at once.
#include <benchmark/benchmark.h>

#include <vector>

#include "talvorn/core/mirror.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/straight_chain.hpp"

namespace {

// A lattice of n × n × 4 nodes 100 mm apart on the positive x side, bars along the three axes.
talvorn::Model lattice(int n) {
  talvorn::Model m;
  std::vector<talvorn::Id> ids;
  // Mirrors the order of the loops below, with i slowest and k fastest. For n = 30, at(1, 2, 3) is
  // (30 + 2) * 4 + 3 = 131.
  auto at = [&](int i, int j, int k) { return ids[static_cast<std::size_t>((i * n + j) * 4 + k)]; };
  // The first layer lies at x = 100, so no node sits on the plane x = 0.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 4; ++k)
        ids.push_back(talvorn::add_node(m, {100.0 * (i + 1), 100.0 * j, 100.0 * k}));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 4; ++k) {
        // Each node links only to its next neighbour along each axis, so no bar is added twice.
        // For n = 30 that gives 3480 + 3480 + 2700 = 9660 segments.
        if (i + 1 < n) talvorn::add_segment(m, at(i, j, k), at(i + 1, j, k));
        if (j + 1 < n) talvorn::add_segment(m, at(i, j, k), at(i, j + 1, k));
        if (k + 1 < 4) talvorn::add_segment(m, at(i, j, k), at(i, j, k + 1));
      }
  return m;
}

std::vector<talvorn::Id> all_segments(const talvorn::Model& m) {
  std::vector<talvorn::Id> ids;
  for (const auto& [id, seg] : m.segments) ids.push_back(id);
  return ids;
}

void BM_MirrorLattice(benchmark::State& state) {
  const talvorn::Model base = lattice(static_cast<int>(state.range(0)));
  const auto ids = all_segments(base);
  for (auto _ : state) {
    state.PauseTiming();
    // Mirroring changes the model, so each iteration starts from a new copy, made with the clock
    // stopped. The ids taken from the base also hold in the copy.
    talvorn::Model m = base;
    state.ResumeTiming();
    benchmark::DoNotOptimize(talvorn::mirror_segments(m, ids, talvorn::MirrorPlane::Yz));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_MirrorLattice)->Arg(30)->Unit(benchmark::kMillisecond);

// Mirroring again only updates the images found in the pair index.
void BM_MirrorLatticeAgain(benchmark::State& state) {
  talvorn::Model m = lattice(static_cast<int>(state.range(0)));
  const auto ids = all_segments(m);
  // This untimed first pass creates the images that the timed calls then find, which is why the
  // loop can keep using the same model.
  talvorn::mirror_segments(m, ids, talvorn::MirrorPlane::Yz);
  for (auto _ : state)
    benchmark::DoNotOptimize(talvorn::mirror_segments(m, ids, talvorn::MirrorPlane::Yz));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_MirrorLatticeAgain)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_StraightChain(benchmark::State& state) {
  const talvorn::Model m = lattice(static_cast<int>(state.range(0)));
  // Needs at least one segment. Even n = 1 gives three, along z.
  const talvorn::Id first = m.segments.begin()->first;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        talvorn::select_straight_chain(m, first, talvorn::k_straight_chain_tolerance));
  }
}
BENCHMARK(BM_StraightChain)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
