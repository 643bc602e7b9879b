#include "solver/memory_advice.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <dlfcn.h>
#include <sys/mman.h>
#endif

namespace talvorn::detail {
namespace {

constexpr std::size_t k_huge_page = std::size_t{2} << 20;

#if defined(__linux__)
// Same layout as the sparse library's configuration record of allocation functions.
struct SparseLibraryConfig {
  void* (*malloc_func)(std::size_t);
  void* (*calloc_func)(std::size_t, std::size_t);
  void* (*realloc_func)(void*, std::size_t);
  void (*free_func)(void*);
};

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

void advise_huge_pages_for_sparse_library() {
#if defined(__linux__)
  // The configuration record lives in the library's own support library, which is loaded with it.
  if (void* sym = dlsym(RTLD_DEFAULT, "SuiteSparse_config")) {
    auto* config = static_cast<SparseLibraryConfig*>(sym);
    config->malloc_func = advised_malloc;
    config->calloc_func = advised_calloc;
  }
#endif
}

}  // namespace talvorn::detail
