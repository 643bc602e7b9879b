/*
 * Keeps one map, shared by the whole program, from item key to screen rectangle: drawing code
 * fills it after each item, and it must be emptied when a frame starts.
 */
#include "panels/left_items.hpp"

namespace talvorn::app {
namespace {

std::map<std::string, ItemRect>& items() {
  static std::map<std::string, ItemRect> map;
  return map;
}

}  // namespace

const std::map<std::string, ItemRect>& left_panel_items() { return items(); }

void clear_left_panel_items() { items().clear(); }

void note_left_panel_item(const std::string& key) {
  note_left_panel_item(key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void note_left_panel_item(const std::string& key, ImVec2 min, ImVec2 max) {
  // A key noted twice in a frame keeps the later rectangle.
  items()[key] = ItemRect{min, max};
}

}  // namespace talvorn::app
