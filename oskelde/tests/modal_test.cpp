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

TEST_F(Modal, ClosedAtOnceTheWindowUnderItTakesThePressOfTheVeryNextFrame) {
  // The dialog's own button closes it; the next press comes in the first frame without the
  // dialog (as when the pointer needs no move, or when frames are slow and the click came
  // meanwhile), on a button of the window under it where the dialog stood.
  bool under_clicked = false;
  bool close_clicked = false;
  const auto run = [&](bool show) {
    frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 800));
      // As the shell's panels, which stay behind everything when they take the focus.
      ImGui::Begin("below", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::SetCursorScreenPos(ImVec2(560, 380));
      under_clicked = button("Under the dialog", ImVec2(160, 40)) || under_clicked;
      ImGui::End();
      if (!show) return;
      modal("notice", [&] {
        ImGui::Dummy(ImVec2(400, 100));
        close_clicked = button("Close");
      });
      if (close_clicked) close_modal("notice");
    });
  };
  ImGuiIO& io = ImGui::GetIO();
  run(true);
  run(true);
  ASSERT_FALSE(ctx->OpenPopupStack.empty());
  const ImGuiWindow* dialog = ctx->OpenPopupStack.back().Window;
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->Rect().Contains(ImVec2(640, 400))) << "the dialog covers the button";
  // The close button lies under the space, at the left of the content.
  io.MousePos = ImVec2(dialog->Pos.x + ctx->Style.WindowPadding.x + 4,
                       dialog->Pos.y + ctx->Style.WindowPadding.y + 100 +
                           ctx->Style.ItemSpacing.y + 4);
  run(true);
  io.MouseDown[0] = true;
  run(true);
  io.MouseDown[0] = false;
  run(true);
  ASSERT_TRUE(close_clicked);
  EXPECT_TRUE(ctx->OpenPopupStack.empty()) << "closed in the frame of the click";
  io.MousePos = ImVec2(640, 400);
  io.MouseDown[0] = true;
  run(false);
  io.MouseDown[0] = false;
  run(false);
  EXPECT_TRUE(under_clicked);
  // Shown again later, it opens as before.
  run(true);
  run(true);
  EXPECT_FALSE(ctx->OpenPopupStack.empty());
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
