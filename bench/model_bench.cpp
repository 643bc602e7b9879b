// Benchmarks of the model's queries on generated frames.
#include <benchmark/benchmark.h>

#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"

namespace {

// Times the total mass of a straight chain of n segments, each 100 mm long and sharing a node with
// the one before. Each segment gets a section and a material. The chain is built before the loop,
// and 20,000 segments need 20,001 nodes.
talvorn::Model grid_model(int n) {
  talvorn::Model m;
  const auto sec = talvorn::add_section(m, talvorn::default_sections()[8]);
  const auto mat = talvorn::add_material(m, talvorn::default_materials()[1]);
  talvorn::Id prev = talvorn::add_node(m, {0, 0, 0});
  for (int i = 1; i <= n; ++i) {
    const talvorn::Id next = talvorn::add_node(m, {100.0 * i, 0, 0});
    const talvorn::Id s = talvorn::add_segment(m, prev, next);
    m.segments.at(s).section = sec;
    m.segments.at(s).material = mat;
    prev = next;
  }
  return m;
}

void BM_TotalMass(benchmark::State& state) {
  const auto m = grid_model(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(talvorn::total_mass(m, {}));
}
BENCHMARK(BM_TotalMass)->Arg(20000);

}  // namespace
