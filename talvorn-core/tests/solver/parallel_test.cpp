#include "talvorn/core/solver/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "talvorn/core/solver/linsys.hpp"
#include "solve_chain.hpp"

namespace talvorn {
namespace {

TEST(WorkerCount, ReadsThePositiveDecimalOrFallsBack) {
  const std::size_t cpus = worker_count_from(std::nullopt);
  ASSERT_GE(cpus, 1u);
  struct Case {
    const char* text;
    std::size_t want;  // 0 stands for the processor count
  };
  const Case cases[] = {
      {"", 0},         {"   ", 0},      {"0", 0},          {"abc", 0},
      {"-3", 0},       {"+", 0},        {"-", 0},          {"4.0", 0},
      {"1 2", 0},      {"1_000", 0},    {"++8", 0},        {"123456789012345678901", 0},
      {"18446744073709551616", 0},      {"8", 8},          {" 8 ", 8},
      {"\t8\n", 8},    {"+8", 8},       {" +8 ", 8},       {"0008", 8},
      {"1", 1},        {"\xC2\xA0" "3\xE2\x80\x83", 3},    {"\xD9\xA3", 0},  // Arabic-Indic digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(worker_count_from(std::string_view(c.text)), c.want == 0 ? cpus : c.want);
  }
}

// A process confined to one processor of a larger machine (a container's CPU set, taskset) starts
// one worker and one BLAS thread, not one for every processor the machine holds: each BLAS thread
// takes 128 MB of address space, enough to run short under a memory limit.
TEST(WorkerCount, OnlyTheProcessorsTheProcessMayRunOnCount) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::_Exit(2);
        std::fprintf(stderr, "workers %zu, linear algebra threads %d\n",
                     worker_count_from(std::nullopt), linear_algebra_threads());
        std::_Exit(worker_count_from(std::nullopt) == 1 && linear_algebra_threads() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "workers 1, linear algebra threads 1");
}

TEST(WorkerCount, StartUpAppliesTheVariablesItIsGiven) {
  const std::size_t workers_before = worker_count();
  const SparseSolveRoute route_before = sparse_solve_route();
  const std::size_t cpus = worker_count_from(std::nullopt);
  EXPECT_EQ(start_linear_algebra({.solver = " reference", .threads = "3"}).route,
            SparseSolveRoute::Reference);
  EXPECT_EQ(worker_count(), 3u);
  EXPECT_EQ(sparse_solve_route(), SparseSolveRoute::Reference);
  start_linear_algebra({.solver = "fast", .threads = "abc"});
  EXPECT_EQ(worker_count(), cpus);
  EXPECT_EQ(sparse_solve_route(), SparseSolveRoute::Fast);
  set_worker_count(5);
  EXPECT_EQ(worker_count(), 5u);
  start_linear_algebra({});
  EXPECT_EQ(worker_count(), cpus) << "no variable: every processor";
  set_worker_count(0);
  EXPECT_EQ(worker_count(), cpus);
  set_worker_count(workers_before);
  set_sparse_solve_route(route_before);
}

TEST(ParallelMap, DealsRoundRobinAndReturnsInItemOrder) {
  std::mutex m;
  std::map<std::thread::id, std::vector<std::size_t>> seen;
  const auto out = parallel_map(5, 2, [&](std::size_t i) {
    std::lock_guard lock(m);
    seen[std::this_thread::get_id()].push_back(i);
    return i * 10;
  });
  EXPECT_EQ(out, (std::vector<std::size_t>{0, 10, 20, 30, 40}));
  ASSERT_EQ(seen.size(), 2u);
  std::set<std::vector<std::size_t>> lists;
  for (const auto& [id, items] : seen) {
    EXPECT_NE(id, std::this_thread::get_id());
    lists.insert(items);
  }
  EXPECT_EQ(lists, (std::set<std::vector<std::size_t>>{{0, 2, 4}, {1, 3}}));
}

TEST(ParallelMap, MoreWorkersThanItemsAndTheSequentialPath) {
  std::atomic<int> calls{0};
  const auto out = parallel_map(3, 16, [&](std::size_t i) {
    ++calls;
    return static_cast<int>(i);
  });
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(calls, 3);
  // One worker, or one item: everything on the calling thread.
  const auto caller = std::this_thread::get_id();
  const auto same = parallel_map(4, 1, [&](std::size_t) { return std::this_thread::get_id() == caller; });
  EXPECT_EQ(same, (std::vector<bool>{true, true, true, true}));
  EXPECT_TRUE(parallel_map(0, 4, [](std::size_t) { return 1; }).empty());
}

TEST(ParallelMap, AWorkerFailureIsRaisedAfterTheOthersFinish) {
  std::atomic<int> done{0};
  EXPECT_THROW(parallel_map(6, 3,
                            [&](std::size_t i) {
                              if (i == 1) throw std::runtime_error("boom");
                              ++done;
                              return 0;
                            }),
               std::runtime_error);
  // Workers 0 and 2 ran all their items (0, 3 and 2, 5); worker 1 stopped at item 1.
  EXPECT_EQ(done, 4);
}

TEST(ParallelMap, LinearAlgebraIsSequentialWhileAnyPoolRunsAndRestoredAfter) {
  const int before = linear_algebra_threads();
  set_linear_algebra_threads(3);
  std::atomic<bool> release{false};
  std::atomic<int> inside{0};
  // Two overlapping pools, as a static solve and a study running at once.
  std::thread outer([&] {
    parallel_map(2, 2, [&](std::size_t) {
      ++inside;
      while (!release) std::this_thread::yield();
      return linear_algebra_threads();
    });
  });
  while (inside < 2) std::this_thread::yield();
  const auto inner = parallel_map(2, 2, [](std::size_t) { return linear_algebra_threads(); });
  EXPECT_EQ(inner, (std::vector<int>{1, 1}));
  EXPECT_EQ(linear_algebra_threads(), 1);  // the outer pool still runs
  release = true;
  outer.join();
  EXPECT_EQ(linear_algebra_threads(), 3);
  set_linear_algebra_threads(before);
}


// Threads of the process now, from the kernel's own count.
int process_threads() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int n = 0;
      status >> n;
      return n;
    }
  }
  return -1;
}

// A system whose factorisation has dense blocks big enough for the sparse library's own parallel
// loops (a 3D grid), joined to a long chain of repeated entries, so that building its matrix
// crosses the size where the columns are sorted on several threads.
std::vector<Triplet> grid_and_chain(std::size_t m, std::size_t chain, std::size_t& n) {
  std::vector<Triplet> t = testing::grid_laplacian(m);
  const std::size_t first = m * m * m;
  for (std::size_t i = first; i < first + chain; ++i) {
    for (int r = 0; r < 3; ++r) t.push_back({i, i, 4.0 / 3.0});
    if (i + 1 < first + chain)
      for (int r = 0; r < 3; ++r) t.push_back({i, i + 1, -1.0 / 3.0});
  }
  n = first + chain;
  return t;
}

// Inside the workers of a pool (the study's, a static run's) and on a job thread with the library
// set sequential, a factorisation and its solves start no thread at all: neither a team of the
// sparse library's parallel loops (which would stay alive beside the worker), nor sorting
// threads, nor BLAS threads. The count is read from inside the worker, while a watcher samples
// it during the calls.
TEST(ParallelMap, NoThreadStartsInsideAWorkerOrASequentialJob) {
  std::size_t n = 0;
  const std::vector<Triplet> triplets = grid_and_chain(12, 70'000, n);
  const int before = linear_algebra_threads();
  set_linear_algebra_threads(2);
  // The pool's workers each count from the moment both exist, so that the second one starting
  // is not taken for a thread the first one's solve started.
  std::atomic<int> started{0};
  auto solve_and_count = [&](int wait_for) {
    ++started;
    while (started.load() < wait_for) std::this_thread::yield();
    const int at_start = process_threads();
    auto f = factor_sparse_spd(n, triplets);
    if (!f) return -1000;
    const std::vector<std::vector<double>> rhs(8, std::vector<double>(n, 1.0));
    if (!solve_block_with_factor(*f, rhs)) return -1000;
    return process_threads() - at_start;
  };
  std::atomic<bool> done{false};
  std::atomic<int> peak{0};
  std::thread watcher([&] {
    while (!done) {
      peak = std::max(peak.load(), process_threads());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int baseline = process_threads();  // this thread and the watcher
  const std::vector<int> grown = parallel_map(2, 2, [&](std::size_t) { return solve_and_count(2); });
  // A worker that ends first lowers the count the other one sees; nothing may raise it.
  for (const int g : grown) EXPECT_LE(g, 0);
  EXPECT_LE(peak.load(), baseline + 2);  // the two workers
  // A job thread of its own, with the library made sequential by hand.
  set_linear_algebra_threads(1);
  peak = 0;
  int job_grown = -1;
  std::thread job([&] { job_grown = solve_and_count(0); });
  job.join();
  EXPECT_EQ(job_grown, 0);
  EXPECT_LE(peak.load(), baseline + 1);
  done = true;
  watcher.join();
  set_linear_algebra_threads(before);
}

}  // namespace
}  // namespace talvorn
