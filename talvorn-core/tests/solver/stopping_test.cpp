// Stopping the analyses before they end: a stop asked at any of their steps gives the stopped
// outcome and nothing of the run, no step after it is reported, and a stop that is never asked
// changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "solve_chain.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/parallel.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn {
namespace {

using testing::fixed;
using testing::Frame;
using testing::pinned;

// The progress reports of one run; the stop is asked at the first report whose text starts with
// `at` (an empty `at`: never).
class StopAt {
 public:
  explicit StopAt(std::string at) : at_(std::move(at)) {}

  ProgressFn progress() {
    return [this](const std::string& text, float) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
      if (!asked_ && !at_.empty() && text.starts_with(at_)) {
        asked_ = texts_.size();
        source_.request_stop();
      }
    };
  }
  std::stop_token token() const { return source_.get_token(); }
  bool asked() const { return asked_.has_value(); }
  /// What was reported after the report that asked for the stop.
  std::vector<std::string> after_stop() const {
    if (!asked_) return {};
    return {texts_.begin() + static_cast<std::ptrdiff_t>(*asked_), texts_.end()};
  }

 private:
  std::string at_;
  std::stop_source source_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::optional<std::size_t> asked_;
};

// Sets the worker count for one scope.
class ScopedWorkers {
 public:
  explicit ScopedWorkers(std::size_t workers) : saved_(worker_count()) {
    set_worker_count(workers);
  }
  ~ScopedWorkers() { set_worker_count(saved_); }
  ScopedWorkers(const ScopedWorkers&) = delete;
  ScopedWorkers& operator=(const ScopedWorkers&) = delete;

 private:
  std::size_t saved_;
};

// A three-storey tower on a 3 × 3 grid of columns with three cases in two groups (two on the
// fixed base, one on the pinned base) and three configurations that each leave out one column.
struct Tower {
  Frame f;
  std::vector<Id> cases;
  Tower() {
    LoadCase a;
    a.name = "A";
    const testing::GridTower t = testing::add_grid_tower(
        f, 3, 3, 1000, 1000, 1000, a, [this](int x, int y, int z, int axis, Id s) {
          if (axis == 2 && z == 0 && y == 1)
            f.model.configurations.push_back({"sans " + std::to_string(x), {s}});
        });
    a.loads.push_back(NodalForce{t.node(2, 2, 3), {500, 0, -1000}});
    LoadCase b = a;
    b.name = "B";
    b.loads = {NodalForce{t.node(0, 2, 3), {0, 300, 0}}};
    LoadCase c = a;
    c.name = "C";
    for (Support& s : c.supports) s = pinned(s.node);
    cases = {add_load_case(f.model, a), add_load_case(f.model, b), add_load_case(f.model, c)};
    f.model.sensors = {{"sommet", t.node(2, 2, 3)}};
  }
};

TEST(Stopping, StaticRunStoppedAtEachStepKeepsNothing) {
  const Tower tower;
  const FeMesh mesh = build_fe_mesh(tower.f.model);
  const StaticResults whole = run_static_analysis(tower.f.model, mesh, tower.cases, no_progress());
  ASSERT_EQ(whole.cases.size(), 3u);
  for (const std::size_t workers : {1u, 2u}) {
    const ScopedWorkers scoped(workers);
    for (const char* at : {"préparation", "assemblage — A", "résolution — A", "résolution — B",
                           "assemblage — C"}) {
      SCOPED_TRACE(std::string(at) + ", workers " + std::to_string(workers));
      StopAt stop(at);
      const StaticResults r =
          run_static_analysis(tower.f.model, mesh, tower.cases, stop.progress(), stop.token());
      ASSERT_TRUE(stop.asked());
      EXPECT_TRUE(r.stopped);
      // Neither the cases solved before the stop nor a mechanism for the group cut short.
      EXPECT_TRUE(r.cases.empty());
      EXPECT_TRUE(r.messages.empty());
      EXPECT_FALSE(r.problem_segment);
      // On one worker nothing starts after the stop; on two, the other group may be under way.
      if (workers == 1) {
        EXPECT_EQ(stop.after_stop(), std::vector<std::string>{});
      }
    }
  }
  // A stop that is never asked changes nothing.
  StopAt never("");
  const StaticResults r =
      run_static_analysis(tower.f.model, mesh, tower.cases, never.progress(), never.token());
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.messages, whole.messages);
  for (const auto& [id, result] : whole.cases)
    EXPECT_EQ(r.cases.at(id).displacements, result.displacements);
}

TEST(Stopping, StaticRunOfALargeFrameStoppedBeforeItFactorises) {
  // Enough unknowns for the order worked out ahead on a thread of its own, which the stopped run
  // leaves behind in good order.
  Frame f;
  LoadCase lc;
  lc.name = "grand";
  const testing::GridTower t = testing::add_grid_tower(f, 16, 10, 500, 500, 500, lc);
  lc.loads.push_back(NodalForce{t.node(15, 15, 10), {100, 50, 0}});
  const Id id = add_load_case(f.model, lc);
  const FeMesh mesh = build_fe_mesh(f.model);
  ASSERT_GE(count_free_dofs(f.model, mesh, &f.model.cases.at(id)), 15'000u);
  StopAt stop("assemblage");
  const StaticResults r = run_static_analysis(f.model, mesh, {id}, stop.progress(), stop.token());
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.cases.empty());
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(stop.after_stop(), std::vector<std::string>{});
}

TEST(Stopping, StudyStoppedBetweenCombinationsKeepsNone) {
  const Tower tower;
  const FeMesh mesh = build_fe_mesh(tower.f.model);
  ASSERT_EQ(tower.f.model.configurations.size(), 3u);
  const StudyResults whole = study_solve(tower.f.model, mesh, tower.cases, no_progress());
  ASSERT_EQ(whole.combinations.size(), 8u);
  for (const std::size_t workers : {1u, 3u}) {
    const ScopedWorkers scoped(workers);
    for (const char* at : {"combinaison 1/8", "combinaison 3/8", "combinaison 8/8"}) {
      SCOPED_TRACE(std::string(at) + ", workers " + std::to_string(workers));
      StopAt stop(at);
      const StudyResults r =
          study_solve(tower.f.model, mesh, tower.cases, stop.progress(), stop.token());
      ASSERT_TRUE(stop.asked());
      StudyResults stopped;
      stopped.stopped = true;
      EXPECT_EQ(r, stopped);
      // No combination starts after the stop on one worker, and the study never says it ended.
      if (workers == 1) {
        EXPECT_EQ(stop.after_stop(), std::vector<std::string>{});
      }
      for (const std::string& text : stop.after_stop()) EXPECT_NE(text, "terminé");
    }
  }
  StopAt never("");
  EXPECT_EQ(study_solve(tower.f.model, mesh, tower.cases, never.progress(), never.token()), whole);
}

TEST(Stopping, ModalAnalysisStoppedBetweenItsStepsAndIterations) {
  const Tower tower;
  const FeMesh mesh = build_fe_mesh(tower.f.model);
  const LoadCase& base = tower.f.model.cases.at(tower.cases.front());
  struct Case {
    bool sparse;
    const char* at;
  };
  for (const Case c : {Case{false, "préparation"}, Case{false, "assemblage"},
                       Case{false, "factorisation de Cholesky"},
                       Case{false, "réduction au problème standard"},
                       Case{false, "valeurs propres"}, Case{true, "assemblage"},
                       Case{true, "factorisation creuse"}, Case{true, "itération de sous-espace 1"},
                       Case{true, "itération de sous-espace 2"}}) {
    SCOPED_TRACE(std::string(c.at) + (c.sparse ? ", sparse" : ", dense"));
    StopAt stop(c.at);
    const auto r =
        modal_solve(tower.f.model, mesh, &base, 6, c.sparse, stop.progress(), stop.token());
    ASSERT_TRUE(stop.asked());
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<AnalysisStopped>(r.error())) << solve_error_text(r.error());
    EXPECT_EQ(stop.after_stop(), std::vector<std::string>{});
  }
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse, never stopped" : "dense, never stopped");
    const auto plain = modal_solve(tower.f.model, mesh, &base, 6, sparse, no_progress());
    StopAt never("");
    const auto r =
        modal_solve(tower.f.model, mesh, &base, 6, sparse, never.progress(), never.token());
    ASSERT_TRUE(plain && r);
    EXPECT_EQ(r->frequencies, plain->frequencies);
    EXPECT_EQ(r->shapes, plain->shapes);
  }
}

TEST(Stopping, FactorisationStoppedGivesNothingAndUnstoppedIsUnchanged) {
  // Small systems take the library's factorisation, large ones the factor's tree shared among
  // threads; a stop asked before either gives nothing.
  for (const std::size_t m : {4u, 30u}) {
    SCOPED_TRACE(m);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(
        factor_sparse_spd(m * m * m, testing::grid_laplacian(m), nullptr, stop.get_token()));
  }
  // Asked while the numeric factorisation of a large system runs: a third of the way through a
  // factorisation of the same system, timed just before (after a first one that starts the
  // threads).
  const std::size_t m = 34, n = m * m * m;
  std::stop_source never;
  std::optional<SparseFactor> whole;
  double seconds = 0.0;
  for (int run = 0; run < 2; ++run) {
    const auto start = std::chrono::steady_clock::now();
    whole = factor_sparse_spd(n, testing::grid_laplacian(m), nullptr, never.get_token());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(whole);
  }
  const auto plain = factor_sparse_spd(n, testing::grid_laplacian(m));
  ASSERT_TRUE(plain);
  std::vector<double> b(n, 1.0);
  EXPECT_EQ(solve_with_factor(*whole, b), solve_with_factor(*plain, b));

  std::stop_source stop;
  std::jthread asker([&stop, seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 3.0));
    stop.request_stop();
  });
  EXPECT_FALSE(factor_sparse_spd(n, testing::grid_laplacian(m), nullptr, stop.get_token()));
}

}  // namespace
}  // namespace talvorn
