#include "viewport/render/vertex_pool.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

TEST(VertexPool, LargeBlocksServeTheNextRequestAndThePoolStaysBounded) {
  vertex_pool_release();
  const std::size_t mb = k_vertex_pool_min_block;
  void* big = vertex_pool_take(4 * mb);
  void* small = vertex_pool_take(mb / 2);
  vertex_pool_give(small, mb / 2);
  EXPECT_EQ(vertex_pool_kept_bytes(), 0u) << "small blocks go back to the heap";
  vertex_pool_give(big, 4 * mb);
  EXPECT_EQ(vertex_pool_kept_bytes(), 4 * mb);

  // A request that fits takes the kept block; one that does not gets a new block.
  void* again = vertex_pool_take(3 * mb);
  EXPECT_EQ(again, big);
  EXPECT_EQ(vertex_pool_kept_bytes(), 0u);
  void* other = vertex_pool_take(2 * mb);
  EXPECT_NE(other, big);
  vertex_pool_give(again, 3 * mb);
  vertex_pool_give(other, 2 * mb);
  // The smallest block that fits is taken, leaving the larger one for a larger list.
  void* fit = vertex_pool_take(mb);
  EXPECT_EQ(fit, other);
  vertex_pool_give(fit, 2 * mb);

  // At most k_vertex_pool_max_blocks wait; the oldest are freed first.
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < k_vertex_pool_max_blocks + 3; ++i)
    blocks.push_back(vertex_pool_take(5 * mb + i * mb));
  for (std::size_t i = 0; i < blocks.size(); ++i) vertex_pool_give(blocks[i], 5 * mb + i * mb);
  std::size_t want = 0;
  for (std::size_t i = 3; i < blocks.size(); ++i) want += 5 * mb + i * mb;
  EXPECT_EQ(vertex_pool_kept_bytes(), want);
  vertex_pool_release();
  EXPECT_EQ(vertex_pool_kept_bytes(), 0u);
}

TEST(VertexPool, SceneListsReuseTheStorageOfAReleasedScene) {
  vertex_pool_release();
  const std::size_t n = 2 * k_vertex_pool_min_block / sizeof(SceneVertex);
  const SceneVertex* first = nullptr;
  {
    VertexList list;
    list.reserve(n);
    list.resize(n);
    first = list.data();
  }
  VertexList next;
  next.reserve(n);
  EXPECT_EQ(next.data(), first);
  vertex_pool_release();
}

}  // namespace
}  // namespace talvorn::app
