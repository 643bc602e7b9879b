// Storage of the scene's vertex lists. A large scene holds tens of megabytes of vertices and is
// rebuilt on every change (every frame while it animates); fresh memory for each build costs more
// in page faults than building the scene, so large blocks released by one scene serve the next.
#pragma once

#include <cstddef>
#include <new>

namespace talvorn::app {

/// Blocks at least this large are kept for reuse; smaller ones go straight to the heap.
inline constexpr std::size_t k_vertex_pool_min_block = std::size_t{1} << 20;
/// Most blocks kept waiting (three lists for each of the two scenes alive during a rebuild).
inline constexpr std::size_t k_vertex_pool_max_blocks = 6;

/// A block of at least `bytes` bytes: a kept block when one is large enough, else a new one.
/// When the heap refuses, the kept blocks are freed and it is asked once more; then
/// `AllocationFailure` (a `std::bad_alloc` that tells the size).
void* vertex_pool_take(std::size_t bytes);
/// Gives back a block obtained for `bytes` bytes; a large one is kept (the oldest kept block is
/// freed when the pool is full).
void vertex_pool_give(void* block, std::size_t bytes) noexcept;
/// Bytes held by the blocks waiting in the pool.
std::size_t vertex_pool_kept_bytes();
/// Frees every waiting block.
void vertex_pool_release() noexcept;

/// Allocator of the vertex lists, backed by the pool; thread-safe (the last paint callback may
/// release a scene).
template <class T>
struct VertexAllocator {
  using value_type = T;
  VertexAllocator() noexcept = default;
  template <class U>
  VertexAllocator(const VertexAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(vertex_pool_take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { vertex_pool_give(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const VertexAllocator&, const VertexAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace talvorn::app
