#include "talvorn/core/solver/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "talvorn/core/solver/linsys.hpp"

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

}  // namespace
}  // namespace talvorn
