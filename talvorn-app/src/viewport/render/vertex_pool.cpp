#include "viewport/render/vertex_pool.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "support/memory_shortage.hpp"

namespace talvorn::app {
namespace {

void* fresh(std::size_t bytes);

struct Block {
  void* data = nullptr;
  std::size_t bytes = 0;
};

class Pool {
 public:
  // Room for one more than the limit, so that giving a block back never allocates.
  Pool() { blocks_.reserve(k_vertex_pool_max_blocks + 1); }

  void* take(std::size_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      // The smallest kept block that fits, so that a small scene leaves the big blocks for a
      // big one.
      auto best = blocks_.end();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if (it->bytes >= bytes && (best == blocks_.end() || it->bytes < best->bytes)) best = it;
      if (best != blocks_.end()) {
        void* data = best->data;
        blocks_.erase(best);
        return data;
      }
    }
    return fresh(bytes);
  }

  void give(void* data, std::size_t bytes) noexcept {
    void* evicted = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (blocks_.size() >= k_vertex_pool_max_blocks) {
        evicted = blocks_.front().data;
        blocks_.erase(blocks_.begin());
      }
      blocks_.push_back({data, bytes});
    }
    ::operator delete(evicted);
  }

  std::size_t kept_bytes() {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const Block& b : blocks_) total += b.bytes;
    return total;
  }

  void release() noexcept {
    std::vector<Block> blocks;
    {
      const std::lock_guard lock(mutex_);
      blocks.swap(blocks_);
    }
    for (const Block& b : blocks) ::operator delete(b.data);
  }

 private:
  std::mutex mutex_;
  std::vector<Block> blocks_;
};

// Never destroyed: a scene held by a static may be released after the end of main.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

/// New memory for a block. When the heap refuses, the blocks kept for reuse are given back first
/// and the allocation is tried once more; a second refusal says how much was asked for.
void* fresh(std::size_t bytes) {
  if (void* block = ::operator new(bytes, std::nothrow)) return block;
  pool().release();
  if (void* block = ::operator new(bytes, std::nothrow)) return block;
  throw AllocationFailure(bytes);
}

}  // namespace

void* vertex_pool_take(std::size_t bytes) {
  if (bytes < k_vertex_pool_min_block) return fresh(bytes);
  return pool().take(bytes);
}

void vertex_pool_give(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < k_vertex_pool_min_block) {
    ::operator delete(block);
    return;
  }
  pool().give(block, bytes);
}

std::size_t vertex_pool_kept_bytes() { return pool().kept_bytes(); }

void vertex_pool_release() noexcept { pool().release(); }

}  // namespace talvorn::app
