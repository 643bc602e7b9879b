// The side pane drawn on the bare context of the application tests, with clicks given by the
// rectangles the pane recorded in the previous frame.
#pragma once

#include <fmt/format.h>
#include <imgui.h>

#include <string>

#include "panels/left.hpp"
#include "panels/left_items.hpp"
#include "../test_support.hpp"

namespace talvorn::app::testing {

class LeftPanelFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ImGui::GetIO().DisplaySize = ImVec2(1280, 4000);
    create();
    set_language_flag(1);
    set_display_unit_flag(0);
    app->doc.model = Model{};
  }

  /// One frame of the pane in a tall window the width of the side pane.
  void frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(pane_width, window_height));
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (scroll_to_end) ImGui::SetScrollY(ImGui::GetScrollMaxY());
    left_panel_ui(app->panel_scope());
    ImGui::End();
    ImGui::Render();
  }

  float window_height = 4000;
  /// Width of the pane, points (the side pane's default).
  float pane_width = 312;
  /// Scrolls the pane to the end of its content at each frame.
  bool scroll_to_end = false;

  bool has(const std::string& key) const { return left_panel_items().contains(key); }

  /// Presses and releases the pointer over an item of the last frame, with Ctrl held or not.
  void click(const std::string& key, bool ctrl = false) {
    // Rows and grids settle their layout from the sizes of the previous frame.
    frame();
    ASSERT_TRUE(has(key)) << key;
    testing::click_at(left_panel_items().at(key).centre(), [this] { frame(); }, ctrl);
    ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
  }

  /// Ctrl+clicks a drag field, which turns it into a text field, replaces its text and confirms.
  void type_into(const std::string& key, const std::string& text) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = 300;
    io.KeyMap[ImGuiKey_Enter] = 301;
    click(key, true);
    for (int i = 0; i < 16; ++i) {
      io.KeysDown[300] = true;
      frame();
      io.KeysDown[300] = false;
      frame();
    }
    io.AddInputCharactersUTF8(text.c_str());
    frame();
    io.KeysDown[301] = true;
    frame();
    io.KeysDown[301] = false;
    frame();
  }

  /// A chain of segments along X, each `length` mm, all of `section` (none: without a section).
  std::vector<Id> add_chain(std::size_t count, std::optional<Id> section, double length = 100.0,
                            double y = 0.0) {
    std::vector<Id> ids;
    Id previous = add_node(app->doc.model, Vec3{0.0, y, 0.0});
    for (std::size_t i = 0; i < count; ++i) {
      const Id next = add_node(app->doc.model, Vec3{length * static_cast<double>(i + 1), y, 0.0});
      const Id s = add_segment(app->doc.model, previous, next);
      app->doc.model.segments.at(s).section = section;
      ids.push_back(s);
      previous = next;
    }
    return ids;
  }
};

}  // namespace talvorn::app::testing
