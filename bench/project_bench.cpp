// Opening and saving the project document of a frame of 20,000 segments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "talvorn/core/model.hpp"
#include "talvorn/core/project.hpp"
#include "talvorn/core/section.hpp"

namespace {

// The frame both benchmarks work on: one chain of segments, each starting at the node where the
// last one ended, all with the same section and material. Heights repeat every 40 nodes (i = 41
// gives 17.25 again), while the sine gives y values with long fractions.
talvorn::Model project_model(int segments) {
  talvorn::Model m;
  const auto sec = talvorn::add_section(m, talvorn::default_sections()[8]);
  const auto mat = talvorn::add_material(m, talvorn::default_materials()[1]);
  talvorn::Id prev = talvorn::add_node(m, {0, 0, 0});
  for (int i = 1; i <= segments; ++i) {
    const double t = 0.37 * i;
    const talvorn::Id next =
        talvorn::add_node(m, {123.456 * i, 1000.0 * std::sin(t), 17.25 * (i % 40)});
    const talvorn::Id s = talvorn::add_segment(m, prev, next);
    m.segments.at(s).section = sec;
    m.segments.at(s).material = mat;
    prev = next;
  }
  talvorn::LoadCase c;
  c.name = "Charge";
  c.supports.push_back(talvorn::Support{1, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}});
  // Loads go on nodes 2, 4 and so on up to 1998, 999 in all, and the support on node 1. These are
  // literal ids: they count on add_node numbering from 1 in steps of one, and on at least 1,997
  // segments.
  for (talvorn::Id n = 2; n < 2000; n += 2) {
    c.loads.push_back(talvorn::NodalForce{n, {0.0, 0.0, -150.5}});
  }
  talvorn::add_load_case(m, c);
  return m;
}

const std::string& project_text() {
  // Built on the first call and kept, so repeated runs parse the same text.
  static const std::string text = talvorn::save_project(project_model(20000)).value();
  return text;
}

void BM_ProjectOpen(benchmark::State& state) {
  const std::string& text = project_text();
  for (auto _ : state) {
    auto m = talvorn::load_project(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ProjectOpen)->Unit(benchmark::kMillisecond);

void BM_ProjectSave(benchmark::State& state) {
  // Built ahead of the loop, so that saving alone is timed.
  const talvorn::Model m = project_model(20000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = talvorn::save_project(m);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond);

}  // namespace
