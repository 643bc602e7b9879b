// What the files of the sparse solve share: the sparse library's workspace, the record behind
// `SparseFactor` with what its solves keep between calls, and the limits every route applies.
#pragma once

#include <suitesparse/cholmod.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "talvorn/core/solver/linsys.hpp"

namespace talvorn::detail {

static_assert(std::is_same_v<SuiteSparse_long, std::int64_t>,
              "patterns hand their arrays to the sparse library as they are");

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

// The row-block solves read the whole factor twice for little arithmetic. Where the processors
// are cores of their own, all the factor's threads shorten them; where two processors share a
// core, or the memory gives out first, four already draw what there is and more only wait for
// each other. A factor's first solves try both counts (see `RowSolveThreads`).
constexpr int k_row_solve_fewer_threads = 4;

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

inline bool all_finite(const double* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

struct FactorDeleter {
  cholmod_common* c;
  void operator()(cholmod_factor* f) const { cholmod_l_free_factor(&f, c); }
};
using FactorPtr = std::unique_ptr<cholmod_factor, FactorDeleter>;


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

}  // namespace talvorn::detail

namespace talvorn {

struct SparseFactor::Impl {
  detail::Common common;
  cholmod_factor* factor = nullptr;
  std::size_t n = 0;
  double flops = 0.0;
  double entries = 0.0;
  double numeric_seconds = 0.0;
  int threads = 1;
  // Made by the reference route: solved by the library's own solve alone.
  bool reference = false;
  // The solution and the library's workspaces, kept from one solve to the next: the iterations
  // solve the same block size over and over, and fresh megabytes cost a page fault per page.
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;
  std::vector<double> rhs;
  // The permuted block of `solve_rows`, rows padded to a whole number of vector lanes.
  std::vector<double> rows;
  // Worked out at the first row-block solve; empty when the tree gives no independent work.
  std::optional<detail::TreeSchedule> schedule;
  bool schedule_ready = false;
  detail::RowSolveThreads row_threads;
  ~Impl() {
    if (x) cholmod_l_free_dense(&x, &common.c);
    if (y) cholmod_l_free_dense(&y, &common.c);
    if (e) cholmod_l_free_dense(&e, &common.c);
    if (factor) cholmod_l_free_factor(&factor, &common.c);
  }
};

}  // namespace talvorn

namespace talvorn::detail {

// Solves for the k columns of `block` (column j at j·n) through the library's own solve,
// overwriting them with the solutions. False when the library fails or a solution is not finite
// (the block is then unspecified).
bool solve_in_place(SparseFactor::Impl& impl, double* block, std::size_t k);

/// Whether every pivot L(j,j)² stands clear of the diagonal entry it came from (`diagonal`, in
/// the matrix's own numbering), by `k_min_pivot_ratio`.
bool pivots_sound(const cholmod_factor* L, const std::vector<double>& diagonal);

/// Bytes that the numeric factorisation of the analysed (symbolic) factor `L` over its `n`
/// unknowns, with `entries` entries, still allocates on `threads` threads: its values (a
/// supernodal factor stores its dense blocks whole), a row map of the unknowns for each thread
/// and the largest front's update block.
double numeric_factor_bytes(const cholmod_factor* L, double entries, int threads);

/// The most threads, up to `threads`, on which that factorisation fits in what the process may
/// still take now, each thread also mapping the BLAS's buffer (which only the address space pays
/// for: it is touched little); 0 when it does not fit even on one. `bytes` is set to what the
/// factorisation asks for on the count returned (on one thread when 0).
int threads_that_fit(const cholmod_factor* L, double entries, int threads, double& bytes);

/// Tells `failure`, when given, that a step failed: out of memory asking for `bytes` when the
/// library says so (`c->status`) or `out_of_memory` is set, else a matrix that is not definite.
void report_failure(FactorFailure* failure, const cholmod_common* c, double bytes,
                    bool out_of_memory = false);

}  // namespace talvorn::detail
