#include "talvorn/core/solver/linsys.hpp"

#include <dlfcn.h>
#include <suitesparse/cholmod.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <thread>

#include "solver/blas.hpp"
#include "solver/cpu_features.hpp"
#include "solver/memory_advice.hpp"
#include "solver/run_parts.hpp"
#include "solver/super_factor.hpp"

namespace talvorn {
namespace {

// A pivot this small against its own diagonal entry is rounding noise left where the exact pivot
// is zero: a mechanism. The ratio is unchanged by scaling rows and columns, so units (N/mm against
// N·mm/rad) do not bias it. It stays below what stiff rigid substitutes next to very soft members
// legitimately reach (a few 1e-14), so it catches only clear cases; the supports check of the
// assembly catches the free rigid-body motions whose noise is larger.
constexpr double k_min_pivot_ratio = 1e-14;

// Below this many entries (of a list of triplets, or of a block of rows), one pass over them takes
// less than starting threads.
constexpr std::size_t k_parallel_pass_entries = 400'000;

// From this many unknowns on, the factor is ordered by nested dissection (the graph partitioner)
// instead of approximate minimum degree. On frames of that size the dissection needs a fifth to
// two fifths fewer operations and a tenth to a fifth less factor memory, for the same ordering
// time; below it the minimum degree is as good or better and faster to compute, which matters to
// the studies that factorise small systems by the thousand. Both orderings are deterministic.
constexpr std::size_t k_dissection_unknowns = 15'000;

// From this many operations on, a factorisation on several threads shares the tree of the factor
// among them instead of leaving the library to share each dense block.
constexpr double k_shared_factor_flops = 2e8;

// Threads of a factorisation and its solves: at most this many, and at most one for each
// `k_flops_per_thread` operations of the factorisation (at least one). A small factor is done
// before other threads would have started, and they would only spin afterwards.
constexpr int k_most_threads = 8;
constexpr double k_flops_per_thread = 1e8;
// The row-block solves read the whole factor twice for little arithmetic. Where the processors
// are cores of their own, all the factor's threads shorten them; where two processors share a
// core, or the memory gives out first, four already draw what there is and more only wait for
// each other. A factor's first solves try both counts (see `RowSolveThreads`).
constexpr int k_row_solve_fewer_threads = 4;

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
  g_blas_limit = std::clamp(static_cast<int>(hw), 1, k_most_threads);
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

using detail::have_avx;
using detail::have_avx2_fma;
using detail::run_parts;

// Whether work may start threads of its own: not where the library is kept sequential.
bool may_start_threads() {
  std::lock_guard lock(g_blas_mutex);
  return g_blas_limit > 1;
}

// Threads that share a pass over m matrix entries: as many as the linear-algebra library may use
// (none inside the workers of `parallel_map`, which keep the library sequential), and one for
// lists too short to pay for starting them. Each entry is placed alone, and the shares of a list
// keep its order, so the count changes nothing in the factor.
std::size_t parts_for_entries(std::size_t m) {
  if (m < k_parallel_pass_entries) return 1;
  return static_cast<std::size_t>(std::clamp(openblas_get_num_threads(), 1, k_most_threads));
}

// Upper triangle of the summed triplets in compressed-column form, rows sorted in each column,
// written straight into the library's arrays. Nothing when an index is out of range, a value is
// not finite or memory runs out. `diagonal` receives the summed diagonal entries.
cholmod_sparse* upper_matrix(std::size_t n, const std::vector<Triplet>& triplets, cholmod_common* c,
                             std::vector<double>& diagonal) {
  using Int = SuiteSparse_long;
  const std::size_t m = triplets.size();
  const std::size_t parts = parts_for_entries(m);
  const auto part_begin = [&](std::size_t p) { return m * p / parts; };

  // Entries of each column in each consecutive share of the triplets. Each share then writes its
  // entries after those of the shares before it, so every column holds its entries in the order
  // of the triplets, whichever thread wrote them.
  std::vector<std::vector<Int>> counts(parts, std::vector<Int>(n, 0));
  std::vector<char> sound(parts, 1);
  run_parts(parts, [&](std::size_t p) {
    Int* count = counts[p].data();
    for (std::size_t e = part_begin(p), end = part_begin(p + 1); e < end; ++e) {
      const Triplet& t = triplets[e];
      if (t.row >= n || t.col >= n || !std::isfinite(t.value)) {
        sound[p] = 0;
        return;
      }
      if (t.row <= t.col) ++count[t.col];
    }
  });
  for (char ok : sound)
    if (!ok) return nullptr;
  std::vector<Int> start(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    Int at = start[j];
    for (std::size_t p = 0; p < parts; ++p) {
      const Int here = counts[p][j];
      counts[p][j] = at;  // where share p's entries of column j begin
      at += here;
    }
    start[j + 1] = at;
  }
  const auto upper = static_cast<std::size_t>(start[n]);

  cholmod_sparse* a =
      cholmod_l_allocate_sparse(n, n, std::max<std::size_t>(upper, 1), 1, 1, 1, CHOLMOD_REAL, c);
  if (!a) return nullptr;
  Int* colp = static_cast<Int*>(a->p);
  Int* rows = static_cast<Int*>(a->i);
  double* vals = static_cast<double*>(a->x);
  run_parts(parts, [&](std::size_t p) {
    Int* next = counts[p].data();
    for (std::size_t e = part_begin(p), end = part_begin(p + 1); e < end; ++e) {
      const Triplet& t = triplets[e];
      if (t.row > t.col) continue;
      const Int k = next[t.col]++;
      rows[k] = static_cast<Int>(t.row);
      vals[k] = t.value;
    }
  });
  std::vector<std::vector<Int>>().swap(counts);

  // Sort each column by row (columns are short: the degrees of freedom of a few nodes) and sum
  // the repeats within the column's own range, in the order of the triplets, then pack the
  // columns to the front. Columns are independent, so large matrices share the first step among
  // a few threads; each column is summed in the same order whichever thread takes it.
  diagonal.assign(n, 0.0);
  std::vector<Int> count(n, 0);
  auto sort_columns = [&](std::size_t first, std::size_t last) {
    struct Entry {
      Int row, seq;
      double value;
    };
    std::vector<Entry> column;
    for (std::size_t j = first; j < last; ++j) {
      column.clear();
      for (Int k = start[j]; k < start[j + 1]; ++k) column.push_back({rows[k], k, vals[k]});
      std::sort(column.begin(), column.end(), [](const Entry& x, const Entry& y) {
        return x.row < y.row || (x.row == y.row && x.seq < y.seq);
      });
      const Int begin = start[j];
      Int out = begin;
      for (const auto& [r, seq, v] : column) {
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
  if (parts == 1) {
    sort_columns(0, n);
  } else {
    run_parts(parts, [&](std::size_t p) { sort_columns(n * p / parts, n * (p + 1) / parts); });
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

// The upper triangle `pattern` as the library's pattern-only matrix, reading its arrays in place.
cholmod_sparse pattern_matrix(const SparsePattern& pattern) {
  using Int = SuiteSparse_long;
  cholmod_sparse graph{};
  graph.nrow = graph.ncol = pattern.n;
  graph.nzmax = std::max<std::size_t>(pattern.rows.size(), 1);
  graph.p = const_cast<Int*>(pattern.column_starts.data());  // the library reads them only
  graph.i = const_cast<Int*>(pattern.rows.data());
  graph.stype = 1;
  graph.itype = CHOLMOD_LONG;
  graph.xtype = CHOLMOD_PATTERN;
  graph.dtype = CHOLMOD_DOUBLE;
  graph.sorted = 1;
  graph.packed = 1;
  return graph;
}

// Held by every call of the graph partitioner. It draws from one random stream for the whole
// process, seeded afresh by each call: two calls at once (the groups of cases of one analysis, the
// configurations of a study) would draw from each other's stream and order their systems
// differently from one run to the next.
std::mutex g_partitioner_mutex;

// A nested-dissection order of the groups of the upper triangle `groups`. Empty when the
// partitioner cannot run.
std::vector<SuiteSparse_long> group_order(const SparsePattern& groups, cholmod_common* c) {
  cholmod_sparse graph = pattern_matrix(groups);
  std::vector<SuiteSparse_long> order(groups.n);
  // No postorder here: the analysis postorders the factor's own tree.
  std::lock_guard partitioner_lock(g_partitioner_mutex);
  if (!cholmod_l_metis(&graph, nullptr, 0, 0, order.data(), c) || c->status != CHOLMOD_OK)
    return {};
  return order;
}

// The unknowns of the groups in the order `order`: group g holds the unknowns first[g] …
// first[g + 1] − 1, which stay together, in their own order.
std::vector<SuiteSparse_long> unknowns_in_order(std::size_t n, const SuiteSparse_long* first,
                                                const std::vector<SuiteSparse_long>& order) {
  using Int = SuiteSparse_long;
  std::vector<Int> perm;
  perm.reserve(n);
  for (Int g : order)
    for (Int j = first[static_cast<std::size_t>(g)]; j < first[static_cast<std::size_t>(g) + 1];
         ++j)
      perm.push_back(j);
  return perm;
}

// A nested-dissection order of n unknowns from the graph of their groups: group g holds the
// unknowns first[g] … first[g + 1] − 1, and column g of the upper triangle `groups` lists the
// groups coupled to it. Empty when the partitioner cannot run.
std::vector<SuiteSparse_long> order_groups(std::size_t n, const SuiteSparse_long* first,
                                           const SparsePattern& groups, cholmod_common* c) {
  const std::vector<SuiteSparse_long> order = group_order(groups, c);
  if (order.empty()) return {};
  return unknowns_in_order(n, first, order);
}

// The groups of the unknowns of the upper triangle `a` and their graph. The unknowns of one node
// of a frame are numbered together and share every neighbour: ordering and analysing the nodes,
// each node's unknowns kept together in their own order, hands the partitioner and the analysis
// a graph with a sixth of the vertices and a thirty-sixth of the edges. The graph joins two
// groups wherever `a` couples a member of one to a member of the other, so every entry of `a`
// lies within it, whatever the grouping.
GroupedPattern matrix_groups(const cholmod_sparse* a) {
  using Int = SuiteSparse_long;
  const auto n = static_cast<std::size_t>(a->nrow);
  const Int* ap = static_cast<const Int*>(a->p);
  const Int* ai = static_cast<const Int*>(a->i);
  // Each unknown's closed neighbourhood summed up as its size and a sum of a hash of its members.
  // Consecutive unknowns with equal summaries form a group; an accidental match would cost fill,
  // never correctness, since any order of the unknowns factorises the same matrix.
  const auto mix = [](std::uint64_t v) {
    v += 0x9e3779b97f4a7c15ull;
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    return v ^ (v >> 31);
  };
  std::vector<std::uint64_t> summary(n);
  std::vector<Int> degree(n, 1);
  for (std::size_t j = 0; j < n; ++j) summary[j] += mix(j);
  for (std::size_t j = 0; j < n; ++j)
    for (Int e = ap[j]; e < ap[j + 1]; ++e) {
      const auto i = static_cast<std::size_t>(ai[e]);
      if (i >= j) continue;
      summary[j] += mix(i);
      summary[i] += mix(j);
      ++degree[i];
      ++degree[j];
    }
  std::vector<Int> group_of(n);
  std::vector<Int> first{0};  // first unknown of each group, then n
  for (std::size_t j = 1; j < n; ++j) {
    if (summary[j] != summary[j - 1] || degree[j] != degree[j - 1])
      first.push_back(static_cast<Int>(j));
    group_of[j] = static_cast<Int>(first.size() - 1);
  }
  const std::size_t groups = first.size();
  first.push_back(static_cast<Int>(n));
  std::vector<std::uint64_t>().swap(summary);
  std::vector<Int>().swap(degree);

  // The groups' graph, upper triangle, each column's rows sorted.
  SparsePattern graph;
  graph.n = groups;
  std::vector<Int>& gp = graph.column_starts;
  std::vector<Int>& gi = graph.rows;
  gp.assign(groups + 1, 0);
  gi.reserve(static_cast<std::size_t>(ap[n]) / 8 + groups);
  std::vector<Int> seen(groups, -1);
  for (std::size_t g = 0; g < groups; ++g) {
    const auto begin = gi.size();
    for (Int j = first[g]; j < first[g + 1]; ++j)
      for (Int e = ap[j]; e < ap[j + 1]; ++e) {
        const Int h = group_of[static_cast<std::size_t>(ai[e])];
        if (h <= static_cast<Int>(g) && seen[h] != static_cast<Int>(g)) {
          seen[h] = static_cast<Int>(g);
          gi.push_back(h);
        }
      }
    std::sort(gi.begin() + static_cast<std::ptrdiff_t>(begin), gi.end());
    gp[g + 1] = static_cast<Int>(gi.size());
  }
  return GroupedPattern{std::move(first), std::move(graph)};
}

// A nested-dissection order of the unknowns of `a`, worked out on the graph of their groups.
// Empty when the partitioner cannot run.
std::vector<SuiteSparse_long> dissection_order(const cholmod_sparse* a, cholmod_common* c) {
  const GroupedPattern grouped = matrix_groups(a);
  return order_groups(a->nrow, grouped.group_starts.data(), grouped.groups, c);
}

// Every pivot L(j,j)² must stand clear of the diagonal entry it came from.
bool pivots_sound(const cholmod_factor* L, const std::vector<double>& diagonal) {
  using Int = SuiteSparse_long;
  const Int* perm = static_cast<const Int*>(L->Perm);
  const double* x = static_cast<const double*>(L->x);
  auto check = [&](std::size_t j, double ljj) {
    const double a = diagonal[static_cast<std::size_t>(perm[j])];
    return a > 0.0 && detail::pivot_passes(ljj, k_min_pivot_ratio * a);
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

// How the row-block solves of a dense-block factor share their work among threads: independent
// subtrees of the elimination tree, each solved whole by one thread, and the supernodes above
// them. Fixed by the factor's structure alone, so results do not depend on the thread count.
struct TreeSchedule {
  // Half-open ranges of supernodes, each a whole subtree (postorder keeps one contiguous), and
  // the entries of L each holds.
  std::vector<std::pair<std::size_t, std::size_t>> subtrees;
  std::vector<double> work;
  // The supernodes outside every subtree, ascending.
  std::vector<std::size_t> top;
  // The factor's row lists with every row above a subtree, in that subtree's supernodes,
  // replaced by a row of its own past the n rows of the block: there a subtree adds what it
  // takes from the rows above it while the others run, and `merge_into[k]` names the row that
  // the extra row n + k is then added to (extra rows in subtree order).
  std::vector<SuiteSparse_long> rows;
  std::vector<std::size_t> merge_into;
};

// How many threads the row-block solves of one factor take: the first solve runs on all the
// factor's threads, the second on `k_row_solve_fewer_threads`, and the faster of the two (by
// time per lane) is kept for the solves after them. Every count gives the same values, so the
// choice changes how long a solve takes, never what it returns.
class RowSolveThreads {
 public:
  // The count for the next solve, given at most `most` threads; `timed` is set when that solve is
  // one of the two to time, which only a solve with both counts to choose from is.
  int next(int most, bool& timed) const {
    const int fewer = std::min(most, k_row_solve_fewer_threads);
    timed = timed_ < 2 && fewer < most;
    if (fewer == most) return most;
    if (timed_ < 2) return timed_ == 0 ? most : fewer;
    return seconds_[1] < seconds_[0] ? fewer : most;
  }
  // The timed solve that `next` chose took `seconds` for `lanes` lanes.
  void took(double seconds, std::size_t lanes) {
    if (timed_ >= 2) return;
    seconds_[timed_++] = seconds / static_cast<double>(std::max<std::size_t>(lanes, 1));
  }

 private:
  int timed_ = 0;
  double seconds_[2] = {0.0, 0.0};
};

struct SparseFactor::Impl {
  Common common;
  cholmod_factor* factor = nullptr;
  std::size_t n = 0;
  double flops = 0.0;
  double entries = 0.0;
  double numeric_seconds = 0.0;
  int threads = 1;
  // The solution and the library's workspaces, kept from one solve to the next: the iterations
  // solve the same block size over and over, and fresh megabytes cost a page fault per page.
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
  std::vector<double> rhs;
  // The permuted block of `solve_rows`, rows padded to a whole number of vector lanes.
  std::vector<double> rows;
  // Worked out at the first row-block solve; empty when the tree gives no independent work.
  std::optional<TreeSchedule> schedule;
  bool schedule_ready = false;
  RowSolveThreads row_threads;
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

// Solves of a block stored by rows with a supernodal factor. Each supernode holds the columns
// k1…k2−1 of L as one dense nsrow × nscol block (column-major, its rows listed in `s`); its
// first nscol rows are the columns themselves (lower triangle used). The block w holds the permuted
// right-hand sides, `stride` values a row, a multiple of the lane width; rows of one supernode
// are updated through vector registers for four rows (forward) or four columns (backward) at
// once, so each entry of L is read once per solve whatever the block size.
struct SuperView {
  const SuiteSparse_long* super;
  const SuiteSparse_long* pi;
  const SuiteSparse_long* px;
  const SuiteSparse_long* s;
  const double* x;
  std::size_t nsuper;
};

SuperView super_view(const cholmod_factor* L) {
  using Int = SuiteSparse_long;
  return {static_cast<const Int*>(L->super), static_cast<const Int*>(L->pi),
          static_cast<const Int*>(L->px),    static_cast<const Int*>(L->s),
          static_cast<const double*>(L->x),  L->nsuper};
}

constexpr std::size_t k_lanes = 4;

// The lane groups of [qlo, qhi) (qlo a multiple of four, the width even): groups of four, the
// last one two wide when the width calls for it.
std::size_t lane_units(std::size_t qlo, std::size_t qhi) {
  return (qhi - qlo + k_lanes - 1) / k_lanes;
}

// The first lane of the share `part` of `parts` of the lane groups of a block `stride` wide.
std::size_t lane_share(std::size_t stride, std::size_t part, std::size_t parts) {
  return std::min(stride, lane_units(0, stride) * part / parts * k_lanes);
}

#if defined(__x86_64__)
#define TALVORN_VECTOR_TARGET __attribute__((target("avx2,fma")))

// The kernels below hold a block of rows (forward) or columns (backward) across a chunk of lane
// groups in vector registers, so each entry of L is loaded once per chunk and each row of the
// block once per step. Every lane sums its terms in the same order from zero through fused
// multiply-adds, then is subtracted once, whatever the chunk or block it falls in. A block's
// lanes come in groups of four, the last of them possibly two wide (a half group).

// Lane groups a chunk takes at most (a half group counting as one), and the rows or columns a
// block holds for a chunk of `units` groups: R·units accumulators, R broadcasts and one loaded
// vector stay within the 16 registers.
constexpr std::size_t k_most_chunk_groups = 5;
constexpr std::size_t block_lines(std::size_t units) {
  return units == 1 ? 6 : units == 2 ? 4 : units == 3 ? 3 : 2;
}

// N sums of a block's lanes in registers, one for each of its rows (forward) or columns
// (backward): G groups of four lanes, then H (0 or 1) half groups.
template <std::size_t G, std::size_t H, std::size_t N>
struct LaneSums {
  __m256d acc[N][G > 0 ? G : 1];
  __m128d tail[N];

  TALVORN_VECTOR_TARGET LaneSums() {
    _Pragma("GCC unroll 8")
    for (std::size_t i = 0; i < N; ++i) {
      _Pragma("GCC unroll 8")
      for (std::size_t g = 0; g < G; ++g) acc[i][g] = _mm256_setzero_pd();
      tail[i] = _mm_setzero_pd();
    }
  }
  // Sum i += v[i]·x for the lanes of x.
  TALVORN_VECTOR_TARGET void add(const __m256d (&v)[N], const double* x) {
    _Pragma("GCC unroll 8")
    for (std::size_t g = 0; g < G; ++g) {
      __m256d xg = _mm256_loadu_pd(x + g * k_lanes);
      if constexpr (N > 1) asm("" : "+x"(xg));  // one load for all the sums, not one each
      _Pragma("GCC unroll 8")
      for (std::size_t i = 0; i < N; ++i) acc[i][g] = _mm256_fmadd_pd(v[i], xg, acc[i][g]);
    }
    if constexpr (H > 0) {
      __m128d xh = _mm_loadu_pd(x + G * k_lanes);
      if constexpr (N > 1) asm("" : "+x"(xh));
      _Pragma("GCC unroll 8")
      for (std::size_t i = 0; i < N; ++i)
        tail[i] = _mm_fmadd_pd(_mm256_castpd256_pd128(v[i]), xh, tail[i]);
    }
  }
  // y −= sum i, over the block's lanes.
  TALVORN_VECTOR_TARGET void subtract_from(std::size_t i, double* y) const {
    _Pragma("GCC unroll 8")
    for (std::size_t g = 0; g < G; ++g)
      _mm256_storeu_pd(y + g * k_lanes,
                       _mm256_sub_pd(_mm256_loadu_pd(y + g * k_lanes), acc[i][g]));
    if constexpr (H > 0)
      _mm_storeu_pd(y + G * k_lanes, _mm_sub_pd(_mm_loadu_pd(y + G * k_lanes), tail[i]));
  }
};

// w[rows[r + i]] −= Σ_j l[r + i + j·ld]·w[first + j] for the R rows i of a block and the lanes
// from q.
template <std::size_t G, std::size_t H, std::size_t R>
TALVORN_VECTOR_TARGET inline void forward_block(const double* l, std::size_t ld, std::size_t ncol,
                                                const SuiteSparse_long* rows, std::size_t r,
                                                double* w, std::size_t stride, std::size_t first,
                                                std::size_t q) {
  LaneSums<G, H, R> sums;
  const double* xj = w + first * stride + q;
  const double* lj = l + r;
  for (std::size_t j = 0; j < ncol; ++j, xj += stride, lj += ld) {
    __m256d v[R];
    _Pragma("GCC unroll 8")
    for (std::size_t i = 0; i < R; ++i) v[i] = _mm256_broadcast_sd(lj + i);
    sums.add(v, xj);
  }
  _Pragma("GCC unroll 8")
  for (std::size_t i = 0; i < R; ++i)
    sums.subtract_from(i, w + static_cast<std::size_t>(rows[r + i]) * stride + q);
}

template <std::size_t G, std::size_t H>
TALVORN_VECTOR_TARGET void forward_chunk(const double* l, std::size_t ld, std::size_t ncol,
                                         const SuiteSparse_long* rows, std::size_t lo,
                                         std::size_t hi, double* w, std::size_t stride,
                                         std::size_t first, std::size_t q) {
  constexpr std::size_t R = block_lines(G + H);
  std::size_t r = lo;
  for (; r + R <= hi; r += R) forward_block<G, H, R>(l, ld, ncol, rows, r, w, stride, first, q);
  for (; r < hi; ++r) forward_block<G, H, 1>(l, ld, ncol, rows, r, w, stride, first, q);
}

// w[first + j + c] −= Σ_r l[r + (j + c)·ld]·w[rows[r]] over the rows r of [lo, hi), for the C
// columns c of a block and the lanes from q.
template <std::size_t G, std::size_t H, std::size_t C>
TALVORN_VECTOR_TARGET inline void backward_block(const double* l, std::size_t ld,
                                                 const SuiteSparse_long* rows, std::size_t lo,
                                                 std::size_t hi, double* w, std::size_t stride,
                                                 std::size_t first, std::size_t j, std::size_t q) {
  LaneSums<G, H, C> sums;
  const double* lj = l + j * ld;
  for (std::size_t r = lo; r < hi; ++r) {
    __m256d v[C];
    _Pragma("GCC unroll 8")
    for (std::size_t c = 0; c < C; ++c) v[c] = _mm256_broadcast_sd(lj + c * ld + r);
    sums.add(v, w + static_cast<std::size_t>(rows[r]) * stride + q);
  }
  _Pragma("GCC unroll 8")
  for (std::size_t c = 0; c < C; ++c) sums.subtract_from(c, w + (first + j + c) * stride + q);
}

template <std::size_t G, std::size_t H>
TALVORN_VECTOR_TARGET void backward_chunk(const double* l, std::size_t ld, std::size_t ncol,
                                          const SuiteSparse_long* rows, std::size_t lo,
                                          std::size_t hi, double* w, std::size_t stride,
                                          std::size_t first, std::size_t q) {
  constexpr std::size_t C = block_lines(G + H);
  std::size_t j = 0;
  for (; j + C <= ncol; j += C)
    backward_block<G, H, C>(l, ld, rows, lo, hi, w, stride, first, j, q);
  for (; j < ncol; ++j) backward_block<G, H, 1>(l, ld, rows, lo, hi, w, stride, first, j, q);
}

// Calls chunk(q, groups, halves) for the lane range [qlo, qhi), cut into as few chunks of at
// most `k_most_chunk_groups` groups as it takes, of nearly equal sizes, the half group (if any)
// in the last.
template <class Chunk>
inline void for_lane_chunks(std::size_t qlo, std::size_t qhi, const Chunk& chunk) {
  const std::size_t units = lane_units(qlo, qhi);
  const std::size_t halves = (qhi - qlo) % k_lanes == 0 ? 0 : 1;
  const std::size_t groups = units - halves;
  const std::size_t chunks = (units + k_most_chunk_groups - 1) / k_most_chunk_groups;
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t u0 = units * c / chunks, u1 = units * (c + 1) / chunks;
    chunk(qlo + u0 * k_lanes, std::min(u1, groups) - std::min(u0, groups),
          u1 == units ? halves : 0);
  }
}

// Runs kernel.template operator()<G, H>() for the chunk of G groups and H half groups.
template <class Kernel>
TALVORN_VECTOR_TARGET void for_chunk_shape(std::size_t groups, std::size_t halves,
                                           const Kernel& kernel) {
  if (halves == 0) {
    switch (groups) {
      case 1: return kernel.template operator()<1, 0>();
      case 2: return kernel.template operator()<2, 0>();
      case 3: return kernel.template operator()<3, 0>();
      case 4: return kernel.template operator()<4, 0>();
      default: return kernel.template operator()<5, 0>();
    }
  }
  switch (groups) {
    case 0: return kernel.template operator()<0, 1>();
    case 1: return kernel.template operator()<1, 1>();
    case 2: return kernel.template operator()<2, 1>();
    case 3: return kernel.template operator()<3, 1>();
    default: return kernel.template operator()<4, 1>();
  }
}

// w[rows[r]] −= Σ_j l[r + j·ld]·w[first + j] for the rows r of [lo, hi) and the lanes [qlo, qhi).
TALVORN_VECTOR_TARGET void forward_rows_avx2(const double* l, std::size_t ld, std::size_t ncol,
                                             const SuiteSparse_long* rows, std::size_t lo,
                                             std::size_t hi, double* w, std::size_t stride,
                                             std::size_t first, std::size_t qlo, std::size_t qhi) {
  for_lane_chunks(qlo, qhi, [&](std::size_t q, std::size_t groups, std::size_t halves) {
    for_chunk_shape(groups, halves, [&]<std::size_t G, std::size_t H>() {
      forward_chunk<G, H>(l, ld, ncol, rows, lo, hi, w, stride, first, q);
    });
  });
}

// w[first + j] −= Σ_r l[r + j·ld]·w[rows[r]] over the rows r of [lo, hi), for the columns j of
// [0, ncol) and the lanes [qlo, qhi).
TALVORN_VECTOR_TARGET void backward_rows_avx2(const double* l, std::size_t ld, std::size_t ncol,
                                              const SuiteSparse_long* rows, std::size_t lo,
                                              std::size_t hi, double* w, std::size_t stride,
                                              std::size_t first, std::size_t qlo,
                                              std::size_t qhi) {
  for_lane_chunks(qlo, qhi, [&](std::size_t q, std::size_t groups, std::size_t halves) {
    for_chunk_shape(groups, halves, [&]<std::size_t G, std::size_t H>() {
      backward_chunk<G, H>(l, ld, ncol, rows, lo, hi, w, stride, first, q);
    });
  });
}

#else
void forward_rows_avx2(const double*, std::size_t, std::size_t, const SuiteSparse_long*,
                       std::size_t, std::size_t, double*, std::size_t, std::size_t, std::size_t,
                       std::size_t) {}
void backward_rows_avx2(const double*, std::size_t, std::size_t, const SuiteSparse_long*,
                        std::size_t, std::size_t, double*, std::size_t, std::size_t, std::size_t,
                        std::size_t) {}
#endif

// The same without vector instructions, lane by lane in the same order.
void forward_rows(const double* l, std::size_t ld, std::size_t ncol, const SuiteSparse_long* rows,
                  std::size_t lo, std::size_t hi, double* w, std::size_t stride,
                  std::size_t first, std::size_t qlo, std::size_t qhi) {
  if (have_avx2_fma())
    return forward_rows_avx2(l, ld, ncol, rows, lo, hi, w, stride, first, qlo, qhi);
  for (std::size_t r = lo; r < hi; ++r) {
    double* y = w + static_cast<std::size_t>(rows[r]) * stride;
    for (std::size_t q = qlo; q < qhi; ++q) {
      double acc = 0.0;
      for (std::size_t j = 0; j < ncol; ++j) acc += l[r + j * ld] * w[(first + j) * stride + q];
      y[q] -= acc;
    }
  }
}

void backward_rows(const double* l, std::size_t ld, std::size_t ncol, const SuiteSparse_long* rows,
                   std::size_t lo, std::size_t hi, double* w, std::size_t stride,
                   std::size_t first, std::size_t qlo, std::size_t qhi) {
  if (have_avx2_fma())
    return backward_rows_avx2(l, ld, ncol, rows, lo, hi, w, stride, first, qlo, qhi);
  for (std::size_t j = 0; j < ncol; ++j) {
    double* y = w + (first + j) * stride;
    for (std::size_t q = qlo; q < qhi; ++q) {
      double acc = 0.0;
      for (std::size_t r = lo; r < hi; ++r)
        acc += l[r + j * ld] * w[static_cast<std::size_t>(rows[r]) * stride + q];
      y[q] -= acc;
    }
  }
}

// The triangle of the columns [jb, je) of a supernode (l, nrow rows, its columns' rows of the
// block from x on): forward, x_j /= l_jj then x_i −= l_ij·x_j below it; backward, x_j −= l_ij·x_i
// for the rows below it then x_j /= l_jj. Every lane is divided, multiplied and subtracted in
// the same order whether through vector registers or not (never a fused multiply-add).
void forward_triangle_plain(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                            double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  for (std::size_t j = jb; j < je; ++j) {
    double* xj = x + j * stride;
    const double d = l[j + j * nrow];
    for (std::size_t q = qlo; q < qhi; ++q) xj[q] /= d;
    for (std::size_t i = j + 1; i < je; ++i) {
      const double v = l[i + j * nrow];
      double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qhi; ++q) xi[q] -= v * xj[q];
    }
  }
}

void backward_triangle_plain(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                             double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  for (std::size_t j = je; j-- > jb;) {
    double* xj = x + j * stride;
    for (std::size_t i = j + 1; i < je; ++i) {
      const double v = l[i + j * nrow];
      const double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qhi; ++q) xj[q] -= v * xi[q];
    }
    const double d = l[j + j * nrow];
    for (std::size_t q = qlo; q < qhi; ++q) xj[q] /= d;
  }
}

#if defined(__x86_64__)
// The same, for lane ranges from a multiple of four, in groups of four and a last one of two (those
// of `super_solve`).
__attribute__((target("avx"))) void forward_triangle_avx(const double* l, std::size_t nrow,
                                                         std::size_t jb, std::size_t je,
                                                         double* x, std::size_t stride,
                                                         std::size_t qlo, std::size_t qhi) {
  const std::size_t qv = qhi - (qhi - qlo) % k_lanes;  // a half group from here on
  for (std::size_t j = jb; j < je; ++j) {
    double* xj = x + j * stride;
    const __m256d d = _mm256_set1_pd(l[j + j * nrow]);
    for (std::size_t q = qlo; q < qv; q += k_lanes)
      _mm256_storeu_pd(xj + q, _mm256_div_pd(_mm256_loadu_pd(xj + q), d));
    if (qv < qhi)
      _mm_storeu_pd(xj + qv, _mm_div_pd(_mm_loadu_pd(xj + qv), _mm256_castpd256_pd128(d)));
    for (std::size_t i = j + 1; i < je; ++i) {
      const __m256d v = _mm256_set1_pd(l[i + j * nrow]);
      double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qv; q += k_lanes)
        _mm256_storeu_pd(xi + q, _mm256_sub_pd(_mm256_loadu_pd(xi + q),
                                               _mm256_mul_pd(v, _mm256_loadu_pd(xj + q))));
      if (qv < qhi)
        _mm_storeu_pd(xi + qv, _mm_sub_pd(_mm_loadu_pd(xi + qv),
                                          _mm_mul_pd(_mm256_castpd256_pd128(v),
                                                     _mm_loadu_pd(xj + qv))));
    }
  }
}

__attribute__((target("avx"))) void backward_triangle_avx(const double* l, std::size_t nrow,
                                                          std::size_t jb, std::size_t je,
                                                          double* x, std::size_t stride,
                                                          std::size_t qlo, std::size_t qhi) {
  const std::size_t qv = qhi - (qhi - qlo) % k_lanes;  // a half group from here on
  for (std::size_t j = je; j-- > jb;) {
    double* xj = x + j * stride;
    for (std::size_t i = j + 1; i < je; ++i) {
      const __m256d v = _mm256_set1_pd(l[i + j * nrow]);
      const double* xi = x + i * stride;
      for (std::size_t q = qlo; q < qv; q += k_lanes)
        _mm256_storeu_pd(xj + q, _mm256_sub_pd(_mm256_loadu_pd(xj + q),
                                               _mm256_mul_pd(v, _mm256_loadu_pd(xi + q))));
      if (qv < qhi)
        _mm_storeu_pd(xj + qv, _mm_sub_pd(_mm_loadu_pd(xj + qv),
                                          _mm_mul_pd(_mm256_castpd256_pd128(v),
                                                     _mm_loadu_pd(xi + qv))));
    }
    const __m256d d = _mm256_set1_pd(l[j + j * nrow]);
    for (std::size_t q = qlo; q < qv; q += k_lanes)
      _mm256_storeu_pd(xj + q, _mm256_div_pd(_mm256_loadu_pd(xj + q), d));
    if (qv < qhi)
      _mm_storeu_pd(xj + qv, _mm_div_pd(_mm_loadu_pd(xj + qv), _mm256_castpd256_pd128(d)));
  }
}

#else
void forward_triangle_avx(const double*, std::size_t, std::size_t, std::size_t, double*,
                          std::size_t, std::size_t, std::size_t) {}
void backward_triangle_avx(const double*, std::size_t, std::size_t, std::size_t, double*,
                           std::size_t, std::size_t, std::size_t) {}
#endif

void forward_triangle(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                      double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  if (have_avx() && qlo % k_lanes == 0 && (qhi - qlo) % 2 == 0)
    return forward_triangle_avx(l, nrow, jb, je, x, stride, qlo, qhi);
  forward_triangle_plain(l, nrow, jb, je, x, stride, qlo, qhi);
}

void backward_triangle(const double* l, std::size_t nrow, std::size_t jb, std::size_t je,
                       double* x, std::size_t stride, std::size_t qlo, std::size_t qhi) {
  if (have_avx() && qlo % k_lanes == 0 && (qhi - qlo) % 2 == 0)
    return backward_triangle_avx(l, nrow, jb, je, x, stride, qlo, qhi);
  backward_triangle_plain(l, nrow, jb, je, x, stride, qlo, qhi);
}

// Columns of a supernode taken together: the triangle of a panel column by column, then every
// row below it at once through the vector kernels.
constexpr std::size_t k_panel = 16;

// Forward step of supernode s, its rows below its columns listed at `rows`.
void forward_super(const SuperView& f, const SuiteSparse_long* rows, std::size_t s, double* w,
                   std::size_t stride, std::size_t qlo, std::size_t qhi) {
  const auto k1 = static_cast<std::size_t>(f.super[s]);
  const auto ncol = static_cast<std::size_t>(f.super[s + 1]) - k1;
  const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
  const double* l = f.x + f.px[s];
  for (std::size_t jb = 0; jb < ncol; jb += k_panel) {
    const std::size_t je = std::min(jb + k_panel, ncol);
    forward_triangle(l, nrow, jb, je, w + k1 * stride, stride, qlo, qhi);
    forward_rows(l + jb * nrow, nrow, je - jb, rows, je, nrow, w, stride, k1 + jb, qlo, qhi);
  }
}

void backward_super(const SuperView& f, std::size_t s, double* w, std::size_t stride,
                    std::size_t qlo, std::size_t qhi) {
  const auto k1 = static_cast<std::size_t>(f.super[s]);
  const auto ncol = static_cast<std::size_t>(f.super[s + 1]) - k1;
  const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
  const double* l = f.x + f.px[s];
  const SuiteSparse_long* rows = f.s + f.pi[s];
  const std::size_t panels = (ncol + k_panel - 1) / k_panel;
  for (std::size_t p = panels; p-- > 0;) {
    const std::size_t jb = p * k_panel;
    const std::size_t je = std::min(jb + k_panel, ncol);
    backward_rows(l + jb * nrow, nrow, je - jb, rows, je, nrow, w, stride, k1 + jb, qlo, qhi);
    backward_triangle(l, nrow, jb, je, w + k1 * stride, stride, qlo, qhi);
  }
}

// L·y = w, then Lᵀ·z = y, in place in w, for the lanes [qlo, qhi) of every row. Lanes are
// independent: each is computed the same way whichever other lanes a call takes.
void super_solve(const SuperView& f, double* w, std::size_t stride, std::size_t qlo,
                 std::size_t qhi) {
  for (std::size_t s = 0; s < f.nsuper; ++s)
    forward_super(f, f.s + f.pi[s], s, w, stride, qlo, qhi);
  for (std::size_t s = f.nsuper; s-- > 0;) backward_super(f, s, w, stride, qlo, qhi);
}

// The solve shared among up to `threads` threads, each taking whole groups of lanes from start
// to end (one start and one join per solve, so a thread that waits for a processor delays the
// others once, not at every step). Lanes do not depend on each other, so the result is the same
// for any number of threads.
void super_solve_shared(const SuperView& f, double* w, std::size_t stride, int threads) {
  const std::size_t parts = std::min<std::size_t>(lane_units(0, stride),
                                                  static_cast<std::size_t>(std::max(threads, 1)));
  run_parts(parts, [&](std::size_t part) {
    super_solve(f, w, stride, lane_share(stride, part, parts), lane_share(stride, part + 1, parts));
  });
}

// A subtree is solved by one thread when it holds at most this share of the factor's entries;
// the largest such subtrees are taken. On frames the separators at the top of the tree hold a
// third or more of the entries, so the subtrees below them are few and large. An eighth leaves
// enough of them to keep eight threads busy: on the 30 × 30 × 10 grid, twenty holding 52 % of the
// entries, none more than 9 %. A quarter gave ten there, the largest with 21 %, which took one
// thread longer than the seven others needed for all the rest.
constexpr double k_subtree_share = 1.0 / 8.0;

// The subtrees and the supernodes above them (see TreeSchedule); nothing when the tree is not in
// postorder or leaves fewer than two subtrees.
std::optional<TreeSchedule> tree_schedule(const SuperView& f, std::size_t n) {
  const std::size_t ns = f.nsuper;
  if (ns < 2) return std::nullopt;
  std::vector<std::size_t> super_of(n);
  for (std::size_t s = 0; s < ns; ++s)
    for (auto c = f.super[s]; c < f.super[s + 1]; ++c) super_of[static_cast<std::size_t>(c)] = s;
  constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> parent(ns, k_none), first(ns), count(ns, 1);
  std::vector<double> work(ns);
  double total = 0.0;
  for (std::size_t s = 0; s < ns; ++s) {
    const auto ncol = static_cast<std::size_t>(f.super[s + 1] - f.super[s]);
    const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
    work[s] = static_cast<double>(nrow) * static_cast<double>(ncol);
    total += work[s];
    if (nrow > ncol) parent[s] = super_of[static_cast<std::size_t>(f.s[f.pi[s] + ncol])];
    first[s] = s;
  }
  for (std::size_t s = 0; s < ns; ++s) {
    const std::size_t p = parent[s];
    if (p == k_none) continue;
    if (p <= s) return std::nullopt;  // not in postorder
    work[p] += work[s];
    count[p] += count[s];
    first[p] = std::min(first[p], first[s]);
  }
  // work[s] now holds the whole subtree's; a subtree in postorder is one contiguous range.
  TreeSchedule t;
  const double limit = k_subtree_share * total;
  std::vector<char> inside(ns, 0);
  for (std::size_t s = ns; s-- > 0;) {
    if (inside[s] || work[s] > limit) continue;
    if (parent[s] != k_none && work[parent[s]] <= limit) continue;  // its parent's subtree
    if (s + 1 - first[s] != count[s]) return std::nullopt;
    t.subtrees.emplace_back(first[s], s + 1);
    t.work.push_back(work[s]);
    for (std::size_t u = first[s]; u <= s; ++u) inside[u] = 1;
  }
  if (t.subtrees.size() < 2) return std::nullopt;
  std::reverse(t.subtrees.begin(), t.subtrees.end());
  std::reverse(t.work.begin(), t.work.end());
  for (std::size_t s = 0; s < ns; ++s)
    if (!inside[s]) t.top.push_back(s);
  t.rows.assign(f.s, f.s + f.pi[ns]);
  std::vector<std::size_t> slot(n, k_none), seen(n, k_none);
  std::vector<std::size_t> above;
  for (std::size_t tree = 0; tree < t.subtrees.size(); ++tree) {
    const auto [lo, hi] = t.subtrees[tree];
    const auto end = static_cast<SuiteSparse_long>(f.super[hi]);  // rows from here on lie above
    const std::size_t base = t.merge_into.size();
    // Each row above once: the subtree's supernodes name the same rows over and over.
    above.clear();
    for (std::size_t s = lo; s < hi; ++s)
      for (auto k = f.pi[s]; k < f.pi[s + 1]; ++k) {
        const auto row = static_cast<std::size_t>(f.s[k]);
        if (f.s[k] < end || seen[row] == tree) continue;
        seen[row] = tree;
        above.push_back(row);
      }
    std::sort(above.begin(), above.end());
    for (std::size_t i = 0; i < above.size(); ++i) slot[above[i]] = base + i;
    t.merge_into.insert(t.merge_into.end(), above.begin(), above.end());
    for (std::size_t s = lo; s < hi; ++s)
      for (auto k = f.pi[s]; k < f.pi[s + 1]; ++k)
        if (f.s[k] >= end)
          t.rows[static_cast<std::size_t>(k)] =
              static_cast<SuiteSparse_long>(n + slot[static_cast<std::size_t>(f.s[k])]);
  }
  return t;
}

// Threads that wait for each other between the steps of a shared solve. The steps are short and
// the threads few, so they spin, and let others run when a step keeps them waiting long.
class StepBarrier {
 public:
  explicit StepBarrier(std::size_t count) : count_(count) {}
  void wait() {
    const std::size_t round = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      round_.store(round + 1, std::memory_order_release);
      return;
    }
    for (int spin = 0; round_.load(std::memory_order_acquire) == round; ++spin) {
      if (spin < 4000) {
#if defined(__x86_64__)
        _mm_pause();
#endif
      } else {
        std::this_thread::yield();
      }
    }
  }

 private:
  const std::size_t count_;
  std::atomic<std::size_t> arrived_{0};
  std::atomic<std::size_t> round_{0};
};

// Columns of a top supernode taken together in the shared solve.
constexpr std::size_t k_top_panel = 64;

// L·y = w, then Lᵀ·z = y, over the supernodes `top` alone (ascending; those below them solved),
// every lane at once, shared among `threads` threads by rows of the factor: each thread reads
// only its share of the blocks, where sharing the lanes would have every thread read all of
// them. Forward, each panel's triangle is solved, then the rows below it in the supernode take
// their share, and the rows below the supernode take all its columns at once; backward, the
// columns take the rows below the supernode, then each panel from the last is solved and the
// columns before it take its rows. Every entry sums its terms in an order set by the factor
// alone, so the result does not depend on the number of threads.
void top_solve(const SuperView& f, const std::vector<std::size_t>& top, double* w,
               std::size_t stride, int threads) {
  const auto parts = static_cast<std::size_t>(std::max(threads, 1));
  StepBarrier step(parts);
  run_parts(parts, [&](std::size_t part) {
    // This thread's share of [lo, hi), in whole blocks of four rows or columns.
    const auto share = [&](std::size_t lo, std::size_t hi) {
      const std::size_t blocks = (hi - lo + 3) / 4;
      const auto at = [&](std::size_t p) { return std::min(hi, lo + blocks * p / parts * 4); };
      return std::pair{at(part), at(part + 1)};
    };
    for (const std::size_t s : top) {
      const auto k1 = static_cast<std::size_t>(f.super[s]);
      const auto ncol = static_cast<std::size_t>(f.super[s + 1]) - k1;
      const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
      const double* l = f.x + f.px[s];
      const SuiteSparse_long* rows = f.s + f.pi[s];
      for (std::size_t jb = 0; jb < ncol; jb += k_top_panel) {
        const std::size_t je = std::min(jb + k_top_panel, ncol);
        if (part == 0) forward_triangle(l, nrow, jb, je, w + k1 * stride, stride, 0, stride);
        step.wait();
        const auto [lo, hi] = share(je, ncol);
        if (lo < hi)
          forward_rows(l + jb * nrow, nrow, je - jb, rows, lo, hi, w, stride, k1 + jb, 0, stride);
        step.wait();
      }
      const auto [lo, hi] = share(ncol, nrow);
      if (lo < hi) forward_rows(l, nrow, ncol, rows, lo, hi, w, stride, k1, 0, stride);
      step.wait();
    }
    for (std::size_t i = top.size(); i-- > 0;) {
      const std::size_t s = top[i];
      const auto k1 = static_cast<std::size_t>(f.super[s]);
      const auto ncol = static_cast<std::size_t>(f.super[s + 1]) - k1;
      const auto nrow = static_cast<std::size_t>(f.pi[s + 1] - f.pi[s]);
      const double* l = f.x + f.px[s];
      const SuiteSparse_long* rows = f.s + f.pi[s];
      {
        const auto [c0, c1] = share(0, ncol);
        if (c0 < c1 && nrow > ncol)
          backward_rows(l + c0 * nrow, nrow, c1 - c0, rows, ncol, nrow, w, stride, k1 + c0, 0,
                        stride);
      }
      step.wait();
      const std::size_t panels = (ncol + k_top_panel - 1) / k_top_panel;
      for (std::size_t p = panels; p-- > 0;) {
        const std::size_t jb = p * k_top_panel;
        const std::size_t je = std::min(jb + k_top_panel, ncol);
        if (part == 0) backward_triangle(l, nrow, jb, je, w + k1 * stride, stride, 0, stride);
        step.wait();
        const auto [c0, c1] = share(0, jb);
        if (c0 < c1)
          backward_rows(l + c0 * nrow, nrow, c1 - c0, rows, jb, je, w, stride, k1 + c0, 0,
                        stride);
        step.wait();
      }
    }
  });
}

// The solve along the elimination tree: the subtrees forward, spread over the threads (each
// subtree whole on one, its additions to the rows above kept in its own extra rows); those
// added into the rows above in subtree order (the lanes shared among the threads) and the
// supernodes above solved forward and back, their rows shared among the threads; then the
// subtrees back, spread again. `w` holds n rows and then the zeroed extra rows.
void tree_solve(const SuperView& f, const TreeSchedule& t, std::size_t n, double* w,
                std::size_t stride, int threads) {
  const std::size_t count = t.subtrees.size();
  const std::size_t parts =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1)));
  // Largest subtrees first, each to the least loaded thread.
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return t.work[a] > t.work[b]; });
  std::vector<std::vector<std::size_t>> mine(parts);
  std::vector<double> load(parts, 0.0);
  for (const std::size_t i : order) {
    const auto least = static_cast<std::size_t>(
        std::min_element(load.begin(), load.end()) - load.begin());
    mine[least].push_back(i);
    load[least] += t.work[i];
  }
  run_parts(parts, [&](std::size_t part) {
    for (const std::size_t i : mine[part])
      for (std::size_t s = t.subtrees[i].first; s < t.subtrees[i].second; ++s)
        forward_super(f, t.rows.data() + f.pi[s], s, w, stride, 0, stride);
  });
  const std::size_t lane_parts = std::min<std::size_t>(
      lane_units(0, stride), static_cast<std::size_t>(std::max(threads, 1)));
  run_parts(lane_parts, [&](std::size_t part) {
    const std::size_t qlo = lane_share(stride, part, lane_parts);
    const std::size_t qhi = lane_share(stride, part + 1, lane_parts);
    for (std::size_t k = 0; k < t.merge_into.size(); ++k) {
      double* y = w + t.merge_into[k] * stride;
      const double* extra = w + (n + k) * stride;
      for (std::size_t q = qlo; q < qhi; ++q) y[q] += extra[q];
    }
  });
  top_solve(f, t.top, w, stride, threads);
  run_parts(parts, [&](std::size_t part) {
    for (const std::size_t i : mine[part])
      for (std::size_t s = t.subtrees[i].second; s-- > t.subtrees[i].first;)
        backward_super(f, s, w, stride, 0, stride);
  });
}

}  // namespace

SparseFactor::SparseFactor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SparseFactor::SparseFactor(SparseFactor&&) noexcept = default;
SparseFactor& SparseFactor::operator=(SparseFactor&&) noexcept = default;
SparseFactor::~SparseFactor() = default;
std::size_t SparseFactor::dimension() const { return impl_->n; }
double SparseFactor::flop_count() const { return impl_->flops; }
double SparseFactor::factor_entries() const { return impl_->entries; }
double SparseFactor::numeric_seconds() const { return impl_->numeric_seconds; }
int SparseFactor::threads() const { return impl_->threads; }

namespace {

static_assert(std::is_same_v<SuiteSparse_long, std::int64_t>,
              "patterns hand their arrays to the sparse library as they are");

// Orders the upper triangle `a` and works out the factor's structure into `impl` (values are not
// read). `given`, when it holds a permutation of the unknowns, is the order to use. False when the
// library fails.
bool analyse_into(SparseFactor::Impl& impl, const cholmod_sparse* a,
                  std::vector<SuiteSparse_long> given) {
  cholmod_common* c = &impl.common.c;
  auto* matrix = const_cast<cholmod_sparse*>(a);  // the library reads it only
  std::vector<SuiteSparse_long> order;
  if (!given.empty()) {
    order = std::move(given);
  } else if (a->nrow >= k_dissection_unknowns) {
    order = dissection_order(a, c);
  }
  if (!order.empty()) {
    c->method[0].ordering = CHOLMOD_GIVEN;
    impl.factor = cholmod_l_analyze_p(matrix, order.data(), nullptr, 0, c);
    if (!impl.factor || c->status != CHOLMOD_OK) {
      // The partitioner missing or out of memory: the minimum degree needs less.
      if (impl.factor) cholmod_l_free_factor(&impl.factor, c);
      c->status = CHOLMOD_OK;
    }
  }
  if (!impl.factor) {
    c->method[0].ordering = CHOLMOD_AMD;
    impl.factor = cholmod_l_analyze(matrix, c);
  }
  if (!impl.factor || c->status != CHOLMOD_OK) return false;
  impl.flops = c->fl;
  impl.entries = c->lnz;
  return true;
}

// Whether the rows of each column of `pattern` are ascending and none is below the diagonal.
bool pattern_sound(const SparsePattern& pattern) {
  const std::size_t n = pattern.n;
  const auto& starts = pattern.column_starts;
  if (n == 0 || starts.size() != n + 1 || starts[0] != 0 ||
      starts[n] != static_cast<std::int64_t>(pattern.rows.size()))
    return false;
  for (std::size_t j = 0; j < n; ++j) {
    if (starts[j + 1] < starts[j]) return false;
    std::int64_t last = -1;
    for (std::int64_t e = starts[j]; e < starts[j + 1]; ++e) {
      const std::int64_t r = pattern.rows[static_cast<std::size_t>(e)];
      if (r <= last || r > static_cast<std::int64_t>(j)) return false;
      last = r;
    }
  }
  return true;
}

// The order of the groups of `grouped` that `group_order` gives; empty when it is malformed
// (groups empty or out of order, a graph that does not fit them) or the partitioner cannot run.
std::vector<SuiteSparse_long> grouped_order(const GroupedPattern& grouped) {
  const auto& first = grouped.group_starts;
  if (first.size() != grouped.groups.n + 1 || !pattern_sound(grouped.groups) || first[0] != 0)
    return {};
  for (std::size_t g = 0; g + 1 < first.size(); ++g)
    if (first[g + 1] <= first[g]) return {};
  Common common;
  return group_order(grouped.groups, &common.c);
}

// Whether `order` is a permutation of 0 … n − 1.
bool is_permutation(const std::vector<SuiteSparse_long>& order, std::size_t n) {
  if (order.size() != n) return false;
  std::vector<char> seen(n, 0);
  for (const SuiteSparse_long j : order) {
    const auto at = static_cast<std::size_t>(j);
    if (j < 0 || at >= n || seen[at]) return false;
    seen[at] = 1;
  }
  return true;
}

// The supernodal structure of the factor, unknown by unknown, worked out on the groups' graph:
// the unknowns of a group share every neighbour, so the factor of the matrix is the factor of
// the graph with each group widened to its unknowns, and the analysis of the graph takes a
// fraction of the matrix's time. The arrays are those of the library's supernodal factor.
struct GroupedStructure {
  std::vector<SuiteSparse_long> perm;  // the unknowns, first eliminated first
  std::vector<SuiteSparse_long> super, pi, px, s;
  std::size_t maxcsize = 1, maxesize = 1;
  // Operations and entries of the factor without its padding: what the analysis of the matrix
  // reports.
  double flops = 0.0;
  double entries = 0.0;
  // Which the group of each unknown is.
  std::vector<SuiteSparse_long> group_of;
};

struct FactorDeleter {
  cholmod_common* c;
  void operator()(cholmod_factor* f) const { cholmod_l_free_factor(&f, c); }
};
using FactorPtr = std::unique_ptr<cholmod_factor, FactorDeleter>;

// The supernodal analysis of the groups' graph in the order `order`, postordered; with `relax`,
// the library's merging of small supernodes, its limits in columns turned into groups of the
// mean size `unknowns_per_group`; without, the exact structure. Null when the library fails.
FactorPtr analyse_groups(const SparsePattern& groups, std::vector<SuiteSparse_long> order,
                         bool relax, double unknowns_per_group, Common& common) {
  cholmod_common* c = &common.c;
  cholmod_sparse graph = pattern_matrix(groups);
  c->method[0].ordering = CHOLMOD_GIVEN;
  c->supernodal = CHOLMOD_SUPERNODAL;
  const double nrelax[3] = {4, 16, 48};  // the library's own, in columns
  const double zrelax[3] = {0.8, 0.1, 0.05};
  for (int i = 0; i < 3; ++i) {
    c->nrelax[i] = relax ? static_cast<std::size_t>(nrelax[i] / unknowns_per_group) : 0;
    c->zrelax[i] = relax ? zrelax[i] : 0.0;
  }
  FactorPtr f(cholmod_l_analyze_p(&graph, order.data(), nullptr, 0, c), FactorDeleter{c});
  if (!f || c->status != CHOLMOD_OK || !f->is_super) return FactorPtr(nullptr, FactorDeleter{c});
  return f;
}

// The structure of the factor of a matrix whose unknowns come in the groups of `grouped`, in the
// order of the groups `order`; null when the library fails.
std::unique_ptr<GroupedStructure> grouped_structure(const GroupedPattern& grouped,
                                                    const std::vector<SuiteSparse_long>& order) {
  using Int = SuiteSparse_long;
  const auto& first = grouped.group_starts;
  const std::size_t ng = grouped.groups.n;
  const Int n = first.back();
  const double mean = static_cast<double>(n) / static_cast<double>(ng);
  auto out = std::make_unique<GroupedStructure>();
  const auto size_of = [&](Int g) { return first[g + 1] - first[g]; };

  // The exact column counts, on a thread of their own while the relaxed structure is worked out:
  // column t of a supernode holds the rows from its t-th one on, and the u-th unknown of that
  // group u fewer.
  bool counted = false;
  const auto count_exact = [&] {
    try {
      Common common;
      FactorPtr exact = analyse_groups(grouped.groups, order, false, mean, common);
      if (!exact) return;
      const Int* perm = static_cast<const Int*>(exact->Perm);
      const Int* super = static_cast<const Int*>(exact->super);
      const Int* pi = static_cast<const Int*>(exact->pi);
      const Int* rows = static_cast<const Int*>(exact->s);
      for (std::size_t k = 0; k < exact->nsuper; ++k) {
        const Int columns = super[k + 1] - super[k];
        Int below = 0;  // unknowns in the rows after column t
        for (Int q = pi[k + 1]; q-- > pi[k] + columns;) below += size_of(perm[rows[q]]);
        for (Int t = columns; t-- > 0;) {
          const Int width = size_of(perm[rows[pi[k] + t]]);
          for (Int u = 0; u < width; ++u) {
            const double count = static_cast<double>(below + width - u);
            out->flops += count * count;
            out->entries += count;
          }
          below += width;
        }
      }
      counted = true;
    } catch (const std::bad_alloc&) {
    }
  };
  // No thread of its own where the library is kept sequential (inside the workers of
  // `parallel_map`), and where none can be started: counted here, after the relaxed structure.
  std::thread counting;
  if (may_start_threads()) {
    try {
      counting = std::thread(count_exact);
    } catch (const std::system_error&) {
    }
  }
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{counting};

  Common common;
  FactorPtr relaxed = analyse_groups(grouped.groups, order, true, mean, common);
  if (!relaxed) return nullptr;

  // The relaxed structure, each group widened to its unknowns.
  const Int* perm = static_cast<const Int*>(relaxed->Perm);
  const Int* super = static_cast<const Int*>(relaxed->super);
  const Int* pi = static_cast<const Int*>(relaxed->pi);
  const Int* rows = static_cast<const Int*>(relaxed->s);
  const std::size_t ns = relaxed->nsuper;
  std::vector<Int> start(ng + 1, 0);  // first unknown of each group's place
  for (std::size_t p = 0; p < ng; ++p) start[p + 1] = start[p] + size_of(perm[p]);
  out->perm.reserve(static_cast<std::size_t>(n));
  for (std::size_t p = 0; p < ng; ++p)
    for (Int j = first[perm[p]]; j < first[perm[p] + 1]; ++j) out->perm.push_back(j);
  out->super.resize(ns + 1);
  out->pi.assign(ns + 1, 0);
  out->px.assign(ns + 1, 0);
  std::vector<Int> owner(ng);
  for (std::size_t k = 0; k < ns; ++k) {
    out->super[k] = start[super[k]];
    for (Int p = super[k]; p < super[k + 1]; ++p) owner[p] = static_cast<Int>(k);
    Int height = 0;
    for (Int q = pi[k]; q < pi[k + 1]; ++q) height += start[rows[q] + 1] - start[rows[q]];
    out->pi[k + 1] = out->pi[k] + height;
  }
  out->super[ns] = n;
  out->s.resize(static_cast<std::size_t>(out->pi[ns]));
  for (std::size_t k = 0; k < ns; ++k) {
    Int at = out->pi[k];
    for (Int q = pi[k]; q < pi[k + 1]; ++q)
      for (Int j = start[rows[q]]; j < start[rows[q] + 1]; ++j) out->s[at++] = j;
    const Int width = out->super[k + 1] - out->super[k], height = out->pi[k + 1] - out->pi[k];
    out->px[k + 1] = out->px[k] + width * height;
    out->maxesize = std::max(out->maxesize, static_cast<std::size_t>(height - width));
    // The largest update it sends: the rows landing in one supernode above by all its rows from
    // there down.
    Int from_there = height - width;
    Int q = pi[k] + (super[k + 1] - super[k]);
    while (q < pi[k + 1]) {
      const Int target = owner[rows[q]];
      Int landing = 0;
      for (; q < pi[k + 1] && owner[rows[q]] == target; ++q)
        landing += start[rows[q] + 1] - start[rows[q]];
      out->maxcsize = std::max(out->maxcsize, static_cast<std::size_t>(landing * from_there));
      from_there -= landing;
    }
  }
  out->group_of.resize(static_cast<std::size_t>(n));
  for (std::size_t g = 0; g < ng; ++g)
    for (Int j = first[g]; j < first[g + 1]; ++j) out->group_of[j] = static_cast<Int>(g);
  if (counting.joinable()) {
    counting.join();
  } else {
    count_exact();
  }
  if (!counted) return nullptr;
  return out;
}

// The order of the groups of `grouped` that `order_of` works out, and the factor's structure in it
// (`grouped_structure`): the order empty when it could not be worked out, the structure null when
// the analysis failed.
struct OrderedGroups {
  std::vector<SuiteSparse_long> order;
  std::shared_ptr<const GroupedStructure> structure;
};

// The last groups' graph ordered and analysed, with what came of it. A frame solved again with the
// same unknowns and couplings (its loads, sections or materials changed, the next configuration
// of a study, a modal analysis after a static one) takes them as they are: the partitioner is
// deterministic and runs one call at a time, so ordering the graph again would give them again.
struct OrderingCache {
  std::mutex mutex;
  GroupedPattern groups;
  OrderedGroups ordered;
};
OrderingCache g_ordering_cache;

OrderedGroups ordered_groups(const GroupedPattern& grouped,
                             const std::function<std::vector<SuiteSparse_long>()>& order_of) {
  {
    std::lock_guard lock(g_ordering_cache.mutex);
    if (g_ordering_cache.ordered.structure && g_ordering_cache.groups == grouped)
      return g_ordering_cache.ordered;
  }
  OrderedGroups out;
  out.order = order_of();
  if (out.order.empty()) return out;
  out.structure = grouped_structure(grouped, out.order);
  if (!out.structure) return out;
  // Kept only where there is memory for it: the factorisation itself does not need it.
  try {
    GroupedPattern key = grouped;
    OrderedGroups kept = out;
    std::lock_guard lock(g_ordering_cache.mutex);
    g_ordering_cache.groups = std::move(key);
    g_ordering_cache.ordered = std::move(kept);
  } catch (const std::bad_alloc&) {
  }
  return out;
}

// The library's supernodal symbolic factor holding `structure`; null when memory runs out.
FactorPtr symbolic_factor(const GroupedStructure& structure, cholmod_common* c) {
  using Int = SuiteSparse_long;
  const std::size_t n = structure.perm.size(), ns = structure.super.size() - 1;
  FactorPtr f(cholmod_l_allocate_factor(n, c), FactorDeleter{c});
  if (!f) return f;
  std::copy(structure.perm.begin(), structure.perm.end(), static_cast<Int*>(f->Perm));
  Int* count = static_cast<Int*>(f->ColCount);
  for (std::size_t k = 0; k < ns; ++k)
    for (Int j = structure.super[k]; j < structure.super[k + 1]; ++j)
      count[j] = structure.pi[k + 1] - structure.pi[k] - (j - structure.super[k]);
  f->ordering = CHOLMOD_GIVEN;
  f->nsuper = ns;
  f->ssize = std::max<std::size_t>(structure.s.size(), 1);
  f->xsize = std::max<std::size_t>(static_cast<std::size_t>(structure.px[ns]), 1);
  if (!cholmod_l_change_factor(CHOLMOD_PATTERN, 1, 1, 1, 1, f.get(), c) || !f->is_super)
    return FactorPtr(nullptr, FactorDeleter{c});
  std::copy(structure.super.begin(), structure.super.end(), static_cast<Int*>(f->super));
  std::copy(structure.pi.begin(), structure.pi.end(), static_cast<Int*>(f->pi));
  std::copy(structure.px.begin(), structure.px.end(), static_cast<Int*>(f->px));
  std::copy(structure.s.begin(), structure.s.end(), static_cast<Int*>(f->s));
  f->maxcsize = structure.maxcsize;
  f->maxesize = structure.maxesize;
  return f;
}

// Where the entries of a matrix land in the values of its supernodal factor, in the order of the
// list: the entries themselves can then be given back before the factor takes its memory.
struct PlacedEntries {
  static constexpr std::uint32_t k_left_out = UINT32_MAX;  // an entry of the lower triangle
  // Left uninitialised until the threads that place the entries write them, each its share: the
  // pages are mapped in by those threads together.
  std::size_t count = 0;
  std::unique_ptr<std::uint32_t[]> at;
  std::unique_ptr<double[]> values;
};

// Whether every place in the factor of `structure` has a number in `PlacedEntries`.
bool placeable(const GroupedStructure& structure) {
  return static_cast<std::uint64_t>(structure.px.back()) < PlacedEntries::k_left_out;
}

// The place of each upper-triangle entry of `triplets`, over n unknowns, in the permuted lower
// triangle, within the values of the supernodal factor of `structure` (which must be
// `placeable`); the `parts` threads take consecutive shares of the list. Nothing when the
// structure has another number of unknowns, or an entry is out of range, not finite or outside
// the structure.
std::optional<PlacedEntries> place_entries(const GroupedStructure& structure, std::size_t n,
                                           const std::vector<Triplet>& triplets,
                                           std::size_t parts) {
  using Int = SuiteSparse_long;
  if (structure.perm.size() != n) return std::nullopt;
  const std::size_t ns = structure.super.size() - 1;
  const Int* perm = structure.perm.data();
  const Int* super = structure.super.data();
  const Int* pi = structure.pi.data();
  const Int* px = structure.px.data();
  const Int* s = structure.s.data();
  // For each unknown in the factor's order: where the original one went, the first unknown of
  // its group (a group's unknowns follow each other) and the supernode holding its column.
  std::vector<Int> place(n), first(n), owner(n);
  for (std::size_t j = 0; j < n; ++j) {
    place[static_cast<std::size_t>(perm[j])] = static_cast<Int>(j);
    const bool same = j > 0 && structure.group_of[static_cast<std::size_t>(perm[j - 1])] ==
                                   structure.group_of[static_cast<std::size_t>(perm[j])];
    first[j] = same ? first[j - 1] : static_cast<Int>(j);
  }
  for (std::size_t k = 0; k < ns; ++k)
    for (Int j = super[k]; j < super[k + 1]; ++j)
      owner[static_cast<std::size_t>(j)] = static_cast<Int>(k);

  const std::size_t m = triplets.size();
  PlacedEntries placed;
  placed.count = m;
  placed.at = std::make_unique_for_overwrite<std::uint32_t[]>(m);
  placed.values = std::make_unique_for_overwrite<double[]>(m);
  detail::advise_huge_pages(placed.at.get(), m * sizeof(std::uint32_t));
  detail::advise_huge_pages(placed.values.get(), m * sizeof(double));
  std::vector<char> sound(parts, 1);
  run_parts(parts, [&](std::size_t p) {
    // The blocks of group pairs met last: one element's entries go to a few blocks by turns.
    struct Block {
      Int columns = -1, rows = -1;  // first unknowns of the two groups
      Int at = 0, height = 0;       // where the block starts in the values, and its supernode's rows
    };
    Block recent[4];
    unsigned replace = 0;
    for (std::size_t e = m * p / parts, end = m * (p + 1) / parts; e < end; ++e) {
      const Triplet& t = triplets[e];
      if (t.row >= n || t.col >= n || !std::isfinite(t.value)) {
        sound[p] = 0;
        return;
      }
      placed.values[e] = t.value;
      if (t.row > t.col) {
        placed.at[e] = PlacedEntries::k_left_out;
        continue;
      }
      const Int a = place[t.row], b = place[t.col];
      const Int low = std::min(a, b), high = std::max(a, b);
      const Int columns = first[static_cast<std::size_t>(low)];
      const Int rows = first[static_cast<std::size_t>(high)];
      const Block* block = nullptr;
      for (const Block& r : recent)
        if (r.columns == columns && r.rows == rows) block = &r;
      if (!block) {
        const Int k = owner[static_cast<std::size_t>(low)];
        const Int height = pi[k + 1] - pi[k];
        const Int* list = s + pi[k];
        const Int* found = std::lower_bound(list + (columns - super[k]), list + height, rows);
        if (found == list + height || *found != rows) {
          sound[p] = 0;
          return;
        }
        Block& r = recent[replace++ % 4];
        r = {columns, rows, px[k] + (columns - super[k]) * height + (found - list), height};
        block = &r;
      }
      placed.at[e] =
          static_cast<std::uint32_t>(block->at + (low - columns) * block->height + (high - rows));
    }
  });
  if (!std::all_of(sound.begin(), sound.end(), [](char ok) { return ok != 0; }))
    return std::nullopt;
  return placed;
}

// Adds the placed entries into x, the zeroed values of the factor of `structure`, sets
// `diagonal` to the summed diagonal entries, and `least_pivot` to the square each pivot must
// exceed (by permuted column, as `pivots_sound` has it). Each of the `parts` threads takes the
// places in one share of the values, in the order of the list: every place sums the same terms
// in the same order as the compressed matrix would, whatever the thread count.
void add_placed(const GroupedStructure& structure, const PlacedEntries& placed, double* x,
                std::size_t parts, std::vector<double>& diagonal,
                std::vector<double>& least_pivot) {
  using Int = SuiteSparse_long;
  const std::size_t size = static_cast<std::size_t>(structure.px.back());
  const std::size_t m = placed.count;
  run_parts(parts, [&](std::size_t p) {
    const std::uint32_t from = static_cast<std::uint32_t>(size * p / parts);
    const std::uint32_t to = static_cast<std::uint32_t>(size * (p + 1) / parts);
    const std::uint32_t* at = placed.at.get();
    const double* values = placed.values.get();
    for (std::size_t e = 0; e < m; ++e)
      if (at[e] >= from && at[e] < to) x[at[e]] += values[e];
  });
  const std::size_t n = structure.perm.size(), ns = structure.super.size() - 1;
  diagonal.assign(n, 0.0);
  least_pivot.resize(n);
  for (std::size_t k = 0; k < ns; ++k) {
    const Int height = structure.pi[k + 1] - structure.pi[k];
    for (Int j = structure.super[k]; j < structure.super[k + 1]; ++j) {
      const double a = x[structure.px[k] + (j - structure.super[k]) * (height + 1)];
      diagonal[static_cast<std::size_t>(structure.perm[static_cast<std::size_t>(j)])] = a;
      least_pivot[static_cast<std::size_t>(j)] = k_min_pivot_ratio * a;
    }
  }
}

using OrderSource = std::function<std::vector<SuiteSparse_long>()>;

// `release`, when given, is the caller's list itself, emptied and freed once the matrix is built.
// `threads`, when positive, is the count to use whatever the machine's load. `structure`, when
// given, is the factor's structure worked out ahead: used when every entry fits it. Otherwise
// `order`, when given, is asked for the order of the unknowns once the matrix is built (it may
// still be at work); an order that is no permutation of the unknowns is not used.
std::optional<SparseFactor> factor(std::size_t n, const std::vector<Triplet>& triplets,
                                   std::vector<Triplet>* release, int threads = 0,
                                   const OrderSource& order = {},
                                   const GroupedStructure* structure = nullptr) {
  init_threads();
  if (n == 0) return std::nullopt;
  try {
    auto impl = std::make_unique<SparseFactor::Impl>();
    if (threads > 0) {
      std::lock_guard lock(g_blas_mutex);
      openblas_set_num_threads(threads);
      impl->threads = threads;
    } else {
      impl->threads = blas_threads_for_factorisation();
    }
    cholmod_common* c = &impl->common.c;
    const auto stiff = [](const std::vector<double>& diagonal) {
      // No entry may be lacking: that is a degree of freedom without stiffness.
      return std::all_of(diagonal.begin(), diagonal.end(), [](double d) { return d > 0.0; });
    };
    std::vector<double> diagonal;
    // With the entries placed, the square each pivot of the permuted matrix must exceed.
    std::vector<double> least_pivot;
    std::unique_ptr<cholmod_sparse, SparseDeleter> a(nullptr, SparseDeleter{c});
    std::vector<SuiteSparse_long> given;
    std::shared_ptr<const GroupedStructure> own;
    // With a structure given, the entries go straight into the factor's values. Entries that do
    // not all fit it (or fail), like those given no structure, go into a compressed matrix first,
    // to be ordered (in the order given, if any) and analysed.
    std::optional<PlacedEntries> placed;
    if (structure && placeable(*structure))
      placed = place_entries(*structure, n, triplets, parts_for_entries(triplets.size()));
    if (placed) {
      if (release) std::vector<Triplet>().swap(*release);
    } else {
      structure = nullptr;
      a.reset(upper_matrix(n, triplets, c, diagonal));
      if (release) std::vector<Triplet>().swap(*release);
      if (!a || !stiff(diagonal)) return std::nullopt;

      // A large system without an order of its own is ordered and analysed on the graph of the
      // groups found in it, as the ordering worked out ahead does on the groups it is given: for
      // the same groups, the same factor.
      if (order) {
        given = order();
        if (!is_permutation(given, n)) given.clear();
      }
      if (given.empty() && n >= k_dissection_unknowns) {
        const GroupedPattern grouped = matrix_groups(a.get());
        own = ordered_groups(grouped, [&] { return group_order(grouped.groups, c); }).structure;
        structure = own.get();
      }
    }
    const bool structured = structure != nullptr;
    if (structured) {
      FactorPtr symbolic = symbolic_factor(*structure, c);
      if (!symbolic) return std::nullopt;
      impl->factor = symbolic.release();
      impl->flops = structure->flops;
      impl->entries = structure->entries;
    } else if (!analyse_into(*impl, a.get(), std::move(given))) {
      return std::nullopt;
    }
    if (threads <= 0) {
      const double most = std::max(1.0, std::floor(impl->flops / k_flops_per_thread));
      if (most < impl->threads) {
        impl->threads = static_cast<int>(most);
        std::lock_guard lock(g_blas_mutex);
        openblas_set_num_threads(impl->threads);
      }
    }
    const auto numeric_start = std::chrono::steady_clock::now();
    // A structure worked out on the groups is factorised here whatever the thread count: the
    // library's own factorisation reads sizes of workspace that only its analysis sets.
    if (structured ||
        (impl->threads > 1 && impl->factor->is_super && impl->flops >= k_shared_factor_flops)) {
      bool ok = false;
      {
        std::lock_guard lock(g_blas_mutex);
        openblas_set_num_threads(1);
      }
      if (a) {
        cholmod_sparse* matrix = a.release();
        ok = detail::factor_supernodal_parallel(matrix, impl->factor, impl->threads, c);
        if (matrix) cholmod_l_free_sparse(&matrix, c);
      } else {
        const auto parts = static_cast<std::size_t>(impl->threads);
        ok = detail::factor_supernodal_parallel(
            impl->factor, impl->threads, c,
            [&](double* x) {
              add_placed(*structure, *placed, x, parts, diagonal, least_pivot);
              placed.reset();
              return stiff(diagonal);
            },
            least_pivot);
      }
      {
        std::lock_guard lock(g_blas_mutex);
        openblas_set_num_threads(impl->threads);
      }
      if (!ok) return std::nullopt;
    } else {
      const int ok = cholmod_l_factorize(a.get(), impl->factor, c);
      if (!ok || c->status != CHOLMOD_OK || impl->factor->minor < n) return std::nullopt;
    }
    impl->numeric_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - numeric_start).count();
    // The placed route has each supernode's pivots checked as it is factorised.
    if (least_pivot.empty() && !pivots_sound(impl->factor, diagonal)) return std::nullopt;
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

struct OrderingAhead::Worked {
  std::vector<std::int64_t> order;
  std::shared_ptr<const GroupedStructure> structure;
};

std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets,
                                              OrderingAhead* ahead) {
  if (!ahead) return factor(n, triplets, &triplets);
  init_threads();
  std::unique_ptr<OrderingAhead::Worked> worked = ahead->take_all();
  const GroupedStructure* structure = worked ? worked->structure.get() : nullptr;
  return factor(n, triplets, &triplets, 0, [&worked]() -> std::vector<SuiteSparse_long> {
    if (!worked) return {};
    return std::move(worked->order);
  }, structure);
}

bool OrderingAhead::pays(std::size_t n) { return n >= k_dissection_unknowns; }

OrderingAhead::OrderingAhead(std::function<GroupedPattern()> pattern)
    : pattern_(std::move(pattern)) {
  try {
    thread_ = std::thread([this] {
      init_threads();
      result_ = run();
    });
  } catch (const std::system_error&) {  // `take` does the work
  }
}

OrderingAhead::~OrderingAhead() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<OrderingAhead::Worked> OrderingAhead::run() {
  try {
    auto worked = std::make_unique<Worked>();
    const GroupedPattern grouped = pattern_();
    OrderedGroups ordered = ordered_groups(grouped, [&] { return grouped_order(grouped); });
    if (ordered.order.empty()) return worked;
    worked->order = unknowns_in_order(static_cast<std::size_t>(grouped.group_starts.back()),
                                      grouped.group_starts.data(), ordered.order);
    worked->structure = std::move(ordered.structure);
    return worked;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<OrderingAhead::Worked> OrderingAhead::take_all() {
  if (taken_) return nullptr;
  taken_ = true;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    result_ = run();
  }
  return std::move(result_);
}

std::vector<std::int64_t> OrderingAhead::take() {
  std::unique_ptr<Worked> worked = take_all();
  if (!worked) return {};
  return std::move(worked->order);
}

std::optional<SparseFactor> factor_sparse_spd_on_threads(std::size_t n,
                                                         const std::vector<Triplet>& triplets,
                                                         int threads) {
  return factor(n, triplets, nullptr, std::max(threads, 1));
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
  if (impl.factor->is_super) {
    // A dense-block factor goes through the row-block solve, which shares the blocks among the
    // factor's threads where the library's own solve reads them on one.
    std::vector<double> rows(n * k), solved(n * k);
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < n; ++i) rows[i * k + j] = rhs[j][i];
    if (!solve_rows(factor, rows.data(), solved.data(), k)) return std::nullopt;
    std::vector<std::vector<double>> out(k, std::vector<double>(n));
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < n; ++i) out[j][i] = solved[i * k + j];
    return out;
  }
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

bool solve_rows(const SparseFactor& factor, const double* b, double* x, std::size_t count) {
  init_threads();
  SparseFactor::Impl& impl = const_cast<SparseFactor::Impl&>(factor.impl());
  const std::size_t n = impl.n;
  if (count == 0) return true;
  const cholmod_factor* L = impl.factor;
  if (!L->is_super) {
    if (!all_finite(b, n * count)) return false;
    // Small systems keep the simplicial factor: through the library's solve, by columns.
    std::vector<double>& cols = impl.rows;
    cols.resize(n * count);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < count; ++j) cols[j * n + i] = b[i * count + j];
    blas_threads_for_solve(impl.threads);
    if (!solve_in_place(impl, cols.data(), count)) return false;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < count; ++j) x[i * count + j] = cols[j * n + i];
    return true;
  }
  const SuperView view = super_view(L);
  if (!impl.schedule_ready) {
    impl.schedule = tree_schedule(view, n);
    impl.schedule_ready = true;
  }
  const std::size_t extra = impl.schedule ? impl.schedule->merge_into.size() : 0;
  // Groups of four lanes and, for a count of 1 or 2 past a multiple of four, one of two.
  const std::size_t stride = (count + 1) / 2 * 2;
  std::vector<double>& w = impl.rows;
  if (w.capacity() < (n + extra) * stride) {
    w = {};
    detail::reserve_large(w, (n + extra) * stride);
  }
  w.resize((n + extra) * stride);
  int threads = impl.threads;
  {
    std::lock_guard lock(g_blas_mutex);
    threads = std::min(threads, g_blas_limit);
  }
  bool timed = false;
  threads = impl.row_threads.next(threads, timed);
  const auto solve_start = std::chrono::steady_clock::now();
  // Rows in and out of the factor's order, shared among the same threads: each row is read from
  // where the permutation puts it, a cache miss or two that one thread would wait on alone.
  // Every lane of a row is set, the padding to zero.
  const auto* perm = static_cast<const SuiteSparse_long*>(L->Perm);
  const std::size_t parts = n * count < k_parallel_pass_entries
                                ? 1
                                : static_cast<std::size_t>(std::max(threads, 1));
  std::vector<char> finite(parts, 1);
  run_parts(parts, [&](std::size_t part) {
    for (std::size_t k = n * part / parts, end = n * (part + 1) / parts; k < end; ++k) {
      const double* from = b + static_cast<std::size_t>(perm[k]) * count;
      double* row = w.data() + k * stride;
      if (!all_finite(from, count)) finite[part] = 0;
      std::copy(from, from + count, row);
      std::fill(row + count, row + stride, 0.0);
    }
  });
  std::fill(w.begin() + static_cast<std::ptrdiff_t>(n * stride), w.end(), 0.0);
  if (!std::all_of(finite.begin(), finite.end(), [](char ok) { return ok != 0; })) return false;
  if (impl.schedule)
    tree_solve(view, *impl.schedule, n, w.data(), stride, threads);
  else
    super_solve_shared(view, w.data(), stride, threads);
  run_parts(parts, [&](std::size_t part) {
    for (std::size_t k = n * part / parts, end = n * (part + 1) / parts; k < end; ++k) {
      const double* row = w.data() + k * stride;
      if (!all_finite(row, count)) finite[part] = 0;
      std::copy(row, row + count, x + static_cast<std::size_t>(perm[k]) * count);
    }
  });
  if (timed)
    impl.row_threads.took(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - solve_start).count(),
        stride);
  return std::all_of(finite.begin(), finite.end(), [](char ok) { return ok != 0; });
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

void detail::blas_one_thread_until_next_solve() {
  init_threads();
  std::lock_guard lock(g_blas_mutex);
  if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
}

}  // namespace talvorn
