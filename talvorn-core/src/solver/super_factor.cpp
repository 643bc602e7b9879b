#include "solver/super_factor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "solver/blas.hpp"
#include "solver/cpu_features.hpp"
#include "solver/run_parts.hpp"

namespace talvorn::detail {
namespace {

using Int = SuiteSparse_long;

// Rows of a block taken together in one update or one triangular solve, and columns of a dense
// block factorised at once. Both are fixed, so every entry is computed the same way whichever
// thread takes which rows.
constexpr Int k_rows = 128;
constexpr Int k_panel = 96;
constexpr Int k_columns = 32;
// Supernodes with at least this many operations share their loops among the threads.
constexpr double k_shared_supernode_flops = 1.6e7;

// Pauses a thread with nothing to do spins before it sleeps until there is: a few tenths of a
// millisecond (20,000 pauses took 0.4 ms on the machines measured), enough to bridge the gaps
// between the items of a shared supernode while every thread has a processor.
constexpr int k_spins_before_sleep = 20000;

void relax() {
#if defined(__x86_64__)
  _mm_pause();
#endif
}

// Products of the updates with at most this many terms per entry are computed here: the library's
// call, with its packing of both operands, costs more than their arithmetic.
constexpr int k_small_product_terms = 32;
// Supernodes of at most this many columns are factorised column by column here, diagonal block and
// rows below at once, for the same reason.
constexpr std::ptrdiff_t k_small_supernode_columns = 32;

// w (m × n, by columns, leading dimension m) = a · bᵀ, for a m × t and b n × t, both by columns
// with leading dimension ld. Each entry sums its terms in order, whichever path computes it.
void small_product_plain(const double* a, const double* b, int m, int n, int t, int ld,
                         double* w) {
  for (int j = 0; j < n; ++j) {
    double* wj = w + static_cast<std::ptrdiff_t>(j) * m;
    for (int i = 0; i < m; ++i) wj[i] = 0.0;
    for (int p = 0; p < t; ++p) {
      const double bj = b[j + static_cast<std::ptrdiff_t>(p) * ld];
      const double* ap = a + static_cast<std::ptrdiff_t>(p) * ld;
      for (int i = 0; i < m; ++i) wj[i] += ap[i] * bj;
    }
  }
}

#if defined(__x86_64__)
// The same in blocks of 8 rows × 4 columns held in registers; the rows and columns left over go
// through the plain loop.
__attribute__((target("avx2,fma"))) void small_product_avx2(const double* a, const double* b,
                                                             int m, int n, int t, int ld,
                                                             double* w) {
  const int m8 = m - m % 8, n4 = n - n % 4;
  for (int j0 = 0; j0 < n4; j0 += 4) {
    for (int i0 = 0; i0 < m8; i0 += 8) {
      __m256d c[4][2];
      for (auto& col : c) col[0] = col[1] = _mm256_setzero_pd();
      for (int p = 0; p < t; ++p) {
        const double* ap = a + i0 + static_cast<std::ptrdiff_t>(p) * ld;
        const double* bp = b + j0 + static_cast<std::ptrdiff_t>(p) * ld;
        const __m256d a0 = _mm256_loadu_pd(ap), a1 = _mm256_loadu_pd(ap + 4);
        for (int j = 0; j < 4; ++j) {
          const __m256d bj = _mm256_broadcast_sd(bp + j);
          c[j][0] = _mm256_fmadd_pd(a0, bj, c[j][0]);
          c[j][1] = _mm256_fmadd_pd(a1, bj, c[j][1]);
        }
      }
      for (int j = 0; j < 4; ++j) {
        double* wj = w + static_cast<std::ptrdiff_t>(j0 + j) * m + i0;
        _mm256_storeu_pd(wj, c[j][0]);
        _mm256_storeu_pd(wj + 4, c[j][1]);
      }
    }
    if (m8 < m)
      for (int j = j0; j < j0 + 4; ++j)
        for (int i = m8; i < m; ++i) {
          double sum = 0.0;
          for (int p = 0; p < t; ++p)
            sum = std::fma(a[i + static_cast<std::ptrdiff_t>(p) * ld],
                           b[j + static_cast<std::ptrdiff_t>(p) * ld], sum);
          w[static_cast<std::ptrdiff_t>(j) * m + i] = sum;
        }
  }
  if (n4 < n)
    small_product_plain(a, b + n4, m, n - n4, t, ld, w + static_cast<std::ptrdiff_t>(n4) * m);
}
#endif

// The block w (m rows, by columns, one per column of `columns`) subtracted from the supernode's
// values l (leading dimension nr): its rows [from[r], from[r + 1]) land on the rows from onto[r]
// on, and its column jj on the column columns[jj] − first. The runs are short (the unknowns of a
// node or a few), so the whole block is done in one call.
struct Scatter {
  const Int* from;
  const Int* onto;
  Int runs;
  const Int* columns;
  Int first;
};

// Calls Run(to, from, count) for each run of each column of the block: the loops of both kinds
// of subtraction below, inlined into each so that its run is inlined too.
template <void (*Run)(double*, const double*, Int)>
[[gnu::always_inline]] inline void each_run(double* l, Int nr, const double* w, Int m, Int nn,
                                            const Scatter& at) {
  for (Int jj = 0; jj < nn; ++jj) {
    double* col = l + (at.columns[jj] - at.first) * nr;
    const double* wj = w + jj * m;
    for (Int r = 0; r < at.runs; ++r)
      Run(col + at.onto[r], wj + at.from[r], at.from[r + 1] - at.from[r]);
  }
}

void subtract_run_plain(double* to, const double* from, Int n) {
  for (Int i = 0; i < n; ++i) to[i] -= from[i];
}

void subtract_block_plain(double* l, Int nr, const double* w, Int m, Int nn, const Scatter& at) {
  each_run<subtract_run_plain>(l, nr, w, m, nn, at);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) inline void subtract_run_avx2(double* to, const double* from,
                                                                   Int n) {
  Int i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(to + i, _mm256_sub_pd(_mm256_loadu_pd(to + i), _mm256_loadu_pd(from + i)));
  if (i + 2 <= n) {
    _mm_storeu_pd(to + i, _mm_sub_pd(_mm_loadu_pd(to + i), _mm_loadu_pd(from + i)));
    i += 2;
  }
  if (i < n) to[i] -= from[i];
}

__attribute__((target("avx2,fma"))) void subtract_block_avx2(double* l, Int nr, const double* w,
                                                              Int m, Int nn, const Scatter& at) {
  each_run<subtract_run_avx2>(l, nr, w, m, nn, at);
}
#endif

void subtract_block(double* l, Int nr, const double* w, Int m, Int nn, const Scatter& at) {
#if defined(__x86_64__)
  if (have_avx2_fma()) return subtract_block_avx2(l, nr, w, m, nn, at);
#endif
  subtract_block_plain(l, nr, w, m, nn, at);
}

// y[0, n) −= a · x[0, n).
void subtract_scaled_plain(double* y, const double* x, double a, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; ++i) y[i] -= a * x[i];
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void subtract_scaled_avx2(double* y, const double* x,
                                                               double a, std::ptrdiff_t n) {
  const __m256d va = _mm256_set1_pd(a);
  std::ptrdiff_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(y + i, _mm256_fnmadd_pd(va, _mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i)));
  for (; i < n; ++i) y[i] = std::fma(-a, x[i], y[i]);
}
#endif

void subtract_scaled(double* y, const double* x, double a, std::ptrdiff_t n) {
#if defined(__x86_64__)
  if (have_avx2_fma()) return subtract_scaled_avx2(y, x, a, n);
#endif
  subtract_scaled_plain(y, x, a, n);
}

void small_product(const double* a, const double* b, int m, int n, int t, int ld, double* w) {
#if defined(__x86_64__)
  if (have_avx2_fma()) return small_product_avx2(a, b, m, n, t, ld, w);
#endif
  small_product_plain(a, b, m, n, t, ld, w);
}

struct Factoriser {
  Int n = 0;
  Int nsuper = 0;
  const Int* super = nullptr;
  const Int* pi = nullptr;
  const Int* px = nullptr;
  const Int* s = nullptr;
  double* x = nullptr;
  // The permuted matrix, lower triangle by columns; or, when `loaded`, nothing: the values of the
  // factor hold it already.
  std::vector<Int> bp, bi;
  std::vector<double> bx;
  bool loaded = false;
  // For each supernode, the supernodes below it whose rows reach its columns, in ascending order.
  std::vector<Int> up, ui;
  // When given, for each column, the square its pivot must exceed.
  const double* least_pivot = nullptr;
  // Asked when the caller no longer wants the factor: the work ends at the next supernode, or
  // the next panel of a wide one, and the factorisation fails.
  std::stop_token stop;

  // Whether the pivots of supernode k, once factorised, are numbers whose squares exceed their
  // least: checked by the thread that factorised it, while its block is at hand.
  bool pivots_pass(Int k) const {
    if (!least_pivot) return true;
    const Int nc = ncol(k), nr = nrow(k);
    const double* l = x + px[k];
    for (Int j = 0; j < nc; ++j)
      if (!pivot_passes(l[j + j * nr], least_pivot[super[k] + j])) return false;
    return true;
  }

  Int ncol(Int k) const { return super[k + 1] - super[k]; }
  Int nrow(Int k) const { return pi[k + 1] - pi[k]; }

  // Zeroes the columns [j0, j1) of supernode k and adds the matrix's entries in.
  void load(Int k, Int j0, Int j1, const Int* map) const {
    const Int nr = nrow(k);
    double* l = x + px[k];
    for (Int j = j0; j < j1; ++j) {
      double* col = l + j * nr;
      std::memset(col, 0, static_cast<std::size_t>(nr) * sizeof(double));
      const Int c = super[k] + j;
      for (Int e = bp[c]; e < bp[c + 1]; ++e) col[map[bi[e]]] += bx[e];
    }
  }

  // Subtracts from the rows [r0, r1) of supernode k what every supernode below it contributes, in
  // the columns on or left of the diagonal: the factor is the lower triangle.
  void update(Int k, Int r0, Int r1, const Int* map, double* work) const {
    // Row r of the block reaches column r at most.
    const Int k1 = super[k], k2 = k1 + std::min(ncol(k), r1), nr = nrow(k);
    const Int* rows = s + pi[k];
    const Int g0 = rows[r0], g1 = rows[r1 - 1];
    double* l = x + px[k];
    for (Int u = up[k]; u < up[k + 1]; ++u) {
      // The supernodes at the top take the updates of thousands below them.
      if (stop.stop_requested()) return;
      const Int d = ui[u];
      const Int dc = ncol(d), dr = nrow(d);
      const Int* rd = s + pi[d];
      const Int p1 = std::lower_bound(rd + dc, rd + dr, k1) - rd;
      const Int p2 = std::lower_bound(rd + p1, rd + dr, k2) - rd;
      const Int q1 = std::lower_bound(rd + p1, rd + dr, g0) - rd;
      const Int q2 = std::upper_bound(rd + q1, rd + dr, g1) - rd;
      if (p2 == p1 || q2 == q1) continue;
      const int m = static_cast<int>(q2 - q1), nn = static_cast<int>(p2 - p1);
      const int kk = static_cast<int>(dc), ld = static_cast<int>(dr);
      const double one = 1.0, zero = 0.0;
      const double* ld_x = x + px[d];
      if (kk <= k_small_product_terms) {
        small_product(ld_x + q1, ld_x + p1, m, nn, kk, ld, work);
      } else {
        dgemm_("N", "T", &m, &nn, &kk, &one, ld_x + q1, &ld, ld_x + p1, &ld, &zero, work, &m);
      }
      // The rows of d land on rows of k in stretches of consecutive ones (the unknowns of one
      // node at least), each subtracted as one run. A block has at most k_rows rows.
      Int from[k_rows + 1], onto[k_rows];
      Int runs = 0;
      for (Int ii = 0; ii < m; ++ii) {
        const Int target = map[rd[q1 + ii]];
        if (runs == 0 || target != onto[runs - 1] + (ii - from[runs - 1])) {
          from[runs] = ii;
          onto[runs] = target;
          ++runs;
        }
      }
      from[runs] = m;
      subtract_block(l, nr, work, m, nn, Scatter{from, onto, runs, rd + p1, k1});
    }
  }

  // L·Lᵀ of a narrow supernode, whole, one column after the other: each column takes what the
  // columns before it contribute, then is divided by its pivot. False when a pivot is not
  // positive.
  bool factor_narrow(Int k) const {
    const Int nc = ncol(k), nr = nrow(k);
    double* l = x + px[k];
    for (Int j = 0; j < nc; ++j) {
      double* col = l + j * nr;
      for (Int p = 0; p < j; ++p) {
        const double* prior = l + p * nr;
        subtract_scaled(col + j, prior + j, prior[j], nr - j);
      }
      const double pivot = col[j];
      if (!(pivot > 0.0)) return false;  // also a pivot that is no number
      const double root = std::sqrt(pivot), inverse = 1.0 / root;
      col[j] = root;
      for (Int i = j + 1; i < nr; ++i) col[i] *= inverse;
    }
    return true;
  }

  bool factor_panel(Int k, Int jb, Int je) const {
    const int nr = static_cast<int>(nrow(k)), w = static_cast<int>(je - jb);
    int info = 0;
    dpotrf_("L", &w, x + px[k] + jb + jb * nr, &nr, &info);
    return info == 0;
  }

  void solve_rows(Int k, Int jb, Int je, Int r0, Int r1) const {
    const int nr = static_cast<int>(nrow(k)), w = static_cast<int>(je - jb);
    const int m = static_cast<int>(r1 - r0);
    const double one = 1.0;
    double* l = x + px[k];
    dtrsm_("R", "L", "T", "N", &m, &w, &one, l + jb + jb * nr, &nr, l + r0 + jb * nr, &nr);
  }

  // The columns [c0, c1) of the rows [r0, r1) of supernode k, left of the diagonal, less what the
  // solved panel [jb, je) contributes to them.
  void trailing(Int k, Int jb, Int je, Int r0, Int r1, Int c0, Int c1) const {
    const int nr = static_cast<int>(nrow(k)), w = static_cast<int>(je - jb);
    const int m = static_cast<int>(r1 - r0);
    const int cols = static_cast<int>(std::min({ncol(k), r1, c1}) - c0);
    if (cols <= 0) return;
    const double minus = -1.0, one = 1.0;
    double* l = x + px[k];
    dgemm_("N", "T", &m, &cols, &w, &minus, l + r0 + jb * nr, &nr, l + c0 + jb * nr, &nr, &one,
           l + r0 + c0 * nr, &nr);
  }

  // The strict upper triangle of the diagonal block holds partial sums of no use: zero, as the
  // library leaves it. They lie in a band along the diagonal: the values start at zero there (or
  // are zeroed with the whole column as the matrix is loaded), and every block of rows updated
  // at once spans at most k_rows rows, reaching no column past its last row; the diagonal
  // blocks' own factorisations write their lower triangles only.
  void clear_upper(Int k) const {
    const Int nc = ncol(k), nr = nrow(k);
    double* l = x + px[k];
    for (Int j = 1; j < nc; ++j) {
      const Int from = std::max<Int>(0, j - k_rows);
      std::memset(l + j * nr + from, 0, static_cast<std::size_t>(j - from) * sizeof(double));
    }
  }

  // One supernode; `each(count, body)` runs body(i, worker) for i in [0, count). With `tiled`, the
  // loops are cut finer, for threads to share them.
  template <class Each>
  bool process(Int k, Int* map, double* const* work, bool tiled, Each&& each) const {
    const Int nc = ncol(k), nr = nrow(k);
    const Int* rows = s + pi[k];
    for (Int i = 0; i < nr; ++i) map[rows[i]] = i;
    const auto chunks = [](Int from, Int to, Int size) {
      return static_cast<std::size_t>((to - from + size - 1) / size);
    };
    if (!loaded) {
      each(chunks(0, nc, k_columns), [&](std::size_t c, int) {
        const Int j0 = static_cast<Int>(c) * k_columns;
        load(k, j0, std::min(j0 + k_columns, nc), map);
      });
    }
    // A block of rows further down reaches more columns, so more work: those go first, and the
    // threads finish together.
    if (up[k + 1] > up[k]) {
      const std::size_t count = chunks(0, nr, k_rows);
      each(count, [&](std::size_t c, int w) {
        const Int r0 = static_cast<Int>(count - 1 - c) * k_rows;
        update(k, r0, std::min(r0 + k_rows, nr), map, work[w]);
      });
      if (stop.stop_requested()) return false;  // the updates were cut short
    }
    if (nc <= k_small_supernode_columns) {
      if (!factor_narrow(k)) return false;
      clear_upper(k);
      return true;
    }
    std::vector<std::pair<Int, Int>> tiles;
    for (Int jb = 0; jb < nc; jb += k_panel) {
      const Int je = std::min(jb + k_panel, nc);
      // The widest supernodes (the last separators) take seconds alone.
      if (stop.stop_requested()) return false;
      if (!factor_panel(k, jb, je)) return false;
      if (je == nr) break;
      each(chunks(je, nr, k_rows), [&](std::size_t c, int) {
        const Int r0 = je + static_cast<Int>(c) * k_rows;
        solve_rows(k, jb, je, r0, std::min(r0 + k_rows, nr));
      });
      if (je < nc) {
        // Shared among threads, in square tiles of k_rows, each row of tiles reaching the diagonal
        // at most: the tiles cost about the same, so the threads finish together even when few
        // rows are left. On one thread, whole rows of tiles, in fewer calls. The lowest first.
        const Int row_tiles = (nr - je + k_rows - 1) / k_rows;
        const Int width = tiled ? k_rows : nc - je;
        const Int column_tiles = (nc - je + width - 1) / width;
        tiles.clear();
        for (Int r = row_tiles; r-- > 0;)
          for (Int c = 0; c <= std::min(r * k_rows / width, column_tiles - 1); ++c)
            tiles.emplace_back(r, c);
        each(tiles.size(), [&](std::size_t t, int) {
          if (stop.stop_requested()) return;  // the next panel ends the supernode
          const Int r0 = je + tiles[t].first * k_rows, c0 = je + tiles[t].second * width;
          trailing(k, jb, je, r0, std::min(r0 + k_rows, nr), c0, c0 + width);
        });
      }
    }
    clear_upper(k);
    return true;
  }
};

// Threads that factorise the supernodes as they become ready, the calling thread among them. A
// supernode is ready once those below it are done; of the ready ones a thread takes the one with
// the most work between it and the root, so the longest chains start first. A large supernode
// shares its loops as jobs, and a thread with nothing more urgent to do takes their items.
// Every supernode, and every item of a job, is computed the same way whichever thread takes it.
class Schedule {
 public:
  // `parent` is the tree of the supernodes (−1 for a root), children before their parents;
  // `urgency` the work from each supernode to its root; `shared` whether a supernode shares its
  // loops.
  Schedule(const Factoriser& f, const std::vector<Int>& parent, std::vector<double> urgency,
           std::vector<char> shared, std::vector<std::vector<Int>>& maps,
           std::vector<double*>& rooms)
      : f_(f),
        parent_(parent),
        urgency_(std::move(urgency)),
        shared_(std::move(shared)),
        maps_(maps),
        rooms_(rooms),
        waiting_(parent.size(), 0),
        left_(parent.size()) {
    for (Int p : parent_)
      if (p >= 0) ++waiting_[static_cast<std::size_t>(p)];
    for (std::size_t k = 0; k < parent_.size(); ++k)
      if (waiting_[k] == 0) ready_.push({urgency_[k], static_cast<Int>(k)});
  }
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  // Runs on `threads` threads at most (the caller one of them); true once every supernode is
  // factorised, false as soon as one fails.
  bool run(int threads) {
    if (left_ == 0) return true;
    // A part that runs after the others are done (no thread could be started for it) finds
    // nothing left and returns.
    run_parts(static_cast<std::size_t>(std::max(threads, 1)),
              [this](std::size_t id) { serve(static_cast<int>(id)); });
    return !failed_;
  }
  // Whether the failure was memory that a supernode could not get.
  bool out_of_memory() const { return out_of_memory_; }

 private:
  struct Job {
    const std::function<void(std::size_t, int)>* body = nullptr;
    std::size_t count = 0;
    double urgency = 0.0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> left{0};   // items not finished
    std::atomic<int> users{0};          // threads that may still take an item
  };

  // Runs body(i, worker) for i in [0, count), shared with the idle threads.
  template <class Body>
  void share(Int k, int id, std::size_t count, Body&& body) {
    if (count <= 1) {
      for (std::size_t i = 0; i < count; ++i) body(i, id);
      return;
    }
    const std::function<void(std::size_t, int)> call = [&body](std::size_t i, int w) {
      body(i, w);
    };
    Job job;
    job.body = &call;
    job.count = count;
    job.urgency = urgency_[static_cast<std::size_t>(k)];
    job.left.store(count);
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(&job);
      changed();
    }
    take_items(job, id);
    std::unique_lock lock(mutex_);
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    // The items still running on other threads: a short spin bridges the usual wait of a
    // fraction of an item; a thread that other work keeps off its processor is waited for
    // asleep, which leaves the processor to it.
    const auto done = [&job] {
      return job.left.load(std::memory_order_acquire) == 0 &&
             job.users.load(std::memory_order_acquire) == 0;
    };
    if (done()) return;
    lock.unlock();
    for (int spin = 0; spin < k_spins_before_sleep && !done(); ++spin) relax();
    lock.lock();
    job_done_.wait(lock, done);
  }

  static void take_items(Job& job, int id) {
    for (std::size_t i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
      (*job.body)(i, id);
      job.left.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  bool process(Int k, int id) {
    if (f_.stop.stop_requested()) return false;
    Int* map = maps_[static_cast<std::size_t>(id)].data();
    if (!shared_[static_cast<std::size_t>(k)]) {
      const auto alone = [id](std::size_t count, auto&& body) {
        for (std::size_t i = 0; i < count; ++i) body(i, id);
      };
      return f_.process(k, map, rooms_.data(), false, alone) && f_.pivots_pass(k);
    }
    const auto shared = [this, k, id](std::size_t count, auto&& body) {
      share(k, id, count, body);
    };
    return f_.process(k, map, rooms_.data(), true, shared) && f_.pivots_pass(k);
  }

  // Under the lock: something new to take.
  void changed() {
    generation_.fetch_add(1, std::memory_order_release);
    if (sleepers_ > 0) wake_.notify_all();
  }

  void serve(int id) {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      Job* job = nullptr;
      for (Job* open : jobs_)
        if (open->next.load() < open->count && (!job || open->urgency > job->urgency)) job = open;
      if (!ready_.empty() && (!job || ready_.top().first > job->urgency)) {
        const Int k = ready_.top().second;
        ready_.pop();
        lock.unlock();
        bool ok = false;
        try {
          ok = process(k, id);
        } catch (const std::bad_alloc&) {
          // Ends the factorisation like a failed pivot; the caller hears which it was.
          out_of_memory_ = true;
        }
        lock.lock();
        finish(k, ok);
        continue;
      }
      if (job) {
        job->users.fetch_add(1);
        lock.unlock();
        take_items(*job, id);
        lock.lock();
        // Under the lock: the job's owner cannot see it done, and take it away, before the
        // notice is given.
        if (job->users.fetch_sub(1, std::memory_order_release) == 1) job_done_.notify_all();
        continue;
      }
      // Nothing to take: spin a little (the jobs of one supernode follow each other closely),
      // then sleep until something changes.
      const std::uint64_t seen = generation_.load(std::memory_order_acquire);
      lock.unlock();
      for (int spin = 0;
           spin < k_spins_before_sleep && generation_.load(std::memory_order_acquire) == seen;
           ++spin)
        relax();
      lock.lock();
      if (!stop_ && generation_.load(std::memory_order_acquire) == seen) {
        ++sleepers_;
        wake_.wait(lock, [&] { return stop_ || generation_.load() != seen; });
        --sleepers_;
      }
    }
  }

  // Under the lock: supernode k is done.
  void finish(Int k, bool ok) {
    if (!ok) {
      failed_ = true;
      stop_ = true;
    } else if (--left_ == 0) {
      stop_ = true;
    } else {
      const Int p = parent_[static_cast<std::size_t>(k)];
      if (p >= 0 && --waiting_[static_cast<std::size_t>(p)] == 0)
        ready_.push({urgency_[static_cast<std::size_t>(p)], p});
    }
    changed();
    if (stop_) wake_.notify_all();
  }

  const Factoriser& f_;
  const std::vector<Int>& parent_;
  const std::vector<double> urgency_;
  const std::vector<char> shared_;
  std::vector<std::vector<Int>>& maps_;
  std::vector<double*>& rooms_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable job_done_;  // a job's last helper has left it
  std::atomic<std::uint64_t> generation_{0};
  int sleepers_ = 0;
  std::vector<Int> waiting_;  // children not yet done
  std::size_t left_;          // supernodes not yet done
  std::priority_queue<std::pair<double, Int>> ready_;
  std::vector<Job*> jobs_;
  bool stop_ = false;
  bool failed_ = false;
  std::atomic<bool> out_of_memory_{false};
};

}  // namespace

bool factor_supernodal_parallel(cholmod_sparse*& a, cholmod_factor* L, int threads,
                                cholmod_common* c, std::stop_token stop) {
  if (!L->is_super || a->stype <= 0 || !a->packed) return false;
  try {
    // The permuted lower triangle, the columns of `a` taken in consecutive shares.
    const auto n = static_cast<Int>(L->n);
    const Int* perm = static_cast<const Int*>(L->Perm);
    std::vector<Int> pinv(static_cast<std::size_t>(n));
    for (Int k = 0; k < n; ++k) pinv[static_cast<std::size_t>(perm[k])] = k;
    const Int* ap = static_cast<const Int*>(a->p);
    const Int* ai = static_cast<const Int*>(a->i);
    const double* ax = static_cast<const double*>(a->x);
    const auto shares = static_cast<std::size_t>(std::max(threads, 1));
    LowerColumns lower = gather_lower(n, shares, [&](std::size_t p, auto&& add) {
      for (Int j = n * static_cast<Int>(p) / static_cast<Int>(shares),
               end = n * static_cast<Int>(p + 1) / static_cast<Int>(shares);
           j < end; ++j)
        for (Int e = ap[j]; e < ap[j + 1]; ++e)
          if (ai[e] <= j) add(pinv[ai[e]], pinv[j], ax[e]);
    });
    cholmod_l_free_sparse(&a, c);
    return factor_supernodal_parallel(lower, L, threads, c, std::move(stop));
  } catch (const std::bad_alloc&) {
    c->status = CHOLMOD_OUT_OF_MEMORY;
    return false;
  }
}

namespace {

// `f` with its matrix and the values of `L`: the numeric factorisation on `threads` threads.
bool factorise(Factoriser& f, cholmod_factor* L, int threads) {
  const Int n = f.n, ns = f.nsuper;
  const auto workers = static_cast<std::size_t>(std::max(threads, 1));

  // Supernode of each column, the tree and the lists of updates.
  std::vector<Int> owner_of(static_cast<std::size_t>(n));
  for (Int k = 0; k < ns; ++k)
    for (Int j = f.super[k]; j < f.super[k + 1]; ++j) owner_of[j] = k;
  std::vector<Int> parent(static_cast<std::size_t>(ns), -1);
  f.up.assign(static_cast<std::size_t>(ns) + 1, 0);
  auto each_target = [&](Int d, auto&& fn) {
    const Int* rd = f.s + f.pi[d];
    Int last = -1;
    for (Int p = f.ncol(d); p < f.nrow(d); ++p) {
      const Int t = owner_of[rd[p]];
      if (t != last) fn(t);
      last = t;
    }
  };
  for (Int d = 0; d < ns; ++d) {
    if (f.nrow(d) > f.ncol(d)) parent[d] = owner_of[f.s[f.pi[d] + f.ncol(d)]];
    each_target(d, [&](Int t) { ++f.up[t + 1]; });
  }
  for (Int k = 0; k < ns; ++k) f.up[k + 1] += f.up[k];
  f.ui.resize(static_cast<std::size_t>(f.up[ns]));
  {
    std::vector<Int> next(f.up.begin(), f.up.end() - 1);
    for (Int d = 0; d < ns; ++d) each_target(d, [&](Int t) { f.ui[next[t]++] = d; });
  }

  // Work of each supernode (the updates it takes and its own factorisation, in operations),
  // and from it to its root.
  std::vector<double> cost(static_cast<std::size_t>(ns), 0.0);
  for (Int k = 0; k < ns; ++k) {
    const double col = static_cast<double>(f.ncol(k));
    const double below = static_cast<double>(f.nrow(k) - f.ncol(k));
    double work_k = col * col * col / 3.0 + col * col * below;
    const Int k1 = f.super[k], k2 = f.super[k + 1];
    for (Int u = f.up[k]; u < f.up[k + 1]; ++u) {
      const Int d = f.ui[u];
      const Int* rd = f.s + f.pi[d];
      const Int* end = rd + f.nrow(d);
      const Int* first = std::lower_bound(rd + f.ncol(d), end, k1);
      const Int* last = std::lower_bound(first, end, k2);
      const double reach = static_cast<double>(last - first);
      const double rows = static_cast<double>(end - first);
      work_k += static_cast<double>(f.ncol(d)) * (2.0 * rows - reach + 1.0) * reach;
    }
    cost[k] = work_k;
  }
  std::vector<double> urgency(cost);
  for (Int k = ns; k-- > 0;)
    if (parent[k] >= 0) urgency[k] += urgency[parent[k]];
  std::vector<char> shared(static_cast<std::size_t>(ns), 0);
  for (Int k = 0; k < ns; ++k) shared[k] = cost[k] >= k_shared_supernode_flops ? 1 : 0;

  Int widest = 1;
  for (Int k = 0; k < ns; ++k) widest = std::max(widest, f.ncol(k));
  std::vector<std::vector<Int>> maps(workers, std::vector<Int>(static_cast<std::size_t>(n)));
  // Each update writes its block before reading it, and most only need the start of the room:
  // left untouched, the rest costs no page of memory.
  std::vector<std::unique_ptr<double[]>> work(workers);
  std::vector<double*> rooms(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    work[w] = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(k_rows * widest));
    rooms[w] = work[w].get();
  }
  Schedule schedule(f, parent, std::move(urgency), std::move(shared), maps, rooms);
  if (!schedule.run(static_cast<int>(workers))) {
    if (schedule.out_of_memory()) throw std::bad_alloc();
    return false;
  }
  L->minor = L->n;
  return true;
}

// A factorisation of the structure of `L`, its values not yet allocated.
Factoriser structure_of(const cholmod_factor* L) {
  Factoriser f;
  f.n = static_cast<Int>(L->n);
  f.nsuper = static_cast<Int>(L->nsuper);
  f.super = static_cast<const Int*>(L->super);
  f.pi = static_cast<const Int*>(L->pi);
  f.px = static_cast<const Int*>(L->px);
  f.s = static_cast<const Int*>(L->s);
  return f;
}

}  // namespace

bool factor_supernodal_parallel(LowerColumns& lower, cholmod_factor* L, int threads,
                                cholmod_common* c, std::stop_token stop) {
  if (!L->is_super || lower.starts.size() != L->n + 1) return false;
  try {
    Factoriser f = structure_of(L);
    f.stop = std::move(stop);
    f.bp = std::move(lower.starts);
    f.bi = std::move(lower.rows);
    f.bx = std::move(lower.values);
    lower = {};
    if (!cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, c) || !L->x) return false;
    f.x = static_cast<double*>(L->x);
    return factorise(f, L, threads);
  } catch (const std::bad_alloc&) {
    c->status = CHOLMOD_OUT_OF_MEMORY;
    return false;
  }
}

bool factor_supernodal_parallel(cholmod_factor* L, int threads, cholmod_common* c,
                                const std::function<bool(double* x)>& fill,
                                const std::vector<double>& least_pivot, std::stop_token stop) {
  if (!L->is_super) return false;
  try {
    Factoriser f = structure_of(L);
    f.stop = std::move(stop);
    f.loaded = true;
    if (!cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, c) || !L->x) return false;
    // Values that start at zero: fresh pages from the system, which come zeroed. They are mapped
    // in as the entries land, each thread adding into its own share of them, so the threads
    // share that work too (taking them in advance on fewer threads was slower, and much slower
    // when the system has to find the memory first).
    const std::size_t size = std::max<std::size_t>(L->xsize, 1);
    L->x = cholmod_l_free(L->xsize, sizeof(double), L->x, c);
    L->x = cholmod_l_calloc(size, sizeof(double), c);
    if (!L->x) return false;
    f.x = static_cast<double*>(L->x);
    if (!fill(f.x)) return false;
    if (!least_pivot.empty()) {
      if (least_pivot.size() != L->n) return false;
      f.least_pivot = least_pivot.data();
    }
    return factorise(f, L, threads);
  } catch (const std::bad_alloc&) {
    c->status = CHOLMOD_OUT_OF_MEMORY;
    return false;
  }
}

}  // namespace talvorn::detail
