#include "preferences/preferences_lists.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "talvorn/core/section.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

/// Draws a list inside a window and clicks the entry labelled `label` (the mouse is moved over
/// it in one frame, pressed in the next and released in the third).
class ListClicks : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
  }

  template <class Draw>
  void click(const std::string& label, Draw&& draw) {
    ImVec2 centre{-1, -1};
    const auto frame = [&](bool down) {
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = centre;
      io.MouseDown[0] = down;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 700));
      ImGui::Begin("liste", nullptr, ImGuiWindowFlags_NoDecoration);
      draw();
      ImGui::End();
      ImGui::Render();
    };
    frame(false);
    ImGuiWindow* window = ImGui::FindWindowByName("liste");
    ASSERT_NE(window, nullptr);
    // Find the entry's row from its label in the draw list is not possible; lay the rows out
    // again by hand: every Selectable is one line high.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float top = window->DC.CursorStartPos.y;
    int index = -1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == label) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0) << label;
    centre = ImVec2(50, top + line * static_cast<float>(index) + line * 0.5F);
    frame(false);
    frame(true);
    frame(false);
  }

  std::vector<std::string> labels;
};

TEST_F(ListClicks, DefaultMaterialEntries) {
  set_language_flag(1);
  labels = {"(none)"};
  for (const Material& m : default_materials()) labels.push_back(m.name);

  std::optional<std::string> value;
  bool changed = false;
  click("(none)", [&] { default_material_list(value, changed); });
  EXPECT_TRUE(changed);  // a pick of the current entry is a change too
  EXPECT_FALSE(value);

  changed = false;
  click("Alu 6060-T6", [&] { default_material_list(value, changed); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(value, std::optional<std::string>("Alu 6060-T6"));
}

TEST_F(ListClicks, ThemeEntries) {
  set_language_flag(0);
  labels = {"Système", "SorVane Papier", "SorVane Nuit", "Oscilloscope",
            "Laboratoire (papier millimétré)", "Brouillon (manuscrit)"};
  oskelde::Theme value = oskelde::Theme::Paper;
  bool changed = false;
  click("SorVane Papier", [&] { theme_list(value, changed); });
  EXPECT_FALSE(changed);
  click("Oscilloscope", [&] { theme_list(value, changed); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(value, oskelde::Theme::Oscilloscope);
}

}  // namespace
}  // namespace talvorn::app
