// The symbolic factor built from a structure worked out ahead, and the entries of the matrix
// placed into its values and added there, on several threads, in the order of the list.
#include "solver/factor_placement.hpp"

#include <algorithm>
#include <cmath>

#include "solver/memory_advice.hpp"
#include "solver/run_parts.hpp"

namespace talvorn::detail {

// The sizes go in before the change to supernodal form because CHOLMOD allocates the supernode
// arrays from them. Those arrays exist only afterwards, so the copies into `super`, `pi`, `px` and
// `s` have to follow the call. No numerical values are set here.
FactorPtr symbolic_factor(const GroupedStructure& structure, cholmod_common* c) {
  using Int = SuiteSparse_long;
  const std::size_t n = structure.perm.size(), ns = structure.super.size() - 1;
  FactorPtr f(cholmod_l_allocate_factor(n, c), FactorDeleter{c});
  if (!f) return f;
  std::copy(structure.perm.begin(), structure.perm.end(), static_cast<Int*>(f->Perm));
  Int* count = static_cast<Int*>(f->ColCount);
  // A column's count runs from its diagonal down, so it drops by one per column within a
  // supernode: three columns over 5 rows count 5, 4 and 3.
  for (std::size_t k = 0; k < ns; ++k)
    for (Int j = structure.super[k]; j < structure.super[k + 1]; ++j)
      count[j] = structure.pi[k + 1] - structure.pi[k] - (j - structure.super[k]);
  f->ordering = CHOLMOD_GIVEN;
  f->nsuper = ns;
  // At least 1, so that an empty structure still asks for arrays of nonzero length.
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

bool placeable(const GroupedStructure& structure) {
  // The comparison is strict, so neither a place nor the total itself can equal the marker.
  // `add_placed` relies on this when it narrows its share bounds to 32 bits.
  return static_cast<std::uint64_t>(structure.px.back()) < PlacedEntries::k_left_out;
}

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
  // `place` inverts the permutation. `first` carries over while neighbours share a group: groups
  // 7, 7, 7, 2 give 0, 0, 0, 3.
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
  // One char per part, not `vector<bool>`, whose packed bits could not be written from several
  // threads without a race.
  std::vector<char> sound(parts, 1);
  run_parts(parts, [&](std::size_t p) {
    // The blocks of group pairs met last: one element's entries go to a few blocks by turns.
    struct Block {
      // -1 matches no real unknown, so an unused slot is never taken for a hit.
      Int columns = -1, rows = -1;  // first unknowns of the two groups
      Int at = 0, height = 0;       // where the block starts in the values, and its supernode's rows
    };
    Block recent[4];
    unsigned replace = 0;
    for (std::size_t e = m * p / parts, end = m * (p + 1) / parts; e < end; ++e) {
      const Triplet& t = triplets[e];
      // Tested before the triangle is looked at, so a bad entry in the lower triangle also rejects
      // the whole list, and `place` is never indexed out of range.
      if (t.row >= n || t.col >= n || !std::isfinite(t.value)) {
        sound[p] = 0;
        return;
      }
      placed.values[e] = t.value;
      if (t.row > t.col) {
        placed.at[e] = PlacedEntries::k_left_out;
        continue;
      }
      // The permutation can put an upper entry on either side of the diagonal. The smaller
      // position becomes the column and the larger the row, which keeps it in the factor's lower
      // triangle.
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
        // Only the group's first row is searched for, starting at the block's own diagonal row.
        // This relies on a group lying within one supernode and on its rows being consecutive in
        // the sorted list.
        const Int* found = std::lower_bound(list + (columns - super[k]), list + height, rows);
        if (found == list + height || *found != rows) {
          sound[p] = 0;
          return;
        }
        Block& r = recent[replace++ % 4];
        // Columns are stored one after another, `height` values each. With px 100, height 6, a
        // group starting 2 columns in and its row found at index 4, the block starts at 100 + 2 *
        // 6 + 4 = 116. An entry one column and one row further on lands at 116 + 6 + 1 = 123.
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

bool add_placed(const GroupedStructure& structure, const PlacedEntries& placed, double* x,
                std::size_t parts, std::vector<double>& diagonal,
                std::vector<double>& least_pivot, const std::stop_token& stop) {
  using Int = SuiteSparse_long;
  const std::size_t size = static_cast<std::size_t>(structure.px.back());
  const std::size_t m = placed.count;
  run_parts(parts, [&](std::size_t p) {
    const std::uint32_t from = static_cast<std::uint32_t>(size * p / parts);
    const std::uint32_t to = static_cast<std::uint32_t>(size * (p + 1) / parts);
    const std::uint32_t* at = placed.at.get();
    const double* values = placed.values.get();
    // Each part walks the whole list but adds only within its own range, so no two parts write the
    // same value and no locking is needed. Left-out entries fall in no range, as the marker lies
    // above `size`.
    for (std::size_t e = 0; e < m; ++e) {
      if (e % 65536 == 0 && stop.stop_requested()) return;
      if (at[e] >= from && at[e] < to) x[at[e]] += values[e];
    }
  });
  // A part that stopped early can't report it, so the request is checked again once the parts are
  // done. `diagonal` and `least_pivot` are then left untouched.
  if (stop.stop_requested()) return false;
  const std::size_t n = structure.perm.size(), ns = structure.super.size() - 1;
  diagonal.assign(n, 0.0);
  least_pivot.resize(n);
  for (std::size_t k = 0; k < ns; ++k) {
    const Int height = structure.pi[k + 1] - structure.pi[k];
    for (Int j = structure.super[k]; j < structure.super[k + 1]; ++j) {
      // One column on and one row down is height + 1 values: with px 20 and height 5, the third
      // column's diagonal is at 20 + 2 * 6 = 32.
      const double a = x[structure.px[k] + (j - structure.super[k]) * (height + 1)];
      // Indexed by the original unknown, unlike `least_pivot` below.
      diagonal[static_cast<std::size_t>(structure.perm[static_cast<std::size_t>(j)])] = a;
      least_pivot[static_cast<std::size_t>(j)] = k_min_pivot_ratio * a;
    }
  }
  return true;
}

}  // namespace talvorn::detail
