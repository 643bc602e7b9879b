#include "talvorn/core/solver/linsys.hpp"

#include <dlfcn.h>
#include <suitesparse/cholmod.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "solver/memory_advice.hpp"

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}

namespace talvorn {
namespace {

// A pivot this small against its own diagonal entry is rounding noise left where the exact pivot
// is zero: a mechanism. The ratio is unchanged by scaling rows and columns, so units (N/mm against
// N·mm/rad) do not bias it. It stays below what stiff rigid substitutes next to very soft members
// legitimately reach (a few 1e-14), so it catches only clear cases; the supports check of the
// assembly catches the free rigid-body motions whose noise is larger.
constexpr double k_min_pivot_ratio = 1e-14;

// Below this many upper-triangle entries, sorting the columns takes less than starting threads.
constexpr std::size_t k_parallel_sort_entries = 400'000;

std::once_flag g_threads_once;
using SetLevels = void (*)(int);
SetLevels g_set_openmp_levels = nullptr;

// The most BLAS threads one factorisation or solve may use (the process-wide setting), and the
// lock that keeps it and the count applied to the library in step.
std::mutex g_blas_mutex;
int g_blas_limit = 1;

// After each call the BLAS threads spin, waiting for the next one, for 2^28 processor cycles (a
// tenth of a second) before they sleep; all of them do so once right after the library loads.
// 2^20 cycles (a fraction of a millisecond) still bridge the gaps between the calls of one
// factorisation or solve, and then idle threads sleep instead of burning processors that other
// work wants. The library reads the wait from its environment and applies it when it starts its
// threads, so the threads started at load are stopped (the library starts them again, with the
// short wait, when it next needs them). A wait chosen by the user is kept.
void quiet_idle_blas_threads() {
  constexpr const char* k_variable = "OPENBLAS_THREAD_TIMEOUT";
  if (std::getenv(k_variable)) return;
  using Fn = void (*)();
  using Shutdown = int (*)();
  const auto read_env = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "openblas_read_env"));
  const auto shutdown = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
  if (!read_env || !shutdown) return;  // another BLAS
  if (setenv(k_variable, "20", 0) != 0) return;
  read_env();
  unsetenv(k_variable);
  shutdown();
}

// Before main, while no thread of the program can be reading the environment.
[[maybe_unused]] const bool g_blas_quiet = (quiet_idle_blas_threads(), true);

void init_process() {
  // The sparse library's own OpenMP loops would start a team of threads of their own beside the
  // BLAS threads and the analysis's worker threads; nothing else in the program uses OpenMP.
  g_set_openmp_levels =
      reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  detail::advise_huge_pages_for_sparse_library();
  const unsigned hw = std::thread::hardware_concurrency();
  std::lock_guard lock(g_blas_mutex);
  g_blas_limit = std::clamp(static_cast<int>(hw / 2), 1, 4);
  openblas_set_num_threads(g_blas_limit);
}

// Called on entry by everything that factorises or solves. The OpenMP setting belongs to each
// thread (a study worker or a job thread starts with the runtime's defaults), so every thread
// that reaches the library turns its parallel loops off for itself, once.
void init_threads() {
  std::call_once(g_threads_once, init_process);
  thread_local bool thread_ready = false;
  if (!thread_ready) {
    if (g_set_openmp_levels) g_set_openmp_levels(0);
    thread_ready = true;
  }
}

#if defined(__linux__)
// Threads of this process that are running or ready to run now.
int own_runnable_threads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    // The state follows the name, which is in parentheses and may hold anything.
    const char* close_paren = std::strrchr(text, ')');
    if (close_paren && close_paren[1] == ' ' && close_paren[2] == 'R') ++count;
  }
  closedir(dir);
  return std::max(count, 1);
}

// Processors that this process may run on and that other processes leave free at this moment.
// BLAS threads that share processors with other work wait for each other at every step of a
// dense kernel and end up several times slower than a single thread.
int free_processors() {
  int allowed = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
  allowed = std::max(allowed, 1);
  // The fourth field of the load line counts the threads of the whole machine that run or are
  // ready to run now.
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return allowed;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return allowed;
  text[got] = '\0';
  double loads[3];
  int runnable = 0, total = 0;
  if (std::sscanf(text, "%lf %lf %lf %d/%d", &loads[0], &loads[1], &loads[2], &runnable, &total) !=
      5)
    return allowed;
  const int others = std::max(runnable - own_runnable_threads(), 0);
  return std::clamp(allowed - others, 1, allowed);
}
#else
int free_processors() { return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u)); }
#endif

// Applies and returns the BLAS threads for a factorisation that starts now: the setting, fewer
// when other processes hold the processors.
// The reading is kept for a few milliseconds: a run that factorises many small systems one after
// the other (a study on one worker) reads it at most a few hundred times a second.
int blas_threads_for_factorisation() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point read_at{};
  static int free_now = 1;
  std::lock_guard lock(g_blas_mutex);
  int threads = g_blas_limit;
  if (threads > 1) {
    const Clock::time_point now = Clock::now();
    if (read_at == Clock::time_point{} || now - read_at > std::chrono::milliseconds(5)) {
      free_now = free_processors();
      read_at = now;
    }
    threads = std::min(threads, free_now);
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

struct Common {
  cholmod_common c{};
  Common() {
    cholmod_l_start(&c);
    c.print = 0;
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_AMD;
    c.postorder = 1;
    // Supernodal (dense blocks through BLAS) wherever the factor has enough fill to pay for it,
    // which is every frame of some size; the library's own rule (flops per factor entry) keeps
    // the simplicial LLᵀ for small, chain-like systems. Those are what the study factorises by
    // the thousand on every processor at once, where supernodal calls contend inside BLAS and
    // run several times slower.
    c.supernodal = CHOLMOD_AUTO;
    c.final_ll = 1;
  }
  ~Common() { cholmod_l_finish(&c); }
  Common(const Common&) = delete;
  Common& operator=(const Common&) = delete;
};

struct SparseDeleter {
  cholmod_common* c;
  void operator()(cholmod_sparse* a) const { cholmod_l_free_sparse(&a, c); }
};

bool all_finite(const double* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// Upper triangle of the summed triplets in compressed-column form, rows sorted in each column,
// written straight into the library's arrays. Nothing when an index is out of range, a value is
// not finite or memory runs out. `diagonal` receives the summed diagonal entries.
cholmod_sparse* upper_matrix(std::size_t n, const std::vector<Triplet>& triplets, cholmod_common* c,
                             std::vector<double>& diagonal) {
  using Int = SuiteSparse_long;
  std::vector<Int> start(n + 1, 0);
  std::size_t upper = 0;
  for (const Triplet& t : triplets) {
    if (t.row >= n || t.col >= n || !std::isfinite(t.value)) return nullptr;
    if (t.row <= t.col) {
      ++start[t.col + 1];
      ++upper;
    }
  }
  for (std::size_t j = 0; j < n; ++j) start[j + 1] += start[j];

  cholmod_sparse* a =
      cholmod_l_allocate_sparse(n, n, std::max<std::size_t>(upper, 1), 1, 1, 1, CHOLMOD_REAL, c);
  if (!a) return nullptr;
  Int* colp = static_cast<Int*>(a->p);
  Int* rows = static_cast<Int*>(a->i);
  double* vals = static_cast<double*>(a->x);
  {
    std::vector<Int> next(start.begin(), start.end() - 1);
    for (const Triplet& t : triplets) {
      if (t.row > t.col) continue;
      const Int k = next[t.col]++;
      rows[k] = static_cast<Int>(t.row);
      vals[k] = t.value;
    }
  }

  // Sort each column by row (columns are short: the degrees of freedom of a few nodes) and sum
  // the repeats within the column's own range, then pack the columns to the front. Columns are
  // independent, so large matrices share the first step among a few threads; each column is
  // summed in the same order whichever thread takes it.
  diagonal.assign(n, 0.0);
  std::vector<Int> count(n, 0);
  auto sort_columns = [&](std::size_t first, std::size_t last) {
    std::vector<std::pair<Int, double>> column;
    for (std::size_t j = first; j < last; ++j) {
      column.clear();
      for (Int k = start[j]; k < start[j + 1]; ++k) column.emplace_back(rows[k], vals[k]);
      std::sort(column.begin(), column.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
      const Int begin = start[j];
      Int out = begin;
      for (const auto& [r, v] : column) {
        if (out > begin && rows[out - 1] == r) {
          vals[out - 1] += v;
        } else {
          rows[out] = r;
          vals[out] = v;
          ++out;
        }
      }
      if (out > begin && rows[out - 1] == static_cast<Int>(j)) diagonal[j] = vals[out - 1];
      count[j] = out - begin;
    }
  };
  // As many sorting threads as the linear-algebra library may use: none inside the workers of
  // `parallel_map`, which keep the library sequential.
  const std::size_t parts =
      upper < k_parallel_sort_entries
          ? 1
          : static_cast<std::size_t>(std::clamp(openblas_get_num_threads(), 1, 4));
  if (parts == 1) {
    sort_columns(0, n);
  } else {
    std::vector<std::thread> workers;
    std::size_t first = 0;
    try {
      for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t last = n * p / parts;
        workers.emplace_back(sort_columns, first, last);
        first = last;
      }
    } catch (const std::system_error&) {  // fewer threads: the caller takes the rest
    }
    sort_columns(first, n);
    for (std::thread& w : workers) w.join();
  }
  std::size_t out = 0;
  for (std::size_t j = 0; j < n; ++j) {
    colp[j] = static_cast<Int>(out);
    const auto begin = static_cast<std::size_t>(start[j]);
    const auto len = static_cast<std::size_t>(count[j]);
    if (out != begin) {
      std::memmove(rows + out, rows + begin, len * sizeof(Int));
      std::memmove(vals + out, vals + begin, len * sizeof(double));
    }
    out += len;
  }
  colp[n] = static_cast<Int>(out);
  if (!all_finite(vals, out)) {  // sums can overflow
    cholmod_l_free_sparse(&a, c);
    return nullptr;
  }
  // Repeated entries were room that the summed matrix no longer needs (a third of it for a frame,
  // whose nodes each gather several elements): give it back before the factor is allocated.
  if (out < a->nzmax) cholmod_l_reallocate_sparse(std::max<std::size_t>(out, 1), a, c);
  return a;
}

// Every pivot L(j,j)² must stand clear of the diagonal entry it came from.
bool pivots_sound(const cholmod_factor* L, const std::vector<double>& diagonal) {
  using Int = SuiteSparse_long;
  const Int* perm = static_cast<const Int*>(L->Perm);
  const double* x = static_cast<const double*>(L->x);
  auto check = [&](std::size_t j, double ljj) {
    const double a = diagonal[static_cast<std::size_t>(perm[j])];
    const double pivot = ljj * ljj;
    return std::isfinite(ljj) && ljj > 0.0 && a > 0.0 && pivot > k_min_pivot_ratio * a;
  };
  if (L->is_super) {
    const Int* super = static_cast<const Int*>(L->super);
    const Int* pi = static_cast<const Int*>(L->pi);
    const Int* px = static_cast<const Int*>(L->px);
    for (std::size_t s = 0; s < L->nsuper; ++s) {
      const Int k1 = super[s], k2 = super[s + 1];
      const Int nsrow = pi[s + 1] - pi[s];
      for (Int jj = 0; jj < k2 - k1; ++jj)
        if (!check(static_cast<std::size_t>(k1 + jj), x[px[s] + jj + jj * nsrow])) return false;
    }
    return true;
  }
  // Simplicial LL': the diagonal is the first entry of each column.
  const Int* p = static_cast<const Int*>(L->p);
  for (std::size_t j = 0; j < L->n; ++j)
    if (!check(j, x[p[j]])) return false;
  return true;
}

}  // namespace

struct SparseFactor::Impl {
  Common common;
  cholmod_factor* factor = nullptr;
  std::size_t n = 0;
  double flops = 0.0;
  double entries = 0.0;
  int threads = 1;
  // The solution and the library's workspaces, kept from one solve to the next: the iterations
  // solve the same block size over and over, and fresh megabytes cost a page fault per page.
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
  std::vector<double> rhs;
  ~Impl() {
    if (x) cholmod_l_free_dense(&x, &common.c);
    if (y) cholmod_l_free_dense(&y, &common.c);
    if (e) cholmod_l_free_dense(&e, &common.c);
    if (factor) cholmod_l_free_factor(&factor, &common.c);
  }
};

namespace {

// Solves for the k columns of `block` (column j at j·n), overwriting them with the solutions.
// False when the library fails or a solution is not finite (the block is then unspecified).
bool solve_in_place(SparseFactor::Impl& impl, double* block, std::size_t k) {
  const std::size_t n = impl.n;
  cholmod_dense b{};
  b.nrow = n;
  b.ncol = k;
  b.nzmax = n * k;
  b.d = n;
  b.x = block;
  b.xtype = CHOLMOD_REAL;
  b.dtype = CHOLMOD_DOUBLE;
  cholmod_common* c = &impl.common.c;
  if (!cholmod_l_solve2(CHOLMOD_A, impl.factor, &b, nullptr, &impl.x, nullptr, &impl.y, &impl.e,
                        c) ||
      !impl.x)
    return false;
  const double* xv = static_cast<const double*>(impl.x->x);
  const std::size_t d = impl.x->d;
  for (std::size_t j = 0; j < k; ++j) {
    if (!all_finite(xv + j * d, n)) return false;
    std::copy(xv + j * d, xv + j * d + n, block + j * n);
  }
  return true;
}

}  // namespace

SparseFactor::SparseFactor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SparseFactor::SparseFactor(SparseFactor&&) noexcept = default;
SparseFactor& SparseFactor::operator=(SparseFactor&&) noexcept = default;
SparseFactor::~SparseFactor() = default;
std::size_t SparseFactor::dimension() const { return impl_->n; }
double SparseFactor::flop_count() const { return impl_->flops; }
double SparseFactor::factor_entries() const { return impl_->entries; }
int SparseFactor::threads() const { return impl_->threads; }

namespace {

// `release`, when given, is the caller's list itself, emptied and freed once the matrix is built.
std::optional<SparseFactor> factor(std::size_t n, const std::vector<Triplet>& triplets,
                                   std::vector<Triplet>* release) {
  init_threads();
  if (n == 0) return std::nullopt;
  try {
    auto impl = std::make_unique<SparseFactor::Impl>();
    impl->threads = blas_threads_for_factorisation();
    cholmod_common* c = &impl->common.c;
    std::vector<double> diagonal;
    std::unique_ptr<cholmod_sparse, SparseDeleter> a(upper_matrix(n, triplets, c, diagonal),
                                                     SparseDeleter{c});
    if (release) std::vector<Triplet>().swap(*release);
    if (!a) return std::nullopt;
    for (double d : diagonal)
      if (!(d > 0.0)) return std::nullopt;  // a degree of freedom without stiffness

    impl->factor = cholmod_l_analyze(a.get(), c);
    if (!impl->factor || c->status != CHOLMOD_OK) return std::nullopt;
    impl->flops = c->fl;
    impl->entries = c->lnz;
    const int ok = cholmod_l_factorize(a.get(), impl->factor, c);
    if (!ok || c->status != CHOLMOD_OK || impl->factor->minor < n) return std::nullopt;
    if (!pivots_sound(impl->factor, diagonal)) return std::nullopt;
    impl->n = n;
    return SparseFactor(std::move(impl));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, const std::vector<Triplet>& triplets) {
  return factor(n, triplets, nullptr);
}

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets) {
  return factor(n, triplets, &triplets);
}

std::optional<std::vector<std::vector<double>>> solve_block_with_factor(
    const SparseFactor& factor, const std::vector<std::vector<double>>& rhs) {
  // The library's solve writes statistics into its common block and the kept workspaces live in
  // the factor; a factor is used by one thread at a time, so this is no data race.
  init_threads();
  SparseFactor::Impl& impl = const_cast<SparseFactor::Impl&>(factor.impl());
  blas_threads_for_solve(impl.threads);
  const std::size_t n = impl.n;
  for (const auto& b : rhs)
    if (b.size() != n) throw std::logic_error("right-hand side of the wrong length");
  if (rhs.empty()) return std::vector<std::vector<double>>{};
  const std::size_t k = rhs.size();
  std::vector<double>& work = impl.rhs;
  if (work.capacity() < n * k) {
    work = {};
    detail::reserve_large(work, n * k);
  }
  work.resize(n * k);
  for (std::size_t j = 0; j < k; ++j) {
    if (!all_finite(rhs[j].data(), n)) return std::nullopt;
    std::copy(rhs[j].begin(), rhs[j].end(), work.begin() + static_cast<std::ptrdiff_t>(j * n));
  }
  if (!solve_in_place(impl, work.data(), k)) return std::nullopt;
  std::vector<std::vector<double>> out(k);
  for (std::size_t j = 0; j < k; ++j)
    out[j].assign(work.begin() + static_cast<std::ptrdiff_t>(j * n),
                  work.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
  return out;
}

bool solve_columns_in_place(const SparseFactor& factor, double* block, std::size_t count) {
  init_threads();
  SparseFactor::Impl& impl = const_cast<SparseFactor::Impl&>(factor.impl());
  if (count == 0) return true;
  blas_threads_for_solve(impl.threads);
  if (!all_finite(block, impl.n * count)) return false;
  return solve_in_place(impl, block, count);
}

std::optional<std::vector<double>> solve_with_factor(const SparseFactor& factor,
                                                     const std::vector<double>& b) {
  if (b.size() != factor.dimension()) throw std::logic_error("right-hand side of the wrong length");
  auto x = solve_block_with_factor(factor, {b});
  if (!x) return std::nullopt;
  return std::move(x->front());
}

int linear_algebra_threads() {
  init_threads();
  std::lock_guard lock(g_blas_mutex);
  return g_blas_limit;
}

void set_linear_algebra_threads(int threads) {
  init_threads();
  std::lock_guard lock(g_blas_mutex);
  g_blas_limit = std::max(threads, 1);
  openblas_set_num_threads(g_blas_limit);
}

}  // namespace talvorn
