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
#include <queue>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "solver/blas.hpp"
#include "solver/cpu_features.hpp"

namespace talvorn::detail {
namespace {

using Int = SuiteSparse_long;

// Rows of a block taken together in one update or one triangular solve, and columns of a dense
// block factorised at once. Both are fixed, so every entry is computed the same way whichever
// thread takes which rows.
constexpr Int k_rows = 128;
constexpr Int k_panel = 96;
constexpr Int k_columns = 32;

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

// to[0, n) −= w[0, n).
void subtract_plain(double* to, const double* w, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; ++i) to[i] -= w[i];
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void subtract_avx2(double* to, const double* w,
                                                        std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(to + i, _mm256_sub_pd(_mm256_loadu_pd(to + i), _mm256_loadu_pd(w + i)));
  for (; i < n; ++i) to[i] -= w[i];
}
#endif

void subtract(double* to, const double* w, std::ptrdiff_t n) {
#if defined(__x86_64__)
  if (have_avx2_fma()) return subtract_avx2(to, w, n);
#endif
  subtract_plain(to, w, n);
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

// A few threads that run the items of one job at a time, the calling thread among them. Between
// jobs the helpers spin a little (the jobs of one block follow each other closely), then sleep.
class Team {
 public:
  explicit Team(int threads) {
    try {
      for (int id = 1; id < threads; ++id) helpers_.emplace_back([this, id] { serve(id); });
    } catch (const std::system_error&) {  // fewer helpers: the caller takes their share
    }
  }
  ~Team() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  int size() const { return static_cast<int>(helpers_.size()) + 1; }

  // Calls body(item, worker) for every item of [0, count), worker being 0 for the caller and
  // 1…size()−1 for the helpers; returns once all are done.
  void run(std::size_t count, const std::function<void(std::size_t, int)>& body) {
    if (count == 0) return;
    if (helpers_.empty() || count == 1) {
      for (std::size_t i = 0; i < count; ++i) body(i, 0);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      body_ = &body;
      count_ = count;
      next_.store(0);
      busy_.store(static_cast<int>(helpers_.size()));
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    work(0);
    while (busy_.load() != 0) relax();
  }

 private:
  void work(int id) {
    for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) (*body_)(i, id);
  }

  void serve(int id) {
    std::uint64_t seen = 0;
    for (;;) {
      std::uint64_t now = generation_.load();
      for (int spin = 0; now == seen && spin < 20000; ++spin) {
        relax();
        now = generation_.load();
      }
      if (now == seen) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_.load() != seen; });
        now = generation_.load();
      }
      seen = now;
      if (stop_) return;
      work(id);
      busy_.fetch_sub(1);
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::size_t> next_{0};
  std::atomic<int> busy_{0};
  const std::function<void(std::size_t, int)>* body_ = nullptr;
  std::size_t count_ = 0;
  bool stop_ = false;
};

struct Factoriser {
  Int n = 0;
  Int nsuper = 0;
  const Int* super = nullptr;
  const Int* pi = nullptr;
  const Int* px = nullptr;
  const Int* s = nullptr;
  double* x = nullptr;
  // The permuted matrix, lower triangle by columns.
  std::vector<Int> bp, bi;
  std::vector<double> bx;
  // For each supernode, the supernodes below it whose rows reach its columns, in ascending order.
  std::vector<Int> up, ui;
  std::atomic<bool> failed{false};

  Int ncol(Int k) const { return super[k + 1] - super[k]; }
  Int nrow(Int k) const { return pi[k + 1] - pi[k]; }

  // Zeroes the columns [j0, j1) of supernode k and puts the matrix's entries in.
  void load(Int k, Int j0, Int j1, const Int* map) const {
    const Int nr = nrow(k);
    double* l = x + px[k];
    for (Int j = j0; j < j1; ++j) {
      double* col = l + j * nr;
      std::memset(col, 0, static_cast<std::size_t>(nr) * sizeof(double));
      const Int c = super[k] + j;
      for (Int e = bp[c]; e < bp[c + 1]; ++e) col[map[bi[e]]] = bx[e];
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
      for (Int jj = 0; jj < nn; ++jj) {
        double* col = l + (rd[p1 + jj] - k1) * nr;
        const double* w = work + jj * m;
        for (Int r = 0; r < runs; ++r) subtract(col + onto[r], w + from[r], from[r + 1] - from[r]);
      }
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

  void trailing(Int k, Int jb, Int je, Int r0, Int r1) const {
    const Int nc = ncol(k);
    const int nr = static_cast<int>(nrow(k)), w = static_cast<int>(je - jb);
    const int m = static_cast<int>(r1 - r0);
    const int cols = static_cast<int>(std::min(nc, r1) - je);
    if (cols <= 0) return;
    const double minus = -1.0, one = 1.0;
    double* l = x + px[k];
    dgemm_("N", "T", &m, &cols, &w, &minus, l + r0 + jb * nr, &nr, l + je + jb * nr, &nr, &one,
           l + r0 + je * nr, &nr);
  }

  // The strict upper triangle of the diagonal block holds partial sums of no use: zero, as the
  // library leaves it.
  void clear_upper(Int k) const {
    const Int nc = ncol(k), nr = nrow(k);
    double* l = x + px[k];
    for (Int j = 1; j < nc; ++j)
      std::memset(l + j * nr, 0, static_cast<std::size_t>(j) * sizeof(double));
  }

  // One supernode; `each(count, body)` runs body(i, worker) for i in [0, count).
  template <class Each>
  bool process(Int k, Int* map, double* const* work, Each&& each) const {
    const Int nc = ncol(k), nr = nrow(k);
    const Int* rows = s + pi[k];
    for (Int i = 0; i < nr; ++i) map[rows[i]] = i;
    const auto chunks = [](Int from, Int to, Int size) {
      return static_cast<std::size_t>((to - from + size - 1) / size);
    };
    each(chunks(0, nc, k_columns), [&](std::size_t c, int) {
      const Int j0 = static_cast<Int>(c) * k_columns;
      load(k, j0, std::min(j0 + k_columns, nc), map);
    });
    // A block of rows further down reaches more columns, so more work: those go first, and the
    // threads finish together.
    if (up[k + 1] > up[k]) {
      const std::size_t count = chunks(0, nr, k_rows);
      each(count, [&](std::size_t c, int w) {
        const Int r0 = static_cast<Int>(count - 1 - c) * k_rows;
        update(k, r0, std::min(r0 + k_rows, nr), map, work[w]);
      });
    }
    if (nc <= k_small_supernode_columns) {
      if (!factor_narrow(k)) return false;
      clear_upper(k);
      return true;
    }
    for (Int jb = 0; jb < nc; jb += k_panel) {
      const Int je = std::min(jb + k_panel, nc);
      if (!factor_panel(k, jb, je)) return false;
      if (je == nr) break;
      each(chunks(je, nr, k_rows), [&](std::size_t c, int) {
        const Int r0 = je + static_cast<Int>(c) * k_rows;
        solve_rows(k, jb, je, r0, std::min(r0 + k_rows, nr));
      });
      if (je < nc) {
        const std::size_t count = chunks(je, nr, k_rows);
        each(count, [&](std::size_t c, int) {
          const Int r0 = je + static_cast<Int>(count - 1 - c) * k_rows;
          trailing(k, jb, je, r0, std::min(r0 + k_rows, nr));
        });
      }
    }
    clear_upper(k);
    return true;
  }
};

}  // namespace

bool factor_supernodal_parallel(cholmod_sparse*& a, cholmod_factor* L, int threads,
                                cholmod_common* c) {
  if (!L->is_super || a->stype <= 0 || !a->packed) return false;
  try {
    Factoriser f;
    f.n = static_cast<Int>(L->n);
    f.nsuper = static_cast<Int>(L->nsuper);
    f.super = static_cast<const Int*>(L->super);
    f.pi = static_cast<const Int*>(L->pi);
    f.px = static_cast<const Int*>(L->px);
    f.s = static_cast<const Int*>(L->s);
    const Int n = f.n, ns = f.nsuper;

    Team team(threads);
    const auto workers = static_cast<std::size_t>(team.size());

    // The permuted lower triangle. The columns of `a` are taken in consecutive shares, one per
    // worker, and each share writes its entries of a column after those of the shares before
    // it: every column then holds its entries in the same order whichever worker wrote them.
    const Int* perm = static_cast<const Int*>(L->Perm);
    std::vector<Int> pinv(static_cast<std::size_t>(n));
    for (Int k = 0; k < n; ++k) pinv[static_cast<std::size_t>(perm[k])] = k;
    const Int* ap = static_cast<const Int*>(a->p);
    const Int* ai = static_cast<const Int*>(a->i);
    const double* ax = static_cast<const double*>(a->x);
    const std::size_t shares = workers;
    const auto share_begin = [&](std::size_t p) { return static_cast<Int>(n * p / shares); };
    std::vector<std::vector<Int>> counts(shares, std::vector<Int>(static_cast<std::size_t>(n), 0));
    team.run(shares, [&](std::size_t p, int) {
      Int* count = counts[p].data();
      for (Int j = share_begin(p), end = share_begin(p + 1); j < end; ++j)
        for (Int e = ap[j]; e < ap[j + 1]; ++e)
          if (ai[e] <= j) ++count[std::min(pinv[ai[e]], pinv[j])];
    });
    f.bp.assign(static_cast<std::size_t>(n) + 1, 0);
    for (Int j = 0; j < n; ++j) {
      Int at = f.bp[j];
      for (std::size_t p = 0; p < shares; ++p) {
        const Int here = counts[p][j];
        counts[p][j] = at;
        at += here;
      }
      f.bp[j + 1] = at;
    }
    f.bi.resize(static_cast<std::size_t>(f.bp[n]));
    f.bx.resize(static_cast<std::size_t>(f.bp[n]));
    team.run(shares, [&](std::size_t p, int) {
      Int* next = counts[p].data();
      for (Int j = share_begin(p), end = share_begin(p + 1); j < end; ++j)
        for (Int e = ap[j]; e < ap[j + 1]; ++e) {
          if (ai[e] > j) continue;
          const Int r = pinv[ai[e]], q = pinv[j];
          const Int at = next[std::min(r, q)]++;
          f.bi[at] = std::max(r, q);
          f.bx[at] = ax[e];
        }
    });
    std::vector<std::vector<Int>>().swap(counts);
    cholmod_l_free_sparse(&a, c);
    if (!cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, c) || !L->x) return false;
    f.x = static_cast<double*>(L->x);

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

    // Split the tree: subtrees small enough to share among the threads, each on one thread, and
    // the supernodes above them, each shared by all threads in turn.
    std::vector<double> weight(static_cast<std::size_t>(ns), 0.0);
    std::vector<std::vector<Int>> children(static_cast<std::size_t>(ns));
    double total = 0.0;
    for (Int k = 0; k < ns; ++k) {
      const double r = static_cast<double>(f.nrow(k)), col = static_cast<double>(f.ncol(k));
      weight[k] += col * r * r;
      if (parent[k] >= 0) {
        weight[parent[k]] += weight[k];
        children[parent[k]].push_back(k);
      } else {
        total += weight[k];
      }
    }
    std::vector<char> top(static_cast<std::size_t>(ns), 0);
    using Entry = std::pair<double, Int>;
    std::priority_queue<Entry> open;
    for (Int k = 0; k < ns; ++k)
      if (parent[k] < 0) open.push({weight[k], k});
    const double small = total / (8.0 * threads);
    while (!open.empty() && open.top().first > small) {
      const Int k = open.top().second;
      open.pop();
      top[k] = 1;
      for (Int child : children[k]) open.push({weight[child], child});
    }
    std::vector<Int> roots;
    while (!open.empty()) {
      roots.push_back(open.top().second);  // heaviest first
      open.pop();
    }
    std::vector<Int> tree_of(static_cast<std::size_t>(ns), -1);
    std::vector<Int> slot(static_cast<std::size_t>(ns), -1);
    for (std::size_t i = 0; i < roots.size(); ++i) slot[roots[i]] = static_cast<Int>(i);
    std::vector<std::vector<Int>> members(roots.size());
    for (Int k = ns; k-- > 0;) {
      if (top[k]) continue;
      tree_of[k] = slot[k] >= 0 ? slot[k] : tree_of[parent[k]];
    }
    for (Int k = 0; k < ns; ++k)
      if (!top[k]) members[tree_of[k]].push_back(k);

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

    team.run(roots.size(), [&](std::size_t t, int w) {
      const auto serial = [w](std::size_t count, auto&& body) {
        for (std::size_t i = 0; i < count; ++i) body(i, w);
      };
      for (Int k : members[t]) {
        if (f.failed.load()) return;
        if (!f.process(k, maps[static_cast<std::size_t>(w)].data(), rooms.data(), serial))
          f.failed.store(true);
      }
    });
    if (f.failed.load()) return false;

    // Below the highest top supernodes, the tree forks into branches that share no supernode:
    // each branch gets a team of its own, with threads in proportion to its work (a block shared
    // by fewer threads leaves fewer of them waiting), and the supernodes above the fork follow
    // with every thread. Each supernode is computed the same way whatever team takes it.
    std::vector<std::vector<Int>> branches;
    {
      std::vector<Int> top_roots;
      for (Int k = 0; k < ns; ++k)
        if (top[k] && parent[k] < 0) top_roots.push_back(k);
      if (top_roots.size() == 1) {
        Int fork = top_roots[0];
        const auto top_children = [&](Int k) {
          std::vector<Int> list;
          for (Int child : children[k])
            if (top[child]) list.push_back(child);
          return list;
        };
        std::vector<Int> below = top_children(fork);
        while (below.size() == 1) {
          fork = below[0];
          below = top_children(fork);
        }
        if (below.size() >= 2 && below.size() <= workers) {
          std::vector<Int> branch_of(static_cast<std::size_t>(ns), -1);
          for (std::size_t b = 0; b < below.size(); ++b) branch_of[below[b]] = static_cast<Int>(b);
          branches.resize(below.size());
          // Postorder puts every supernode after those below it: going down, each top supernode
          // below a branch's first one takes its parent's branch (those above the fork have none).
          for (Int k = ns; k-- > 0;)
            if (top[k] && branch_of[k] < 0 && parent[k] >= 0 && branch_of[parent[k]] >= 0)
              branch_of[k] = branch_of[parent[k]];
          for (Int k = 0; k < ns; ++k)
            if (top[k] && branch_of[k] >= 0) branches[branch_of[k]].push_back(k);
        }
      }
    }
    const auto shared_on = [](Team& on) {
      return [&on](std::size_t count, auto&& body) {
        on.run(count, [&body](std::size_t i, int w) { body(i, w); });
      };
    };
    if (!branches.empty()) {
      // Threads in proportion to each branch's own work, one at least.
      std::vector<double> share(branches.size(), 0.0);
      double all = 0.0;
      for (std::size_t b = 0; b < branches.size(); ++b) {
        for (Int k : branches[b]) {
          const double r = static_cast<double>(f.nrow(k)), col = static_cast<double>(f.ncol(k));
          share[b] += col * r * r;
        }
        all += share[b];
      }
      std::vector<std::size_t> given(branches.size(), 1);
      std::size_t left = workers - branches.size();
      for (std::size_t b = 0; b < branches.size() && all > 0.0; ++b) {
        const auto more = static_cast<std::size_t>(
            static_cast<double>(workers) * share[b] / all);
        const std::size_t extra = std::min(left, more > 0 ? more - 1 : 0);
        given[b] += extra;
        left -= extra;
      }
      for (std::size_t b = 0; left > 0; b = (b + 1) % branches.size(), --left) ++given[b];
      std::vector<std::size_t> first_room(branches.size(), 0);
      for (std::size_t b = 1; b < branches.size(); ++b)
        first_room[b] = first_room[b - 1] + given[b - 1];
      const auto run_branch = [&](std::size_t b) {
        Team own(static_cast<int>(given[b]));
        const auto on = shared_on(own);
        for (Int k : branches[b]) {
          if (f.failed.load()) return;
          if (!f.process(k, maps[b].data(), rooms.data() + first_room[b], on))
            f.failed.store(true);
        }
      };
      std::vector<std::thread> side;
      std::vector<std::size_t> later;  // branches whose thread could not start
      for (std::size_t b = 1; b < branches.size(); ++b) {
        try {
          side.emplace_back(run_branch, b);
        } catch (const std::system_error&) {
          later.push_back(b);
        }
      }
      run_branch(0);
      for (std::size_t b : later) run_branch(b);
      for (std::thread& t : side) t.join();
      if (f.failed.load()) return false;
    }
    const auto shared = shared_on(team);
    std::vector<char> done(static_cast<std::size_t>(ns), 0);
    for (const auto& branch : branches)
      for (Int k : branch) done[k] = 1;
    for (Int k = 0; k < ns; ++k)
      if (top[k] && !done[k] && !f.process(k, maps[0].data(), rooms.data(), shared)) return false;
    L->minor = L->n;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace talvorn::detail
