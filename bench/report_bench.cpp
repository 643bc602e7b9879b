// Benchmarks of the two documents on a solved ladder frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <sys/resource.h>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "talvorn/core/solver/study.hpp"
#include "talvorn/report/calc_report.hpp"
#include "talvorn/report/study_report.hpp"

namespace {

using namespace talvorn;

// A cantilevered ladder of `bays` bays: two rails, rungs and one diagonal per bay.
struct Ladder {
  Model model;
  StaticResults results;
  StudyResults study;
  // Builds, loads and solves the frame, which keeps all of that out of the timed loops. Needs at
  // least two bays, as the configurations take the first two diagonals. With 40 bays there are 82
  // nodes and 161 segments: 41 rungs, 80 rail pieces and 40 diagonals.
  explicit Ladder(int bays) {
    const Id sec = add_section(model, default_sections()[8]);
    const Id mat = add_material(model, default_materials()[1]);
    const auto beam = [&](Id a, Id b) {
      const Id s = add_segment(model, a, b);
      model.segments.at(s).section = sec;
      model.segments.at(s).material = mat;
      model.segments.at(s).subdivisions = 4;
      return s;
    };
    std::vector<Id> low, high, diagonals;
    for (int i = 0; i <= bays; ++i) {
      low.push_back(add_node(model, {300.0 * i, 0, 0}));
      high.push_back(add_node(model, {300.0 * i, 0, 400}));
      beam(low.back(), high.back());
      // The first pass has a rung only; rails and diagonal reach back to node i - 1.
      if (i > 0) {
        beam(low[i - 1], low[i]);
        beam(high[i - 1], high[i]);
        diagonals.push_back(beam(low[i - 1], high[i]));
      }
    }
    LoadCase lc;
    lc.name = "Bout";
    // Both rail ends at x = 0 are held in all six components, which makes the cantilever.
    Support fixed{low[0], {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    Support fixed2{high[0], {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    lc.supports = {fixed, fixed2};
    lc.loads = {NodalForce{high.back(), {0, 0, -500}}};
    const Id c1 = add_load_case(model, lc);
    // The second case reuses lc: it keeps the two supports, and clearing the loads leaves
    // self-weight alone.
    lc.name = "Poids";
    lc.loads.clear();
    lc.self_weight = true;
    const Id c2 = add_load_case(model, lc);
    model.sensors = {{"bout", high.back()}, {"milieu", high[bays / 2]}};
    model.configurations = {{"sans diagonale 1", {diagonals[0]}},
                            {"sans diagonale 2", {diagonals[1]}}};
    // Meshed after the last change to the model, because both solves take the two together.
    const FeMesh mesh = build_fe_mesh(model);
    results = run_static_analysis(model, mesh, {c1, c2}, no_progress());
    study = study_solve(model, mesh, {c1, c2}, no_progress());
  }
};

const Ladder& ladder() {
  // Solved once, on first use, then shared by the benchmarks that call this.
  static const Ladder l(40);
  return l;
}

void BM_CalcReport(benchmark::State& state) {
  const Ladder& l = ladder();
  for (auto _ : state) {
    auto doc = report::write_calc_report(l.model, l.results, "echelle", false, {});
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_CalcReport)->Unit(benchmark::kMillisecond);

void BM_StudyPage(benchmark::State& state) {
  const Ladder& l = ladder();
  for (auto _ : state) {
    auto doc = report::write_study_report(l.study, "echelle", "2026-08-10T00:00:00", false);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_StudyPage)->Unit(benchmark::kMicrosecond);

// A model name of `range(0)` bytes, plain (range(1) = 0) or full of characters to escape: the
// report shows its first characters only, so the document stays the size of a short name's.
void BM_CalcReportLongName(benchmark::State& state) {
  const Ladder& l = ladder();
  std::string name;
  name.reserve(static_cast<std::size_t>(state.range(0)));
  // The name grows by whole pieces, of 21 or 15 bytes, so it can pass the size asked for by less
  // than one piece: 1,048,576 bytes become 1,048,590 with the plain one.
  const char* piece = state.range(1) ? "cadre <essai> & \"v2\" " : "cadre essai v2 ";
  while (name.size() < static_cast<std::size_t>(state.range(0))) name += piece;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto doc = report::write_calc_report(l.model, l.results, name, false, {});
    // A failed report counts as 0 bytes and so shows up as an output of 0 MB.
    bytes = doc ? doc->size() : 0;
    benchmark::DoNotOptimize(doc);
  }
  // The rate is that of the document written, not of the name taken in.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
// Six runs: 1, 4 and 40 MiB, each plain and with characters to escape.
BENCHMARK(BM_CalcReportLongName)
    ->ArgsProduct({{1 << 20, 4 << 20, 40 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The report of a model whose section is named with 10 MB (with characters to escape): at most
// 5 s and 500 MB. `peak_RSS_MB` is the process's high-water mark, so run this one alone:
//   talvorn_bench --benchmark_filter=BM_CalcReportHugeSectionName
void BM_CalcReportHugeSectionName(benchmark::State& state) {
  static const Ladder base(40);
  // The renaming below works on a copy, so the solved base serves again when the library calls
  // this function with another iteration count.
  Ladder l = base;
  std::string name;
  name.reserve(10u << 20);
  while (name.size() < (10u << 20)) name += "profil <spécial> & \"v2\" ";
  // Materials and load cases get the long name as well as sections. The results find their case by
  // id, so renaming leaves them matched.
  for (auto& [id, section] : l.model.sections) section.name = name;
  for (auto& [id, material] : l.model.materials) material.name = name;
  for (auto& [id, lc] : l.model.cases) lc.name = name;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto doc = report::write_calc_report(l.model, l.results, name, false, {});
    bytes = doc ? doc->size() : 0;
    benchmark::DoNotOptimize(doc);
  }
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Kilobytes on Linux, hence the division. The peak also takes in the solve of the base and the
  // copies of the long name.
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CalcReportHugeSectionName)->Unit(benchmark::kMillisecond);

}  // namespace
