// Undo snapshots of the 30 × 30 × 10 grid frame: the time of one deep copy, the memory it takes,
// and a push onto a full history of 50.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>

#include "app_state.hpp"
#include "grid_frame.hpp"
#include "commands/undo.hpp"

namespace {

using talvorn::Model;
using talvorn::app::AppState;

// Measures what undo costs on a large frame, in time and in heap growth. Both benchmarks take
// their model from one static instance built on the first call: one copies it repeatedly, the
// other assigns it to an AppState and pushes snapshots of that state.
const Model& grid_model() {
  static const Model model = talvorn::bench::make_grid_frame(30, 30, 10).model;
  return model;
}

/// Bytes the allocator hands out at this moment.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_ModelSnapshotGrid30x30x10(benchmark::State& state) {
  const Model& model = grid_model();
  std::size_t bytes = 0;
  {
    // The copy must still be alive at the second reading, so that the difference counts its
    // memory. The inner scope then frees it before the timed loop starts.
    const std::size_t before = heap_in_use();
    const Model copy = talvorn::app::model_snapshot(model);
    bytes = heap_in_use() - before;
  }
  for (auto _ : state) {
    // The copy dies at the end of the loop body, so each timed iteration includes freeing it.
    Model copy = talvorn::app::model_snapshot(model);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["nodes"] = static_cast<double>(model.nodes.size());
  state.counters["segments"] = static_cast<double>(model.segments.size());
  state.counters["snapshot_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ModelSnapshotGrid30x30x10)->Unit(benchmark::kMillisecond);

void BM_PushUndoOnFullHistoryGrid30x30x10(benchmark::State& state) {
  const std::size_t before = heap_in_use();
  AppState app;
  app.doc.model = grid_model();
  // Filled before timing starts, so that the first timed push already meets a history at its
  // limit.
  for (std::size_t i = 0; i < talvorn::app::k_undo_limit; ++i) talvorn::app::push_undo(app.edit());
  const std::size_t full = heap_in_use() - before;
  for (auto _ : state) {
    talvorn::app::push_undo(app.edit());
    benchmark::DoNotOptimize(app.doc.undo_stack.back());
  }
  state.counters["history_MiB"] = static_cast<double>(full) / (1024.0 * 1024.0);
  state.counters["entries"] = static_cast<double>(app.doc.undo_stack.size());
}
BENCHMARK(BM_PushUndoOnFullHistoryGrid30x30x10)->Unit(benchmark::kMillisecond);

}  // namespace
