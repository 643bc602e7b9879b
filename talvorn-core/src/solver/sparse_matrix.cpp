// Triplets summed into the sparse library's compressed columns, on several threads for long lists,
// every column in the order of the list whatever the thread count.
#include "solver/sparse_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "solver/linear_algebra_threads.hpp"
#include "solver/run_parts.hpp"
#include "solver/sparse_factor_impl.hpp"

namespace talvorn::detail {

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

}  // namespace talvorn::detail
