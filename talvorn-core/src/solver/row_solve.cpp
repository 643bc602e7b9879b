// Solves for a block of right-hand sides stored by rows with a supernodal factor: the independent
// subtrees of the elimination tree one thread each, the supernodes above them shared among the
// threads by rows, every result a function of the factor and the block alone.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "solver/linear_algebra_threads.hpp"
#include "solver/memory_advice.hpp"
#include "solver/row_solve_kernels.hpp"
#include "solver/run_parts.hpp"
#include "solver/sparse_factor_impl.hpp"
#include "talvorn/core/solver/linsys.hpp"

namespace talvorn {
namespace {

using detail::backward_rows;
using detail::backward_super;
using detail::backward_triangle;
using detail::forward_rows;
using detail::forward_super;
using detail::forward_triangle;
using detail::lane_share;
using detail::lane_units;
using detail::run_parts;
using detail::SuperView;
using detail::TreeSchedule;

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
// the threads few, so they spin a little; a step that keeps them waiting longer (a thread that
// other work keeps off its processor) is waited for asleep, which leaves the processor to it.
class StepBarrier {
 public:
  explicit StepBarrier(std::size_t count) : count_(count) {}
  void wait() {
    const std::uint32_t round = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      round_.store(round + 1, std::memory_order_release);
      round_.notify_all();
      return;
    }
    for (int spin = 0; spin < 4000; ++spin) {
      if (round_.load(std::memory_order_acquire) != round) return;
#if defined(__x86_64__)
      _mm_pause();
#endif
    }
    while (round_.load(std::memory_order_acquire) == round) round_.wait(round);
  }

 private:
  const std::size_t count_;
  std::atomic<std::size_t> arrived_{0};
  std::atomic<std::uint32_t> round_{0};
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
// Once `stop` is asked the threads leave together at the next supernode, `w` half solved.
void top_solve(const SuperView& f, const std::vector<std::size_t>& top, double* w,
               std::size_t stride, int threads, const std::stop_token& stop) {
  const auto parts = static_cast<std::size_t>(std::max(threads, 1));
  StepBarrier step(parts);
  // Set by the first thread before a step, read by all after it: they all leave at the same
  // supernode, and none waits at a step that the others left.
  std::atomic<bool> leave{false};
  run_parts(parts, [&](std::size_t part) {
    const auto stopped = [&] {
      if (part == 0) leave.store(stop.stop_requested(), std::memory_order_relaxed);
      step.wait();
      return leave.load(std::memory_order_relaxed);
    };
    // This thread's share of [lo, hi), in whole blocks of four rows or columns.
    const auto share = [&](std::size_t lo, std::size_t hi) {
      const std::size_t blocks = (hi - lo + 3) / 4;
      const auto at = [&](std::size_t p) { return std::min(hi, lo + blocks * p / parts * 4); };
      return std::pair{at(part), at(part + 1)};
    };
    for (const std::size_t s : top) {
      if (stopped()) return;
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
      if (stopped()) return;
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
// subtrees back, spread again. `w` holds n rows and then the zeroed extra rows. Once `stop` is
// asked every thread leaves at its next supernode, `w` half solved.
void tree_solve(const SuperView& f, const TreeSchedule& t, std::size_t n, double* w,
                std::size_t stride, int threads, const std::stop_token& stop) {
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
      for (std::size_t s = t.subtrees[i].first; s < t.subtrees[i].second; ++s) {
        if (stop.stop_requested()) return;
        forward_super(f, t.rows.data() + f.pi[s], s, w, stride, 0, stride);
      }
  });
  if (stop.stop_requested()) return;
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
  top_solve(f, t.top, w, stride, threads, stop);
  if (stop.stop_requested()) return;
  run_parts(parts, [&](std::size_t part) {
    for (const std::size_t i : mine[part])
      for (std::size_t s = t.subtrees[i].second; s-- > t.subtrees[i].first;) {
        if (stop.stop_requested()) return;
        backward_super(f, s, w, stride, 0, stride);
      }
  });
}

}  // namespace

using detail::all_finite;
using detail::blas_thread_limit;
using detail::blas_threads_for_solve;
using detail::init_threads;
using detail::k_parallel_pass_entries;
using detail::solve_in_place;
using detail::stepping_threads;
using detail::super_solve_shared;
using detail::super_view;

bool solve_rows(const SparseFactor& factor, const double* b, double* x, std::size_t count,
                std::stop_token stop) {
  init_threads();
  SparseFactor::Impl& impl = const_cast<SparseFactor::Impl&>(factor.impl());
  const std::size_t n = impl.n;
  if (count == 0) return true;
  const cholmod_factor* L = impl.factor;
  if (!L->is_super || impl.reference) {
    if (!all_finite(b, n * count)) return false;
    // Small systems keep the simplicial factor, and the reference route its own solve: through
    // the library's solve, by columns.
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
  threads = stepping_threads(std::min(threads, blas_thread_limit()));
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
    tree_solve(view, *impl.schedule, n, w.data(), stride, threads, stop);
  else
    super_solve_shared(view, w.data(), stride, threads);
  if (stop.stop_requested()) return false;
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

}  // namespace talvorn
