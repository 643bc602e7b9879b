#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "oskelde/allocation.hpp"
#include "oskelde/fonts.hpp"

using namespace oskelde;

namespace {

// The toolkit's memory with failures on purpose: every allocation of at least `least` bytes
// after `skip` of them; while `reserve_too`, the retry after the reserve is refused as well.
std::atomic<std::size_t> g_least{0};
std::atomic<long> g_skip{-1};
std::atomic<bool> g_retry_refused{true};
std::atomic<int> g_refused{0};

void* failing(std::size_t bytes) {
  if (g_skip.load() >= 0 && bytes >= g_least.load()) {
    if (g_skip.load() == 0) {
      g_refused.fetch_add(1);
      if (!g_retry_refused.load()) g_skip.store(-1);
      return nullptr;
    }
    g_skip.fetch_sub(1);
  }
  return std::malloc(bytes);
}

struct Failures {
  Failures(std::size_t least, long skip, bool retry_refused) {
    g_least = least;
    g_refused = 0;
    g_retry_refused = retry_refused;
    g_skip = skip;
  }
  ~Failures() { g_skip = -1; }
};

class CheckedAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    use_checked_allocations(&failing);
    (void)take_spent_reserve();  // an earlier test may have spent it
  }
  void TearDown() override { use_checked_allocations(); }
};

}  // namespace

// The atlas copies each face it is given: a copy the heap refuses, or any other allocation of the
// build, throws std::bad_alloc rather than writing through a null pointer, and the context can
// still be destroyed.
TEST_F(CheckedAllocations, AFontAtlasShortOfMemoryThrows) {
  const struct {
    const char* what;
    std::size_t least;
    long skip;
  } cases[] = {
      {"the copy of the first face", 64u << 10, 0},
      {"the copy of a later face", 64u << 10, 3},
      {"the first allocation of the build", 0, 0},
      {"one in the middle", 0, 200},
      {"one late", 0, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    {
      const Failures failures(c.least, c.skip, true);
      EXPECT_THROW(set_fonts(ctx, install_fonts()), std::bad_alloc);
      EXPECT_GT(g_refused.load(), 0);
    }
    ImGui::DestroyContext(ctx);
  }
}

// One refusal is met from the reserve, which the program hears of once; the reserve is then set
// aside again.
TEST_F(CheckedAllocations, TheReserveMeetsOneRefusalAndSaysSo) {
  ASSERT_FALSE(take_spent_reserve());
  ImGuiContext* ctx = nullptr;
  {
    const Failures failures(0, 0, false);
    ctx = ImGui::CreateContext();
  }
  EXPECT_EQ(g_refused.load(), 1);
  EXPECT_TRUE(take_spent_reserve());
  EXPECT_FALSE(take_spent_reserve());
  ImGui::DestroyContext(ctx);
}
