#include "platform/settling.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

// The whole update on a bare context, drawn as the window draws it: after an input, frames follow
// one another until one draws the same as the one before. The picture left on screen when the
// window goes to sleep must be the one the interface keeps, and must show what the input opened.
class Settling : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    app->windows.splash_open = false;
    Model& m = app->doc.model;
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {2000, 0, 0});
    const Id c = add_node(m, {2000, 0, 1500});
    segment = add_segment(m, a, b);
    add_segment(m, b, c);
    for (auto& [id, s] : m.segments) {
      s.section = m.sections.begin()->first;
      s.material = m.materials.begin()->first;
    }
    settle();
  }

  /// One frame of the whole update; the digest of what it drew.
  std::uint64_t frame() {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
    return frame_digest(*ctx, ImGui::GetDrawData());
  }

  /// The frame an input event brings, then the frames that follow it until the interface has
  /// settled; the number of frames drawn.
  int settle() {
    restart_settling(shell);
    int frames = 1;
    while (needs_settling_frame(shell, frame())) ++frames;
    return frames;
  }

  /// A click of the primary button at `at` whose press and release the window reads in one go:
  /// the press shows in one frame, the release in the next, then nothing more happens.
  int click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    settle();
    io.MouseDown[0] = true;
    (void)needs_settling_frame(shell, frame());
    io.MouseDown[0] = false;
    return settle();
  }

  /// The innermost open popup, visible on screen in the last frame.
  const ImGuiWindow* shown_popup() const {
    const ImGuiContext& g = *ctx;
    if (g.OpenPopupStack.Size == 0) return nullptr;
    const ImGuiWindow* w = g.OpenPopupStack.back().Window;
    return w != nullptr && w->Active && !w->Hidden ? w : nullptr;
  }

  ImRect window_rect(const char* name) const {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr ? w->Rect() : ImRect();
  }

  SettleState shell;
  Id segment = 0;
};

TEST_F(Settling, WhatAnInputOpensIsOnScreenWhenTheWindowSleeps) {
  struct Case {
    std::string name;
    std::function<int()> input;
    bool opens_popup;
  };
  const auto bar = [&] { return window_rect("display_bar"); };
  const std::vector<Case> cases = {
      {"a click on the colour list",
       [&] { return click(ImVec2(bar().Min.x + 40.0F, bar().GetCenter().y)); }, true},
      {"a click on the display options",
       [&] { return click(ImVec2(bar().Max.x - 20.0F, bar().GetCenter().y)); }, true},
      {"a segment selected",
       [&] {
         app->viewport.view.selected_segments = {segment};
         return settle();
       },
       false},
      {"the Cases tab",
       [&] {
         app->viewport.view.main_tab = 2;
         return settle();
       },
       false},
      {"the English interface",
       [&] {
         set_language_flag(1);
         return settle();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->OpenPopupStack.resize(0);
    settle();
    const int frames = c.input();
    EXPECT_TRUE(shell.settled) << "still changing after " << frames << " frames";
    EXPECT_LE(frames, k_max_settling_frames);
    if (c.opens_popup) {
      EXPECT_NE(shown_popup(), nullptr) << "the popup is not on screen";
    }
    // More frames without input draw the same picture: the one on screen was the final one.
    const std::uint64_t settled = *shell.last;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), settled) << "frame " << i;
  }
}

TEST(SettleState, DrawsWhileFramesDifferAndGivesUpOnAFrameThatNeverSettles) {
  SettleState state;
  EXPECT_TRUE(needs_settling_frame(state, 1)) << "the first frame has nothing to match";
  EXPECT_FALSE(state.settled);
  EXPECT_FALSE(needs_settling_frame(state, 1));
  EXPECT_TRUE(state.settled);
  // A picture that changes in every frame: drawn again a bounded number of times, then the
  // window sleeps until it is woken.
  int drawn = 0;
  for (std::uint64_t d = 2; needs_settling_frame(state, d); ++d) ++drawn;
  EXPECT_EQ(drawn, k_max_settling_frames);
  EXPECT_FALSE(state.settled);
  restart_settling(state);
  EXPECT_TRUE(needs_settling_frame(state, 1000)) << "woken again: another run of frames";
}

}  // namespace
}  // namespace talvorn::app
