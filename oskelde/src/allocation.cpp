/*
 * Routes the memory requests of Dear ImGui and FreeType through one replaceable function. A
 * refused Dear ImGui request first frees the block held in reserve and tries once more, then
 * throws; a refused FreeType request returns null and is only counted, so the font build can tell
 * lack of memory from bad faces. take_spent_reserve reports that the reserve was used and tries to
 * set a new one aside.
 */
#include "oskelde/allocation.hpp"

#include <atomic>

#include <imgui.h>
#include <imgui_freetype.h>

namespace oskelde {
namespace {

std::atomic<AllocateFunction> g_allocate{&std::malloc};
std::atomic<void*> g_reserve{nullptr};
std::atomic<bool> g_reserve_spent{false};
std::atomic<std::size_t> g_refused_font_allocations{0};

void* toolkit_allocate(std::size_t bytes, void*) {
  void* block = g_allocate.load()(bytes);
  if (block != nullptr || bytes == 0) return block;
  if (void* reserve = g_reserve.exchange(nullptr)) {
    std::free(reserve);
    g_reserve_spent.store(true);
    block = g_allocate.load()(bytes);
    if (block != nullptr) return block;
  }
  throw ToolkitAllocationFailure(bytes);
}

// FreeType is C: an exception must not cross it. It gets the null pointer and fails cleanly.
void* font_allocate(std::size_t bytes, void*) {
  void* block = g_allocate.load()(bytes);
  if (block == nullptr && bytes > 0) g_refused_font_allocations.fetch_add(1);
  return block;
}

// Blocks from g_allocate end here, so a function given to use_checked_allocations has to return
// memory that std::free accepts.
void release(void* block, void*) { std::free(block); }

void set_reserve_aside() {
  if (g_reserve.load() != nullptr) return;
  if (void* block = g_allocate.load()(k_toolkit_reserve_bytes)) {
    void* expected = nullptr;
    if (!g_reserve.compare_exchange_strong(expected, block)) std::free(block);
  }
}

}  // namespace

void use_checked_allocations(AllocateFunction allocate) {
  g_allocate.store(allocate != nullptr ? allocate : &std::malloc);
  ImGui::SetAllocatorFunctions(&toolkit_allocate, &release);
  ImGuiFreeType::SetAllocatorFunctions(&font_allocate, &release);
  set_reserve_aside();
}

bool take_spent_reserve() {
  if (!g_reserve_spent.exchange(false)) return false;
  set_reserve_aside();
  return true;
}

std::size_t refused_font_allocations() { return g_refused_font_allocations.load(); }

}  // namespace oskelde
