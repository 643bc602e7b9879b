// The thread settings of the linear algebra: the process-wide limit, the count each factorisation
// takes, and what is applied to the BLAS and to the sparse library's OpenMP loops.
#include "solver/linear_algebra_threads.hpp"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "solver/blas.hpp"
#include "solver/machine_load.hpp"
#include "solver/sparse_factor_impl.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {
namespace {

// Threads of a factorisation and its solves: at most this many.
constexpr int k_most_threads = 8;

std::once_flag g_threads_once;

// The most BLAS threads one factorisation or solve may use (the process-wide setting), and the
// lock that keeps it and the count applied to the library in step.
std::mutex g_blas_mutex;
int g_blas_limit = 1;
// Processors this process may run on, read once.
int g_allowed = 1;

// The limit is taken from the processors this process may run on, not from those of the machine:
// each BLAS thread the setting adds keeps a buffer of its own (128 MB of address space), so a
// process confined to two of sixteen processors would start six threads that could never run
// beside the others, and under a limit on its address space could run short for them.
void init_process() {
  std::lock_guard lock(g_blas_mutex);
  g_allowed = allowed_processors();
  g_blas_limit = std::clamp(g_allowed, 1, k_most_threads);
  openblas_set_num_threads(g_blas_limit);
}

}  // namespace

// The sparse library's own OpenMP loops would start a team of threads of their own beside the
// BLAS threads and the analysis's worker threads; nothing else in the program uses OpenMP. The
// setting is the whole process's in current runtimes and a thread's own in older ones, so every
// thread that reaches the library turns the loops off once.
void init_threads() {
  std::call_once(g_threads_once, init_process);
  thread_local bool thread_ready = false;
  if (!thread_ready) {
    omp_set_max_active_levels(0);
    thread_ready = true;
  }
}

int blas_thread_limit() {
  std::lock_guard lock(g_blas_mutex);
  return g_blas_limit;
}

bool may_start_threads() { return blas_thread_limit() > 1; }

// Other work on the machine does not lower the count. The threads of a factorisation take its
// supernodes and their items as they come and wait asleep after a short spin (see
// super_factor.cpp), so processors shared with other work cost them their share of the time and
// no more, and each thread more is a share more. The 195,000-unknown grid factorised and solved beside 12 busy processes (and the builds of
// others, a load of 15 to 20 on 8 processors) took 77 s on one thread, 14 s on four and 11 s on
// eight; beside 4, 15 s on four and 17 s on eight; with none, 9.4 s and 8.9 s. When the waits
// spun instead, eight threads beside 12 busy processes took 24 s, and one thread was chosen.
int blas_threads_for_factorisation() {
  std::lock_guard lock(g_blas_mutex);
  const int threads = std::clamp(g_allowed, 1, g_blas_limit);
  if (openblas_get_num_threads() != threads) openblas_set_num_threads(threads);
  return threads;
}

// The solves with a factor run on the threads of its factorisation (fewer if the setting has
// been lowered since, as inside a worker pool): the BLAS splits its work by thread count, so one
// count for the factor and its solves keeps every result of a run a function of that one count.
void blas_threads_for_solve(int factor_threads) {
  std::lock_guard lock(g_blas_mutex);
  const int threads = std::min(factor_threads, g_blas_limit);
  if (openblas_get_num_threads() != threads) openblas_set_num_threads(threads);
}

// Threads that step together wait, at every step, for the slowest of them: one that other work
// keeps off its processor holds the others up for its whole wait. The row-block solves take only
// the processors that other work leaves free (their results do not depend on the count). The
// static road of the 30 × 30 × 10 grid, with the builds of others about, solved in 0.05 to 0.4 s
// on eight threads against 0.01 to 0.04 s on the free processors.
int stepping_threads(int most) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point read_at{};
  static int free_now = 1;
  if (most <= 1) return 1;
  std::lock_guard lock(g_blas_mutex);
  const Clock::time_point now = Clock::now();
  if (read_at == Clock::time_point{} || now - read_at > std::chrono::milliseconds(5)) {
    free_now = std::max(g_allowed - busy_elsewhere(), 1);
    read_at = now;
  }
  return std::clamp(free_now, 1, most);
}

void apply_blas_threads(int threads) {
  std::lock_guard lock(g_blas_mutex);
  openblas_set_num_threads(threads);
}

// None inside the workers of `parallel_map`, which keep the library sequential. Each entry is
// placed alone, and the shares of a list keep its order, so the count changes nothing in the
// factor.
std::size_t parts_for_entries(std::size_t m) {
  if (m < k_parallel_pass_entries) return 1;
  return static_cast<std::size_t>(std::clamp(openblas_get_num_threads(), 1, k_most_threads));
}

void blas_one_thread_until_next_solve() {
  init_threads();
  std::lock_guard lock(g_blas_mutex);
  if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
}

}  // namespace talvorn::detail

namespace talvorn {

int linear_algebra_threads() {
  detail::init_threads();
  return detail::blas_thread_limit();
}

void set_linear_algebra_threads(int threads) {
  detail::init_threads();
  std::lock_guard lock(detail::g_blas_mutex);
  detail::g_blas_limit = std::max(threads, 1);
  openblas_set_num_threads(detail::g_blas_limit);
}

}  // namespace talvorn
