// Large working buffers of the analysis (element data, triplets, the factor) are touched once,
// right after they are allocated; backing them with huge pages avoids one page fault per 4 KiB,
// which dominates the cost of filling them on some virtual machines.
#pragma once

#include <cstddef>
#include <vector>

namespace talvorn::detail {

/// Asks the system to back the whole 2 MiB pages inside [p, p + bytes) with huge pages. Only a
/// hint: does nothing where unsupported or for small ranges.
void advise_huge_pages(void* p, std::size_t bytes);

/// Maps every page of [p, p + bytes) in, on a few threads at once for large ranges, so that the
/// first writes find their memory ready: the system fills pages faster in one request than one
/// fault at a time, and several threads faster than one. Only an optimisation: does nothing
/// where unsupported or for small ranges.
void map_in_advance(void* p, std::size_t bytes);

/// Reserves room for `n` elements, gives the new storage the hint above and maps it in.
template <class T>
void reserve_large(std::vector<T>& v, std::size_t n) {
  const std::size_t before = v.capacity();
  v.reserve(n);
  if (v.capacity() == before) return;
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  map_in_advance(v.data(), v.capacity() * sizeof(T));
}

/// Routes the sparse library's large allocations through the same hint. Call once at start-up,
/// before any other thread runs (the library's configuration record is not guarded).
void advise_huge_pages_for_sparse_library();

}  // namespace talvorn::detail
