// Opening the project of the 40 × 40 × 12 grid frame (55,040 segments) as File → Open… does,
// and what telling its unsaved work costs: the question asks it once, before closing, a new
// project or an open.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app_state.hpp"
#include "commands/file_commands.hpp"
#include "commands/project_fingerprint.hpp"
#include "grid_frame.hpp"
#include "talvorn/core/project.hpp"

namespace {

using talvorn::app::AppState;

const std::string& grid_document() {
  static const std::string text =
      talvorn::save_project(talvorn::bench::make_grid_frame(40, 40, 12).model).value();
  return text;
}

talvorn::app::Bytes grid_bytes() {
  const std::string& text = grid_document();
  return talvorn::app::Bytes(text.begin(), text.end());
}

/// From the file's bytes to the model in the state: reading, the previous model forgotten, the
/// view fitted and the document taken as saved.
void BM_OpenProjectGrid40x40x12(benchmark::State& state) {
  const talvorn::app::Bytes bytes = grid_bytes();
  const bool eager = state.range(0) != 0;
  AppState app;
  for (auto _ : state) {
    // The dialog's bytes come moved into the state, as the frame loop hands them over.
    state.PauseTiming();
    talvorn::app::Bytes read = bytes;
    state.ResumeTiming();
    auto model = talvorn::app::project_from_bytes(read);
    talvorn::app::adopt_opened_project(app, std::move(*model), "grille.talvorn", std::move(read));
    // What taking the saved document at once, rather than when a question needs it, would add.
    if (eager) talvorn::app::mark_saved(app.doc);
    benchmark::DoNotOptimize(app.doc.model);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_OpenProjectGrid40x40x12)
    ->ArgName("saved_document_at_once")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

/// Once known what the file holds: one save in memory.
void BM_UnsavedChangesGrid40x40x12(benchmark::State& state) {
  AppState app;
  app.doc.model = *talvorn::load_project(grid_document());
  talvorn::app::mark_saved(app.doc);
  app.doc.model.cases.begin()->second.name = "Vent";
  for (auto _ : state) benchmark::DoNotOptimize(talvorn::app::unsaved_changes(app.doc));
}
BENCHMARK(BM_UnsavedChangesGrid40x40x12)->Unit(benchmark::kMillisecond);

/// The first question after an open: a file as a save writes it, unchanged (the model's document
/// and the bytes compared) or edited (the bytes read again, then written in memory).
void BM_FirstUnsavedChangesAfterOpenGrid40x40x12(benchmark::State& state) {
  const bool edited = state.range(0) != 0;
  const talvorn::app::Bytes bytes = grid_bytes();
  AppState app;
  talvorn::app::adopt_opened_project(app, *talvorn::app::project_from_bytes(bytes),
                                     "grille.talvorn", bytes);
  talvorn::Model opened = app.doc.model;
  if (edited) opened.cases.begin()->second.name = "Vent";
  for (auto _ : state) {
    state.PauseTiming();
    app.doc.model = opened;
    talvorn::app::mark_opened(app.doc, bytes);
    state.ResumeTiming();
    benchmark::DoNotOptimize(talvorn::app::unsaved_changes(app.doc));
  }
}
BENCHMARK(BM_FirstUnsavedChangesAfterOpenGrid40x40x12)
    ->ArgName("edited")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_DocumentFingerprintGrid40x40x12(benchmark::State& state) {
  const std::string& text = grid_document();
  for (auto _ : state) benchmark::DoNotOptimize(talvorn::app::document_fingerprint(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DocumentFingerprintGrid40x40x12)->Unit(benchmark::kMillisecond);

}  // namespace
