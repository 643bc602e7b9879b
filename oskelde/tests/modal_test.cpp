#include <gtest/gtest.h>

#include "oskelde/layout.hpp"
#include "oskelde/modal.hpp"
#include "oskelde/text.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

using Modal = UiFixture;

TEST_F(Modal, CentredOverADimmedBackdropThatReportsClicksAndEscape) {
  ModalResponse r;
  bool below_hovered = true;
  const auto run = [&](bool show) {
    frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 300));
      ImGui::Begin("below", nullptr, ImGuiWindowFlags_NoDecoration);
      button("Under the dialog");
      below_hovered = ImGui::IsItemHovered();
      ImGui::End();
      r = show ? modal("about", [] { label("Talvorn 0.55.1"); }) : ModalResponse{};
    });
  };
  ImGui::GetIO().MousePos = ImVec2(20, 15);
  run(true);
  run(true);
  ASSERT_TRUE(r.shown);
  EXPECT_NEAR((r.min.x + r.max.x) / 2, 640, 1);
  EXPECT_NEAR((r.min.y + r.max.y) / 2, 400, 1);
  EXPECT_FALSE(below_hovered) << "the dialog blocks the window under it";
  EXPECT_FALSE(r.dismissed());
  EXPECT_GT(ctx->Style.Colors[ImGuiCol_ModalWindowDimBg].w, 0.3F) << "a dim that shows";
  // A click inside the dialog is no backdrop click; one outside is.
  ImGui::GetIO().MousePos = ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
  ImGui::GetIO().MouseDown[0] = true;
  run(true);
  EXPECT_FALSE(r.backdrop_clicked);
  ImGui::GetIO().MouseDown[0] = false;
  run(true);
  ImGui::GetIO().MousePos = ImVec2(20, 15);
  ImGui::GetIO().MouseDown[0] = true;
  run(true);
  EXPECT_TRUE(r.backdrop_clicked);
  ImGui::GetIO().MouseDown[0] = false;
  run(true);
  const int esc = ImGui::GetIO().KeyMap[ImGuiKey_Escape] >= 0 ? ImGui::GetIO().KeyMap[ImGuiKey_Escape] : 256;
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = esc;
  ImGui::GetIO().KeysDown[esc] = true;
  run(true);
  EXPECT_TRUE(r.escape);
  ImGui::GetIO().KeysDown[esc] = false;
  // Once the caller stops showing it, the window under it works again.
  run(false);
  run(false);
  EXPECT_TRUE(below_hovered);
}

using ClippedList = UiFixture;

TEST_F(ClippedList, DrawsOnlyTheVisibleRowsAndKeepsTheWholeHeight) {
  std::vector<std::size_t> drawn;
  float content_height = 0;
  float row_top_5 = 0;
  for (int f = 0; f < 2; ++f) {
    drawn.clear();
    in_window([&] {
      const float top = ImGui::GetCursorScreenPos().y;
      clipped_list(10000, 20, [&](std::size_t i) {
        drawn.push_back(i);
        if (i == 5) {
          row_top_5 = ImGui::GetCursorScreenPos().y - top;
        }
        label("Segment " + std::to_string(i));
      });
      content_height = ImGui::GetCursorScreenPos().y - top;
    });
  }
  ASSERT_FALSE(drawn.empty());
  EXPECT_LT(drawn.size(), 60U) << "a 700-pixel window shows about 27 rows of 26";
  EXPECT_EQ(drawn.front(), 0U);
  const float step = 20 + ImGui::GetStyle().ItemSpacing.y;
  EXPECT_FLOAT_EQ(row_top_5, 5 * step);
  EXPECT_NEAR(content_height, 10000 * step, 1);
}
