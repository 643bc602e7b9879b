// The six panels that frame an application window: menu bar, band and status bar as fixed bars,
// a resizable side pane and inspector, and the central area that takes the rest. Call them once per
// frame in this order: menu_bar, band, status_bar, pane, inspector_panel, central_area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <imgui.h>

#include "oskelde/layout.hpp"
#include "oskelde/theme.hpp"

namespace oskelde {

enum class PanelSide : std::uint8_t { Left, Right, Top, Bottom, Center };
enum class PanelLayout : std::uint8_t { MenuBar, Row, VerticalScroll, Canvas };

/// What a panel is made of; built afresh at every call.
struct PanelDesc {
  std::string name;  ///< window name (the identifier derives from it)
  PanelSide side = PanelSide::Top;
  std::optional<float> default_size;  ///< points
  float min_size = 0;                 ///< points
  float max_size = 0;                 ///< points; infinity for unbounded
  bool resizable = false;
  bool separator_line = true;
  float margin_left = 0;
  float margin_right = 0;
  float margin_top = 0;
  float margin_bottom = 0;
  Color32 fill;
  PanelLayout layout = PanelLayout::Row;
};

PanelDesc menu_bar_desc();
PanelDesc band_desc(std::string_view name);
PanelDesc status_bar_desc();
PanelDesc pane_desc(float default_width);
PanelDesc inspector_desc(float default_width);
PanelDesc central_desc();

/// Rectangle (screen pixels) a panel took in this frame.
struct PanelResponse {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  bool hovered = false;
  ImGuiID id = 0;
};

template <class R>
struct InnerResponse {
  R inner;
  PanelResponse response;
};
template <>
struct InnerResponse<void> {
  PanelResponse response;
};

/// The rectangle that the panels of this frame have left free so far (screen pixels).
std::pair<ImVec2, ImVec2> free_rect(ImGuiContext* ctx);

/// Leaves out of this frame's picture every window but the panels laid out in it (and the child
/// windows inside them): other windows, pop-ups, menus, combo lists, tooltips and modal dialogs
/// with their dimmed backdrop. Nothing is closed: they are drawn again from the next frame on.
/// Call it after the last window of the frame, before the frame is rendered.
void hide_all_but_panels(ImGuiContext* ctx);

namespace detail {
void begin_panel(ImGuiContext* ctx, const PanelDesc& desc);
PanelResponse end_panel(ImGuiContext* ctx);

template <class F>
auto run_panel(ImGuiContext* ctx, const PanelDesc& desc, F&& content)
    -> InnerResponse<std::invoke_result_t<F>> {
  begin_panel(ctx, desc);
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    std::forward<F>(content)();
    return {end_panel(ctx)};
  } else {
    auto inner = std::forward<F>(content)();
    return {std::move(inner), end_panel(ctx)};
  }
}
}  // namespace detail

/// Top bar holding the menu buttons (Dear ImGui's menu bar), at least 20 points high.
template <class F>
auto menu_bar(ImGuiContext* ctx, F&& content) {
  return detail::run_panel(ctx, menu_bar_desc(), std::forward<F>(content));
}
/// Tool strip under the menu bar, 30 points high; `name` makes bands distinct. Its content is one
/// row; a second row (row()) stacks under the first and the band grows to hold it.
template <class F>
auto band(ImGuiContext* ctx, std::string_view name, F&& content) {
  return detail::run_panel(ctx, band_desc(name), std::forward<F>(content));
}
/// Bottom bar, 26 points high, holding one row (growing like the band when given more rows).
template <class F>
auto status_bar(ImGuiContext* ctx, F&& content) {
  return detail::run_panel(ctx, status_bar_desc(), std::forward<F>(content));
}
/// Resizable left panel with a vertical scroll area; default width in points.
template <class F>
auto pane(ImGuiContext* ctx, F&& content, float default_width) {
  return detail::run_panel(ctx, pane_desc(default_width), std::forward<F>(content));
}
/// Resizable right panel with a vertical scroll area; default width in points.
template <class F>
auto inspector_panel(ImGuiContext* ctx, F&& content, float default_width) {
  return detail::run_panel(ctx, inspector_desc(default_width), std::forward<F>(content));
}
/// The rest of the window, drawn behind every other window.
template <class F>
auto central_area(ImGuiContext* ctx, F&& content) {
  return detail::run_panel(ctx, central_desc(), std::forward<F>(content));
}

}  // namespace oskelde
