// Dear ImGui has no side panels: each panel is a fixed window placed in the part of the display
// that earlier panels of the frame left free, with a drag splitter for the side panels and the
// user's width kept in the context's memory.
#include "oskelde/panels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui_internal.h>

#include "context_state.hpp"
#include "layout.hpp"

namespace oskelde {
namespace {

constexpr float k_unbounded = std::numeric_limits<float>::infinity();
constexpr float k_side_min = 96.0F;
constexpr float k_grip = 4.0F;  // points of the inner edge that take the drag

constexpr ImGuiWindowFlags k_panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                           ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus |
                                           ImGuiWindowFlags_NoFocusOnAppearing;

struct OpenPanel {
  PanelDesc desc;
  bool menu_bar_open = false;
  int style_vars = 0;
  int style_colors = 0;
};

std::vector<OpenPanel>& open_panels() {
  static std::vector<OpenPanel> stack;
  return stack;
}

ImGuiID width_key(const std::string& name) { return ImHashStr(name.c_str(), 0, ImHashStr("oske_panel_width")); }
ImGuiID height_key(const std::string& name) { return ImHashStr(name.c_str(), 0, ImHashStr("oske_panel_height")); }

// A bar grows to hold rows stacked beyond its own height (the band's job row).
float bar_height(ImGuiContext* ctx, const PanelDesc& desc) {
  const float nominal = desc.default_size.value_or(desc.min_size);
  if (desc.layout != PanelLayout::Row) {
    return nominal;
  }
  const float* content = detail::memory_get<float>(ctx, height_key(desc.name));
  return content != nullptr ? std::max(nominal, *content) : nominal;
}

void start_frame_layout(ImGuiContext* ctx) {
  auto& st = detail::state(ctx);
  if (st.layout_frame == ctx->FrameCount) {
    return;
  }
  st.layout_frame = ctx->FrameCount;
  st.panel_windows.clear();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  st.free_min = vp->Pos;
  st.free_max = ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
}

PanelDesc side_desc(std::string name, PanelSide side, float w) {
  PanelDesc d;
  d.name = std::move(name);
  d.side = side;
  d.default_size = w;
  d.min_size = std::isnan(w) ? k_side_min : std::min(w, k_side_min);
  d.max_size = k_unbounded;
  d.resizable = true;
  d.margin_left = 12;
  d.margin_right = 12;
  d.margin_top = 10;
  d.margin_bottom = 10;
  d.fill = current_palette()[Role::PanelFill];
  d.layout = PanelLayout::VerticalScroll;
  return d;
}

}  // namespace

PanelDesc menu_bar_desc() {
  PanelDesc d;
  d.name = "oske_menu_bar";
  d.side = PanelSide::Top;
  d.min_size = 20;
  d.max_size = k_unbounded;
  d.margin_left = 8;
  d.margin_right = 8;
  d.margin_top = 3;
  d.margin_bottom = 3;
  d.fill = current_palette()[Role::BarFill];
  d.layout = PanelLayout::MenuBar;
  return d;
}

PanelDesc band_desc(std::string_view name) {
  PanelDesc d;
  // The window is named by the hash of the pair, so that no character of the caller's name can
  // change which part of it Dear ImGui reads as the identifier.
  const ImGuiID id = ImHashData(name.data(), name.size(), ImHashStr("oske_band"));
  char hex[16];
  ImFormatString(hex, sizeof hex, "%08X", id);
  d.name = "oske_band###";
  d.name += hex;
  d.side = PanelSide::Top;
  d.default_size = 30;
  d.min_size = 30;
  d.max_size = 30;
  d.margin_left = 6;
  d.margin_right = 6;
  d.fill = current_palette()[Role::BarFill];
  d.layout = PanelLayout::Row;
  return d;
}

PanelDesc status_bar_desc() {
  PanelDesc d;
  d.name = "oske_status_bar";
  d.side = PanelSide::Bottom;
  d.default_size = 26;
  d.min_size = 26;
  d.max_size = 26;
  d.margin_left = 6;
  d.margin_right = 6;
  d.margin_top = 2;
  d.margin_bottom = 2;
  d.fill = current_palette()[Role::BarFill];
  d.layout = PanelLayout::Row;
  return d;
}

PanelDesc pane_desc(float default_width) { return side_desc("oske_pane", PanelSide::Left, default_width); }

PanelDesc inspector_desc(float default_width) {
  return side_desc("oske_inspector", PanelSide::Right, default_width);
}

PanelDesc central_desc() {
  PanelDesc d;
  d.name = "oske_central";
  d.side = PanelSide::Center;
  d.separator_line = false;
  d.fill = current_palette()[Role::PanelFill];
  d.layout = PanelLayout::Canvas;
  return d;
}

std::pair<ImVec2, ImVec2> free_rect(ImGuiContext* ctx) {
  start_frame_layout(ctx);
  const auto& st = detail::state(ctx);
  return {st.free_min, st.free_max};
}

void next_in_row() { detail::row_place_plain(); }

void hide_all_but_panels(ImGuiContext* ctx) {
  const auto& st = detail::state(ctx);
  const bool laid_out = st.layout_frame == ctx->FrameCount;
  const auto is_panel = [&](const ImGuiWindow* window) {
    return laid_out && std::find(st.panel_windows.begin(), st.panel_windows.end(), window->ID) !=
                           st.panel_windows.end();
  };
  for (ImGuiWindow* window : ctx->Windows) {
    if (!window->Active) {
      continue;
    }
    // Pop-ups, menus and tooltips are windows of their own, never children of a panel.
    const ImGuiWindow* root = window->RootWindow != nullptr ? window->RootWindow : window;
    if (!is_panel(root)) {
      // Only what this frame renders: Begin() works the flag out again in the next frame. A modal
      // pop-up that is hidden no longer dims what lies behind it.
      window->Hidden = true;
    }
  }
}

void space(float points) {
  if (detail::RowFrame* row = detail::active_row()) {
    // The space goes after the item placed last, whose edge is known only once it is measured.
    detail::row_settle(*row);
    const float d = detail::px(points);
    if (row->rtl) {
      row->right -= d;
    } else {
      row->left += d;
    }
    return;
  }
  detail::add_space(points);
}

namespace detail {

void begin_panel(ImGuiContext* ctx, const PanelDesc& desc) {
  start_frame_layout(ctx);
  auto& st = state(ctx);
  const float z = st.zoom;
  ImVec2& fmin = st.free_min;
  ImVec2& fmax = st.free_max;
  ImVec2 min = fmin;
  ImVec2 max = fmax;
  OpenPanel open{desc};
  switch (desc.side) {
    case PanelSide::Top: {
      float h = bar_height(ctx, desc) * z;
      if (desc.layout == PanelLayout::MenuBar) {
        // The menu bar grows with its font from its minimum height.
        h = std::max(desc.min_size * z, ImGui::GetFontSize() + 2.0F * desc.margin_top * z);
      }
      // Whole pixels, so that at a fractional zoom no unpainted seam runs between two panels.
      h = std::min(std::round(h), std::max(fmax.y - fmin.y, 0.0F));
      max.y = min.y + h;
      fmin.y = max.y;
      break;
    }
    case PanelSide::Bottom: {
      const float h = std::min(std::round(bar_height(ctx, desc) * z), std::max(fmax.y - fmin.y, 0.0F));
      min.y = max.y - h;
      fmax.y = min.y;
      break;
    }
    case PanelSide::Left:
    case PanelSide::Right: {
      const float* remembered = memory_get<float>(ctx, width_key(desc.name));
      float w = remembered != nullptr ? *remembered : desc.default_size.value_or(desc.min_size);
      if (std::isnan(w)) {
        w = desc.min_size;
      }
      w = std::clamp(w, desc.min_size, desc.max_size);
      // A width below zero (a caller's odd default) takes no room rather than growing the rest.
      const float wpx = std::clamp(std::round(w * z), 0.0F, std::max(fmax.x - fmin.x, 0.0F));
      if (desc.side == PanelSide::Left) {
        max.x = min.x + wpx;
        fmin.x = max.x;
      } else {
        min.x = max.x - wpx;
        fmax.x = min.x;
      }
      break;
    }
    case PanelSide::Center: {
      // Whole multiples of 1/32 point, as the free rectangle is handed on.
      const auto snap = [z](float v) { return std::round(v / z * 32.0F) / 32.0F * z; };
      // Then out to whole pixels: the toolkit floors window sizes, which would leave the last row
      // or column of pixels unpainted at a fractional zoom.
      min = ImVec2(std::floor(snap(fmin.x)), std::floor(snap(fmin.y)));
      max = ImVec2(std::max(std::ceil(snap(fmax.x)), min.x), std::max(std::ceil(snap(fmax.y)), min.y));
      fmin = fmax = max;
      break;
    }
  }
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(desc.margin_left * z, desc.margin_top * z));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  open.style_vars = 4;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(desc.fill));
  open.style_colors = 1;
  ImGuiWindowFlags flags = k_panel_flags;
  switch (desc.layout) {
    case PanelLayout::MenuBar:
      flags |= ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ctx->Style.FramePadding.x, desc.margin_top * z));
      open.style_vars += 1;
      break;
    case PanelLayout::Row:
    case PanelLayout::Canvas:
      flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
      break;
    case PanelLayout::VerticalScroll: flags |= ImGuiWindowFlags_AlwaysUseWindowPadding; break;
  }
  ImGui::Begin(desc.name.c_str(), nullptr, flags);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  st.panel_windows.push_back(window->ID);
  // Panels stay behind the application's own windows.
  ImGui::BringWindowToDisplayBack(window);

  ImDrawList* draw = window->DrawList;
  if (desc.separator_line) {
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Separator);
    const ImVec2 a = window->Pos;
    const ImVec2 b(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    const float t = z;
    draw->PushClipRect(a, b, false);
    switch (desc.side) {
      case PanelSide::Top: draw->AddLine(ImVec2(a.x, b.y - t / 2), ImVec2(b.x, b.y - t / 2), col, t); break;
      case PanelSide::Bottom: draw->AddLine(ImVec2(a.x, a.y + t / 2), ImVec2(b.x, a.y + t / 2), col, t); break;
      case PanelSide::Left: draw->AddLine(ImVec2(b.x - t / 2, a.y), ImVec2(b.x - t / 2, b.y), col, t); break;
      case PanelSide::Right: draw->AddLine(ImVec2(a.x + t / 2, a.y), ImVec2(a.x + t / 2, b.y), col, t); break;
      case PanelSide::Center: break;
    }
    draw->PopClipRect();
  }
  if (desc.resizable && (desc.side == PanelSide::Left || desc.side == PanelSide::Right)) {
    const float grip = k_grip * z;
    const float edge = desc.side == PanelSide::Left ? window->Pos.x + window->Size.x : window->Pos.x;
    const ImRect bb(ImVec2(desc.side == PanelSide::Left ? edge - grip : edge, window->Pos.y),
                    ImVec2(desc.side == PanelSide::Left ? edge : edge + grip, window->Pos.y + window->Size.y));
    const ImGuiID id = window->GetID("##oske_resize");
    ImGui::PushClipRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y), false);
    ImGui::KeepAliveID(id);
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_FlattenChildren);
    ImGui::PopClipRect();
    if (hovered || held) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (held) {
      const float dx = ctx->IO.MouseDelta.x / z;
      float w = window->Size.x / z + (desc.side == PanelSide::Left ? dx : -dx);
      w = std::clamp(w, desc.min_size, desc.max_size);
      memory_insert(ctx, width_key(desc.name), w);
    }
  }
  if (desc.layout == PanelLayout::MenuBar) {
    open.menu_bar_open = ImGui::BeginMenuBar();
  }
  st.open_panels.push_back(desc.name);
  if (desc.layout == PanelLayout::Row) {
    // The bar's own row spans its height inside the margins, so that its items sit on its middle.
    const float nominal = std::min(desc.default_size.value_or(desc.min_size) * z, window->Size.y);
    const float inner = std::max(nominal - (desc.margin_top + desc.margin_bottom) * z, 1.0F);
    ImGui::SetCursorScreenPos(ImVec2(window->Pos.x + desc.margin_left * z, window->Pos.y + desc.margin_top * z));
    st.rows_bottom = window->Pos.y;
    detail::begin_row(inner / z, false, true);
  }
  open_panels().push_back(std::move(open));
}

PanelResponse end_panel(ImGuiContext* ctx) {
  auto& st = state(ctx);
  IM_ASSERT(!open_panels().empty());
  OpenPanel open = std::move(open_panels().back());
  open_panels().pop_back();
  if (open.menu_bar_open) {
    ImGui::EndMenuBar();
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  detail::end_rows_of_window();
  if (open.desc.layout == PanelLayout::Row) {
    const float z = st.zoom;
    // Rows decide the height, not an item that overflows its row.
    const float content = (st.rows_bottom - window->Pos.y) / z + open.desc.margin_bottom;
    const float nominal = open.desc.default_size.value_or(open.desc.min_size);
    const float wanted = std::max(nominal, std::round(content));
    const float* before = memory_get<float>(ctx, height_key(open.desc.name));
    if (before == nullptr || *before != wanted) {
      memory_insert(ctx, height_key(open.desc.name), wanted);
      st.repaint_requested = true;
    }
  }
  PanelResponse r;
  r.min = window->Pos;
  r.max = ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  r.id = window->ID;
  r.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  ImGui::End();
  ImGui::PopStyleColor(open.style_colors);
  ImGui::PopStyleVar(open.style_vars);
  st.open_panels.pop_back();
  return r;
}

}  // namespace detail
}  // namespace oskelde
