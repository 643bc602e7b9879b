// The colour legend in the bottom-left corner of the 3D view while the segments show a result:
// the quantity and its unit, the colour strip and five values.
#pragma once

struct ImDrawList;

namespace talvorn::app {

struct AppState;
struct RectPoints;

/// Draws the legend of the displayed case in the view rectangle `view`; nothing without a range.
/// (Pinning the scale by a double-click and its editor window are added with the display toolbar.)
void color_legend_ui(AppState& app, const RectPoints& view, ImDrawList* draw);

}  // namespace talvorn::app
