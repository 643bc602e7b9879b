// Numeric Cholesky factorisation of a supernodal factor on several threads at once: the
// supernodes are taken as they become ready, the large ones shared among the threads.
#pragma once

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

#include "solver/memory_advice.hpp"
#include "solver/run_parts.hpp"

namespace talvorn::detail {

/// The permuted matrix's lower triangle by columns: the rows of column j are `rows[starts[j]]` up
/// to `rows[starts[j + 1]]` (excluded), in no particular order; a row listed twice adds up.
struct LowerColumns {
  std::vector<SuiteSparse_long> starts, rows;
  std::vector<double> values;
};

/// The lower triangle of the n × n entries that `visit(part, add)` hands to add(row, col, value)
/// for the parts 0 … parts − 1, each part on a thread of its own (rows and columns already
/// permuted, either triangle: an entry goes to the column of the lower of the two). Each part
/// writes its entries of a column after those of the parts before it, so every column lists its
/// entries in the same order whatever the number of threads that built it.
template <class Visit>
LowerColumns gather_lower(SuiteSparse_long n, std::size_t parts, const Visit& visit) {
  using Int = SuiteSparse_long;
  const auto size = static_cast<std::size_t>(n);
  std::vector<std::vector<Int>> counts(parts, std::vector<Int>(size, 0));
  run_parts(parts, [&](std::size_t p) {
    Int* count = counts[p].data();
    visit(p, [count](Int r, Int c, double) { ++count[std::min(r, c)]; });
  });
  LowerColumns lower;
  lower.starts.assign(size + 1, 0);
  for (std::size_t j = 0; j < size; ++j) {
    Int at = lower.starts[j];
    for (std::size_t p = 0; p < parts; ++p) {
      const Int here = counts[p][j];
      counts[p][j] = at;  // where part p's entries of column j begin
      at += here;
    }
    lower.starts[j + 1] = at;
  }
  // Pages taken in advance: one fault for each page as the scatter reaches it costs more than
  // the scatter itself.
  const auto entries = static_cast<std::size_t>(lower.starts[size]);
  reserve_large(lower.rows, entries);
  reserve_large(lower.values, entries);
  lower.rows.resize(entries);
  lower.values.resize(entries);
  run_parts(parts, [&](std::size_t p) {
    Int* next = counts[p].data();
    Int* rows = lower.rows.data();
    double* values = lower.values.data();
    visit(p, [next, rows, values](Int r, Int c, double v) {
      const Int at = next[std::min(r, c)]++;
      rows[at] = std::max(r, c);
      values[at] = v;
    });
  });
  return lower;
}

/// Fills the supernodal symbolic factor `L` (from the analysis of `a`, an upper-triangle matrix)
/// with L·Lᵀ of the permuted matrix, on `threads` threads (the BLAS is called one thread each).
/// Every block is computed in the same order whatever the thread count, so the factor is the
/// same for any count. `a` is freed (and set to null) once its entries are copied, before the
/// factor's values are allocated, so the two never take memory together. False when a pivot is
/// not positive (or not a number) or memory runs out (`c->status` then says
/// CHOLMOD_OUT_OF_MEMORY); the factor is then unusable, and `a` may be freed or not. False as well
/// once `stop` is asked: no supernode, and no panel of a wide one, starts after that.
bool factor_supernodal_parallel(cholmod_sparse*& a, cholmod_factor* L, int threads,
                                cholmod_common* c, std::stop_token stop = {});

/// The same from the permuted lower triangle `lower`, whose every entry lies in the structure of
/// `L`; `lower` is emptied before the factor's values are allocated.
bool factor_supernodal_parallel(LowerColumns& lower, cholmod_factor* L, int threads,
                                cholmod_common* c, std::stop_token stop = {});

/// Whether a pivot L(j,j) is a positive number whose square exceeds `least`: the test of every
/// route of the factorisation.
inline bool pivot_passes(double ljj, double least) {
  return std::isfinite(ljj) && ljj > 0.0 && ljj * ljj > least;
}

/// The same for a matrix that `fill(x)` adds straight into the factor's values x, all zero when it
/// is called: each entry of the permuted lower triangle at its own place in its supernode. Nothing
/// is factorised, and false returned, when `fill` returns false.
///
/// `least_pivot`, when it is not empty once `fill` has run, holds for each column of the permuted
/// matrix the square its pivot must exceed: false is returned for the first supernode whose
/// pivots do not, or are no numbers.
bool factor_supernodal_parallel(cholmod_factor* L, int threads, cholmod_common* c,
                                const std::function<bool(double* x)>& fill,
                                const std::vector<double>& least_pivot,
                                std::stop_token stop = {});

}  // namespace talvorn::detail
