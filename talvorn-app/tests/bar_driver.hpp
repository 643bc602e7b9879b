// Drives the menu bar and the band of a headless application state with the pointer: finds the
// entries drawn in the last frame and clicks them over the frames the toolkit needs.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panels/menus.hpp"
#include "oskelde/panels.hpp"
#include "panels/chrome.hpp"
#include "test_support.hpp"

namespace talvorn::app::testing {

class BarFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    app->windows.splash_open = false;
    record_menu_entries(&entries);
  }
  void TearDown() override {
    record_menu_entries(nullptr);
    AppFixture::TearDown();
  }

  /// One frame of the bars alone, with the recording commands, or of the whole update.
  void frame() {
    entries.clear();
    ImGui::NewFrame();
    if (whole_update) {
      app->update(ctx, last_frame);
    } else {
      oskelde::menu_bar(
          ctx, [&] { menu_bar_ui(app->panel_scope(), commands, app->capture.has_value()); });
      // Ends the last menu's entries.
      MenuEntryRecord end;
      end.label = "(end of the menu bar)";
      end.menu_title = true;
      entries.push_back(end);
      oskelde::band(ctx, "toolbar", [&] { band_contents(app->panel_scope(), commands); });
      oskelde::status_bar(ctx, [&] { status_line(app->panel_scope()); });
    }
    ImGui::Render();
  }

  /// The entry of this label drawn in the last frame.
  std::optional<MenuEntryRecord> find(std::string_view label) const {
    for (const MenuEntryRecord& e : entries) {
      if (e.label == label) return e;
    }
    return std::nullopt;
  }

  /// Presses and releases the pointer over an entry of the last frame.
  void click(const MenuEntryRecord& e) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((e.min.x + e.max.x) / 2, (e.min.y + e.max.y) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  /// Clicks the entry of this label, which must have been drawn in the last frame.
  void click(std::string_view label) {
    const auto e = find(label);
    ASSERT_TRUE(e) << "no entry " << label;
    click(*e);
  }

  /// Opens a menu of the bar (all menus closed first) and returns its entries, menu titles left
  /// out.
  std::vector<MenuEntryRecord> open_menu(std::string_view title) {
    close_menus();
    click(title);
    frame();
    frame();
    std::vector<MenuEntryRecord> inside;
    bool in_menu = false;
    for (const MenuEntryRecord& e : entries) {
      if (e.menu_title) {
        in_menu = e.label == title;
      } else if (in_menu && e.label != project_name_text(app->panel_scope())) {
        inside.push_back(e);
      }
    }
    // (the project's name follows the last menu in the bar)
    return inside;
  }

  /// Clicks an empty spot of the viewport area, which closes an open menu.
  void close_menus() {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(640, 500);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }

  std::vector<MenuEntryRecord> entries;
  Frame last_frame;
  bool whole_update = false;
  /// Names of the commands run, with their argument.
  std::vector<std::string> ran;
  MenuCommands commands{
      .new_project = [this] { ran.emplace_back("new_project"); },
      .open_project = [this] { ran.emplace_back("open_project"); },
      .save_project_file =
          [this](bool as) {
            ran.emplace_back(as ? "save_project_file as" : "save_project_file");
          },
      .choose_cad_file = [this] { ran.emplace_back("choose_cad_file"); },
      .export_step = [this] { ran.emplace_back("export_step"); },
      .export_nastran = [this] { ran.emplace_back("export_nastran"); },
      .export_paraview_results = [this] { ran.emplace_back("export_paraview_results"); },
      .export_animation =
          [this](bool gif) {
            ran.emplace_back(gif ? "export_animation gif" : "export_animation avi");
          },
      .export_iges = [this] { ran.emplace_back("export_iges"); },
      .export_html_report = [this] { ran.emplace_back("export_html_report"); },
      .delete_selected_segments = [this] { ran.emplace_back("delete_selected_segments"); },
      .hide_selected_segments = [this] { ran.emplace_back("hide_selected_segments"); },
  };
};

}  // namespace talvorn::app::testing
