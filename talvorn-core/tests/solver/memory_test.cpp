// A solve that cannot get memory: the room the system leaves, allocations that fail inside the
// workers and the library's threads, a factor refused under an address-space limit, and a peak
// memory that does not depend on the materials' names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "solve_chain.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/memory_room.hpp"
#include "talvorn/core/solver/parallel.hpp"
#include "talvorn/core/solver/solve_error.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "talvorn/core/solver/study.hpp"

namespace {

// Allocations through operator new that fail on purpose: while armed, from `least` bytes on, on
// any thread but `spared`, after `skip` of them have been let through.
struct FailingAllocations {
  std::atomic<bool> armed{false};
  std::atomic<std::size_t> least{0};
  std::atomic<long> skip{0};
  std::atomic<int> failed{0};
  std::thread::id spared;
};
FailingAllocations g_failing;

void* allocate(std::size_t size) {
  if (g_failing.armed.load(std::memory_order_relaxed) && size >= g_failing.least.load() &&
      std::this_thread::get_id() != g_failing.spared && g_failing.skip.fetch_sub(1) <= 0) {
    g_failing.failed.fetch_add(1);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The program's own operator new and delete, for the failures above (the array and no-throw
// forms reach these through the standard library's defaults).
void* operator new(std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace talvorn {
namespace {

using testing::Frame;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The grid frames of the benchmarks (nx × ny × nz nodes 500 mm apart, tubes along the three
// axes, the bottom layer fixed), with a lateral load on the top layer: case `lateral`; with
// `two_groups`, a second case `reversed` whose supports are listed the other way round, so
// that the two cases form two groups of the same stiffness.
struct Grid {
  Frame frame;
  Id lateral = 0;
  Id reversed = 0;
  FeMesh mesh;
};

Grid grid(int side, int layers, bool two_groups, const std::string& material_name = "Acier") {
  Grid g;
  g.frame.model.materials.at(g.frame.steel).name = material_name;
  LoadCase lc;
  lc.name = "Latéral";
  const testing::GridTower t =
      testing::add_grid_tower(g.frame, side, layers - 1, 500.0, 500.0, 500.0, lc);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      lc.loads.push_back(NodalForce{t.node(x, y, layers - 1), {100.0, 50.0, 0.0}});
  if (two_groups) {
    LoadCase other = lc;
    other.name = "Inversé";
    std::reverse(other.supports.begin(), other.supports.end());
    g.reversed = add_load_case(g.frame.model, other);
  }
  g.lateral = add_load_case(g.frame.model, lc);
  g.mesh = build_fe_mesh(g.frame.model);
  return g;
}

std::vector<Id> case_ids(const Grid& g) {
  std::vector<Id> ids{g.lateral};
  if (g.reversed) ids.push_back(g.reversed);
  return ids;
}

TEST(MemoryRoom, AvailableMemoryAndTheRoomNow) {
  const struct {
    const char* text;
    std::optional<double> bytes;
  } meminfo[] = {
      {"MemTotal:       24000000 kB\nMemFree:         100 kB\nMemAvailable:    2048 kB\n",
       2048.0 * 1024.0},
      {"MemAvailable: 1 kB", 1024.0},
      {"MemTotal: 5 kB\nMemFree: 4 kB\n", std::nullopt},
      {"MemAvailable:   lots kB\n", std::nullopt},
      {"MemAvailable:   12\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : meminfo) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mem_available_from(c.text), c.bytes);
  }
  // This machine says something about its memory, and none of it is negative.
  const MemoryRoom now = memory_room_now();
  ASSERT_TRUE(now.available);
  EXPECT_GT(*now.available, 0.0);
  if (now.address_space) {
    EXPECT_GE(*now.address_space, 0.0);
  }
}

TEST(MemoryRoom, MessageGivesTheStepAndTheMegabytesAsked) {
  EXPECT_EQ(megabytes_asked(0.0), 1u);
  EXPECT_EQ(megabytes_asked(1.0), 1u);
  EXPECT_EQ(megabytes_asked(1024.0 * 1024.0), 1u);
  EXPECT_EQ(megabytes_asked(1024.0 * 1024.0 + 1.0), 2u);
  EXPECT_EQ(solve_error_text(OutOfMemory{"la factorisation du cas « A »", 812.5 * 1048576.0}),
            "mémoire insuffisante pour la factorisation du cas « A » : 813 Mo demandés");
  EXPECT_EQ(solve_error_segment(OutOfMemory{"x", 1.0}), std::nullopt);
}

// Each case of a run under failing allocations either solved or failed for memory, with the
// message saying so; never a mechanism. Returns how many cases failed for memory.
int expect_solved_or_short_of_memory(const StaticResults& run, std::size_t cases) {
  int short_of_memory = 0;
  EXPECT_EQ(run.messages.size(), cases);
  for (const std::string& m : run.messages) {
    SCOPED_TRACE(m);
    EXPECT_THAT(m, Not(HasSubstr("mécanisme")));
    if (m.find("mémoire insuffisante pour ") != std::string::npos) {
      EXPECT_THAT(m, HasSubstr(" Mo demandés"));
      ++short_of_memory;
    } else {
      EXPECT_THAT(m, HasSubstr(": OK ("));
    }
  }
  EXPECT_EQ(run.cases.size() + static_cast<std::size_t>(short_of_memory), cases);
  return short_of_memory;
}

TEST(SolveShortOfMemory, FailedAllocationsOnOtherThreadsFailTheirCases) {
  const struct {
    const char* name;
    int side, layers;
    bool two_groups;
    std::size_t workers;
    // Allocations from this size on fail, on every thread but the caller's.
    std::size_t least_bytes;
  } cases[] = {
      // Each group on a worker of the static analysis: the large lists of the assembly and the
      // factorisation fail there.
      {"two groups on two workers", 12, 4, true, 2, 64 * 1024},
      // One group on the calling thread, whose factorisation shares its supernodes among the
      // library's threads: any allocation there fails.
      {"one group, the factorisation's threads", 20, 8, false, 1, 1},
  };
  const std::size_t workers_before = worker_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On a single processor the factorisation has no thread but the caller's.
    if (c.workers == 1 && linear_algebra_threads() < 2) continue;
    const Grid g = grid(c.side, c.layers, c.two_groups);
    set_worker_count(c.workers);
    const StaticResults sound =
        run_static_analysis(g.frame.model, g.mesh, case_ids(g), no_progress());
    ASSERT_EQ(sound.cases.size(), case_ids(g).size());
    int runs_short = 0;
    // The n-th failing allocation for n = 1, 2, ... until a run that no failure reaches.
    for (long skip = 0; skip < 60; ++skip) {
      SCOPED_TRACE(skip);
      g_failing.spared = std::this_thread::get_id();
      g_failing.least = c.least_bytes;
      g_failing.skip = skip;
      g_failing.failed = 0;
      g_failing.armed = true;
      const StaticResults run =
          run_static_analysis(g.frame.model, g.mesh, case_ids(g), no_progress());
      g_failing.armed = false;
      const int short_cases = expect_solved_or_short_of_memory(run, case_ids(g).size());
      if (g_failing.failed == 0) {
        EXPECT_EQ(short_cases, 0);
        EXPECT_EQ(run.messages, sound.messages);
        break;
      }
      runs_short += short_cases > 0 ? 1 : 0;
    }
    EXPECT_GT(runs_short, 0);
  }
  set_worker_count(workers_before);
}

// A study under failing allocations: every entry either solved or says memory, with the step and
// the megabytes; none reads as a mechanism. The failures come in the combinations' solves on the
// workers (their assembly and factorisation), or in the preparation that every combination
// shares.
TEST(StudyShortOfMemory, EveryUnsolvedEntrySaysMemory) {
  const struct {
    const char* name;
    bool spare_caller;  // the preparation runs on the calling thread
    std::size_t least_bytes;
    const char* step;   // named by some of the entries
  } rows[] = {
      {"the combinations' solves", true, 64 * 1024, "du cas « Latéral »"},
      {"the shared preparation", false, 64 * 1024, "la préparation des éléments"},
  };
  Grid g = grid(12, 4, false);
  // Two configurations that each leave out one column: four combinations, all sound.
  const auto first = g.frame.model.segments.begin();
  g.frame.model.configurations = {{"A", {first->first}}, {"B", {std::next(first)->first}}};
  const std::size_t workers_before = worker_count();
  set_worker_count(2);
  const StudyResults sound = study_solve(g.frame.model, g.mesh, {g.lateral}, no_progress());
  ASSERT_EQ(sound.combinations.size(), 4u);
  for (const CombinationResult& c : sound.combinations) ASSERT_EQ(c.solved_count, 1u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int entries_short = 0;
    int naming_step = 0;
    for (long skip = 0; skip < 40; ++skip) {
      SCOPED_TRACE(skip);
      g_failing.spared = row.spare_caller ? std::this_thread::get_id() : std::thread::id{};
      g_failing.least = row.least_bytes;
      g_failing.skip = skip;
      g_failing.failed = 0;
      g_failing.armed = true;
      const StudyResults study = study_solve(g.frame.model, g.mesh, {g.lateral}, no_progress());
      g_failing.armed = false;
      ASSERT_EQ(study.combinations.size(), 4u);
      for (const CombinationResult& c : study.combinations) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.cases.size(), 1u);
        const StudyCaseResult& entry = c.cases[0];
        if (entry.solved) {
          EXPECT_FALSE(entry.out_of_memory);
          continue;
        }
        ++entries_short;
        EXPECT_TRUE(entry.out_of_memory);
        EXPECT_THAT(entry.failure, AllOf(HasSubstr("mémoire insuffisante pour "),
                                         HasSubstr(" Mo demandés"), Not(HasSubstr("mécanisme"))));
        EXPECT_EQ(c.unsolved, std::vector<std::string>{"Latéral"});
        naming_step += entry.failure.find(row.step) != std::string::npos ? 1 : 0;
      }
      if (g_failing.failed == 0) break;
    }
    EXPECT_GT(entries_short, 0);
    EXPECT_GT(naming_step, 0);
  }
  set_worker_count(workers_before);
}

// Bytes this process has mapped now.
double mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0.0;
  statm >> pages;
  return pages * 4096.0;
}

TEST(SolveShortOfMemory, FactorBeyondTheAddressSpaceLimitIsRefusedAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = std::chrono::steady_clock::now();
  // In a child process: the grid of 40 × 40 × 12 nodes, and an address-space limit that leaves
  // room for its elements and stiffness (some 300 MB), not for its factor (some 700 MB, and the
  // buffers of the threads that would compute it).
  EXPECT_EXIT(
      {
        const Grid g = grid(40, 12, false);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped_bytes() + 0.8e9);
        setrlimit(RLIMIT_AS, &limit);
        const StaticResults run =
            run_static_analysis(g.frame.model, g.mesh, {g.lateral}, no_progress());
        for (const std::string& m : run.messages) std::fprintf(stderr, "%s\n", m.c_str());
        std::fflush(stderr);
        std::_Exit(run.cases.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      AllOf(HasSubstr("mémoire insuffisante pour la factorisation du cas « Latéral » : "),
            HasSubstr(" Mo demandés"), Not(HasSubstr("mécanisme"))));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Peak resident memory of a child process that solves the 30 × 30 × 10 grid whose material is
// named `name`, MiB.
double solve_peak_mib(const std::string& name) {
  double peak = 0.0;
  EXPECT_EXIT(
      {
        const Grid g = grid(30, 10, false, name);
        const StaticResults run =
            run_static_analysis(g.frame.model, g.mesh, {g.lateral}, no_progress());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "solved %zu peak %ld kB\n", run.cases.size(), usage.ru_maxrss);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Truly([&peak](const std::string& err) {
        std::size_t solved = 0;
        long kib = 0;
        const std::size_t at = err.find("solved ");
        if (at == std::string::npos ||
            std::sscanf(err.c_str() + at, "solved %zu peak %ld kB", &solved, &kib) != 2 ||
            solved != 1)
          return false;
        peak = static_cast<double>(kib) / 1024.0;
        return true;
      }));
  return peak;
}

TEST(SolveMemory, PeakDoesNotDependOnTheMaterialsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const double short_name = solve_peak_mib("Acier S355");
  const double long_name = solve_peak_mib(std::string(100 * 1024, 'n'));
  ASSERT_GT(short_name, 0.0);
  EXPECT_LT(long_name, 1.1 * short_name) << short_name << " MiB against " << long_name;
}

}  // namespace
}  // namespace talvorn
