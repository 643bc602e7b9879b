#include "support/escape_popups.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

namespace talvorn::app {
namespace {

constexpr int k_escape = 256;

/// A window at the top left with a menu bar, a drop-down, a button that opens a pop-up and one
/// that opens a modal dialog, drawn on a bare context; Escape handled first in each frame, as the
/// frame update does.
class EscapePopups : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0F / 60.0F;
    io.KeyMap[ImGuiKey_Escape] = k_escape;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }

  void frame() {
    ImGui::NewFrame();
    closed = close_popup_on_escape(*ctx);
    escape_seen_later = ImGui::IsKeyPressed(k_escape, false);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
    if (ImGui::BeginMenuBar()) {
      const bool open = ImGui::BeginMenu("File");
      menu = ImGui::GetItemRectMin();
      if (open) {
        ImGui::MenuItem("Quit");
        ImGui::EndMenu();
      }
      ImGui::EndMenuBar();
    }
    ImGui::SetNextItemWidth(200);
    combo = ImGui::GetCursorScreenPos();
    if (ImGui::BeginCombo("##theme", "Paper")) {
      ImGui::Selectable("Paper");
      ImGui::Selectable("Night");
      ImGui::EndCombo();
    }
    if (ImGui::Button("popup")) ImGui::OpenPopup("context");
    popup_button = ImGui::GetItemRectMin();
    if (ImGui::BeginPopup("context")) {
      ImGui::TextUnformatted("inside");
      ImGui::EndPopup();
    }
    if (ImGui::Button("modal")) ImGui::OpenPopup("dialog");
    modal_button = ImGui::GetItemRectMin();
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("a dialog");
      ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::Render();
  }

  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(at.x + 5, at.y + 5);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
  }

  /// Escape tapped: down for one frame, up in the next. Whether the first frame closed a pop-up.
  bool escape() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[k_escape] = true;
    frame();
    const bool did = closed;
    io.KeysDown[k_escape] = false;
    frame();
    return did;
  }

  int open_popups() const { return ctx->OpenPopupStack.Size; }

  ImGuiContext* ctx = nullptr;
  bool closed = false;
  bool escape_seen_later = false;
  ImVec2 menu;
  ImVec2 combo;
  ImVec2 popup_button;
  ImVec2 modal_button;
};

TEST_F(EscapePopups, EscapeClosesTheMenuTheDropDownOrThePopUpAndIsTaken) {
  frame();
  const std::vector<std::pair<const char*, std::function<ImVec2()>>> openers = {
      {"a menu of the menu bar", [this] { return menu; }},
      {"a drop-down", [this] { return combo; }},
      {"a pop-up", [this] { return popup_button; }},
  };
  for (const auto& [what, where] : openers) {
    SCOPED_TRACE(what);
    click(where());
    ASSERT_EQ(open_popups(), 1);
    ImGui::GetIO().KeysDown[k_escape] = true;
    frame();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(escape_seen_later) << "nothing else answers the press";
    ImGui::GetIO().KeysDown[k_escape] = false;
    frame();
    EXPECT_EQ(open_popups(), 0);
  }
  // With nothing open, Escape is left to whoever answers it.
  ImGui::GetIO().KeysDown[k_escape] = true;
  frame();
  EXPECT_FALSE(closed);
  EXPECT_TRUE(escape_seen_later);
  ImGui::GetIO().KeysDown[k_escape] = false;
  frame();
}

TEST_F(EscapePopups, AModalDialogAnswersEscapeItself) {
  frame();
  click(modal_button);
  ASSERT_EQ(open_popups(), 1);
  EXPECT_FALSE(escape());
  EXPECT_EQ(open_popups(), 1);
}

TEST_F(EscapePopups, TheClickAfterEscapeDoesWhatItAimsAt) {
  frame();
  click(menu);
  ASSERT_EQ(open_popups(), 1);
  EXPECT_TRUE(escape());
  // One click opens the drop-down: none is spent on closing the menu.
  click(combo);
  ASSERT_EQ(open_popups(), 1);
  const ImGuiWindow* top = ctx->OpenPopupStack.back().Window;
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(std::string(top->Name).starts_with("##Combo_")) << top->Name;
}

}  // namespace
}  // namespace talvorn::app
