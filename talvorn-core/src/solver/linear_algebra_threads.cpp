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

void init_process() {
  const unsigned hw = std::thread::hardware_concurrency();
  std::lock_guard lock(g_blas_mutex);
  g_blas_limit = std::clamp(static_cast<int>(hw), 1, k_most_threads);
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

int threads_under_load(int limit, int allowed, int busy) {
  // BLAS threads that share processors with other work wait for each other at every step of a
  // dense kernel and end up several times slower than a single thread.
  return std::clamp(std::min(limit, allowed - busy), 1, std::max(limit, 1));
}

// The reading is kept for a few milliseconds: a run that factorises many small systems one after
// the other (a study on one worker) reads it at most a few hundred times a second.
int blas_threads_for_factorisation() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point read_at{};
  static int allowed = 1, busy = 0;
  std::lock_guard lock(g_blas_mutex);
  int threads = g_blas_limit;
  if (threads > 1) {
    const Clock::time_point now = Clock::now();
    if (read_at == Clock::time_point{} || now - read_at > std::chrono::milliseconds(5)) {
      allowed = allowed_processors();
      busy = busy_elsewhere();
      read_at = now;
    }
    threads = threads_under_load(threads, allowed, busy);
  }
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
