// Where the side pane drew its clickable items in the last frame, by a key naming each one, so
// that the pane can be driven without a pointer device (tests, benchmarks).
#pragma once

#include <map>
#include <string>

#include <imgui.h>

namespace talvorn::app {

/// Screen rectangle of an item, pixels.
struct ItemRect {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

/// The items of the last frame; keys such as "tile:3", "eye:none", "eye:12", "group:12",
/// "select_group:12", "row:40", "case:7", "sensor:5", "critical:9", "add_joint", "show_unassigned".
const std::map<std::string, ItemRect>& left_panel_items();
/// Forgets the items of the previous frame.
void clear_left_panel_items();
/// Records the toolkit's last item under a key.
void note_left_panel_item(const std::string& key);
/// Records a rectangle under a key.
void note_left_panel_item(const std::string& key, ImVec2 min, ImVec2 max);

}  // namespace talvorn::app
