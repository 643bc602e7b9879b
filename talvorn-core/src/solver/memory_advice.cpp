#include "solver/memory_advice.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <suitesparse/SuiteSparse_config.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "solver/machine_load.hpp"
#include "solver/run_parts.hpp"

namespace talvorn::detail {
namespace {

constexpr std::size_t k_huge_page = std::size_t{2} << 20;

#if defined(__linux__)
void* advised_malloc(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p) advise_huge_pages(p, bytes);
  return p;
}
void* advised_calloc(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p && size != 0 && count <= SIZE_MAX / size) advise_huge_pages(p, count * size);
  return p;
}
#endif

}  // namespace

void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__)
  if (!p || bytes < 2 * k_huge_page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + k_huge_page - 1) & ~(k_huge_page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(k_huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void map_in_advance(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Below this, one thread does it before others would have started.
  constexpr std::size_t k_bytes_per_thread = std::size_t{16} << 20;
  constexpr std::size_t k_page = 4096;
  if (!p || bytes < k_bytes_per_thread) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + k_page - 1) & ~(k_page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(k_page - 1);
  if (end <= begin) return;
  const std::size_t span = end - begin;
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(span / k_bytes_per_thread, allowed_processors()), 1, 4);
  // Shares of whole huge pages, so that no page is asked for by two threads.
  const auto share_begin = [&](std::size_t t) -> std::uintptr_t {
    if (t == 0) return begin;
    if (t == threads) return end;
    return std::max(begin, (begin + span * t / threads) & ~std::uintptr_t{k_huge_page - 1});
  };
  const auto map = [&](std::size_t t) {
    const std::uintptr_t from = share_begin(t), to = share_begin(t + 1);
    // Fails with the system's error where the request is unknown: the pages then come one fault at
    // a time, as without it.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  };
  run_parts(threads, map);
#else
  (void)p;
  (void)bytes;
#endif
}

void advise_huge_pages_for_sparse_library() {
#if defined(__linux__)
  // The library's own configuration record, set once at start-up as its header asks. Blocks
  // from either function are released by the library's `free`, as before.
  SuiteSparse_config.malloc_func = advised_malloc;
  SuiteSparse_config.calloc_func = advised_calloc;
#endif
}

}  // namespace talvorn::detail
