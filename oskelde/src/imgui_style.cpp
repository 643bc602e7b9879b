// Writes an Oskelde style into Dear ImGui's single style, scaled to the context's zoom.
#include <algorithm>

#include <imgui_internal.h>

#include "context_state.hpp"

namespace oskelde::detail {
namespace {

// The backdrop of a modal dialog: a dim that reads as one on every palette (the shadow colour is
// far too faint for it).
Color32 modal_dim(const Visuals& v) {
  const std::uint8_t a = v.dark_mode ? 0x8C : 0x59;
  return Color32{0, 0, 0, a};
}

void write_colors(ImGuiStyle& s, const Visuals& v) {
  auto set = [&](ImGuiCol idx, Color32 col) { s.Colors[idx] = to_imvec4(col); };
  set(ImGuiCol_Text, v.inactive.fg_stroke);
  set(ImGuiCol_TextDisabled, v.weak_text_color);
  set(ImGuiCol_WindowBg, v.window_fill);
  set(ImGuiCol_ChildBg, k_transparent);
  set(ImGuiCol_PopupBg, v.window_fill);
  set(ImGuiCol_Border, v.window_stroke);
  set(ImGuiCol_BorderShadow, k_transparent);
  // Text fields keep their fill under Hairline: only buttons lose theirs.
  set(ImGuiCol_FrameBg, v.text_edit_bg);
  set(ImGuiCol_FrameBgHovered, v.hovered.bg_fill);
  set(ImGuiCol_FrameBgActive, v.active.bg_fill);
  set(ImGuiCol_TitleBg, v.panel_fill);
  set(ImGuiCol_TitleBgActive, v.window_fill);
  set(ImGuiCol_TitleBgCollapsed, v.panel_fill);
  set(ImGuiCol_MenuBarBg, k_transparent);
  set(ImGuiCol_ScrollbarBg, k_transparent);
  // Thumbs in the strong outline, so that they read against the panel fill.
  set(ImGuiCol_ScrollbarGrab, v.hovered.bg_stroke);
  set(ImGuiCol_ScrollbarGrabHovered, v.weak_text_color);
  set(ImGuiCol_ScrollbarGrabActive, v.active.bg_stroke);
  set(ImGuiCol_CheckMark, v.inactive.fg_stroke);
  set(ImGuiCol_SliderGrab, v.hovered.bg_stroke);
  set(ImGuiCol_SliderGrabActive, v.active.bg_stroke);
  set(ImGuiCol_Button, v.inactive.weak_bg_fill);
  set(ImGuiCol_ButtonHovered, v.hovered.weak_bg_fill);
  set(ImGuiCol_ButtonActive, v.active.weak_bg_fill);
  set(ImGuiCol_Header, v.selection_bg);
  set(ImGuiCol_HeaderHovered, v.hovered.bg_fill);
  set(ImGuiCol_HeaderActive, v.active.bg_fill);
  set(ImGuiCol_Separator, v.noninteractive.bg_stroke);
  set(ImGuiCol_SeparatorHovered, v.hovered.bg_stroke);
  set(ImGuiCol_SeparatorActive, v.active.bg_stroke);
  set(ImGuiCol_ResizeGrip, k_transparent);
  set(ImGuiCol_ResizeGripHovered, v.hovered.bg_stroke);
  set(ImGuiCol_ResizeGripActive, v.active.bg_stroke);
  set(ImGuiCol_Tab, v.inactive.bg_fill);
  set(ImGuiCol_TabHovered, v.hovered.bg_fill);
  set(ImGuiCol_TabActive, v.selection_bg);
  set(ImGuiCol_TabUnfocused, v.inactive.bg_fill);
  set(ImGuiCol_TabUnfocusedActive, v.selection_bg);
  set(ImGuiCol_PlotLines, v.selection_stroke);
  set(ImGuiCol_PlotLinesHovered, v.hyperlink);
  set(ImGuiCol_PlotHistogram, v.selection_stroke);
  set(ImGuiCol_PlotHistogramHovered, v.hyperlink);
  set(ImGuiCol_TableHeaderBg, v.faint_bg);
  set(ImGuiCol_TableBorderStrong, v.inactive.bg_stroke);
  set(ImGuiCol_TableBorderLight, v.noninteractive.bg_stroke);
  set(ImGuiCol_TableRowBg, k_transparent);
  set(ImGuiCol_TableRowBgAlt, v.striped ? v.faint_bg : k_transparent);
  set(ImGuiCol_TextSelectedBg, v.selection_bg);
  set(ImGuiCol_DragDropTarget, v.selection_stroke);
  set(ImGuiCol_NavHighlight, v.selection_stroke);
  set(ImGuiCol_NavWindowingHighlight, v.selection_stroke);
  set(ImGuiCol_NavWindowingDimBg, modal_dim(v));
  set(ImGuiCol_ModalWindowDimBg, modal_dim(v));
}

}  // namespace

void refresh_imgui_style(ImGuiContext* ctx) {
  auto& st = state(ctx);
  const bool dark = st.preference == ThemePreference::Dark;
  const Style& style = dark ? st.dark_style : st.light_style;
  ImGuiStyle s;
  if (dark) {
    ImGui::StyleColorsDark(&s);
  } else {
    ImGui::StyleColorsLight(&s);
  }
  const Visuals& v = style.visuals;
  write_colors(s, v);
  s.WindowRounding = v.window_corner_radius;
  s.WindowBorderSize = v.window_stroke_width;
  s.ChildRounding = v.inactive.corner_radius;
  s.PopupRounding = v.menu_corner_radius;
  s.PopupBorderSize = v.window_stroke_width;
  s.FrameRounding = v.inactive.corner_radius;
  s.FrameBorderSize = v.inactive.bg_stroke_width;
  s.GrabRounding = v.inactive.corner_radius;
  s.TabRounding = v.inactive.corner_radius;
  s.ScrollbarRounding = v.inactive.corner_radius;
  const Spacing& sp = style.spacing;
  s.ItemSpacing = sp.item_spacing;
  s.ItemInnerSpacing = ImVec2(sp.item_spacing.x / 2, sp.item_spacing.y / 2);
  // Dear ImGui derives the height of a frame from the font and the padding: pad so that
  // interactive widgets reach the minimum height.
  const float body = style.text_sizes[static_cast<std::size_t>(TextStyle::Body)];
  s.FramePadding = ImVec2(sp.button_padding.x,
                          std::max(sp.button_padding.y, (sp.interact_min_height - body) / 2.0F));
  s.WindowPadding = ImVec2(sp.window_margin, sp.window_margin);
  s.IndentSpacing = sp.indent;
  // Dear ImGui insets the thumb by 3 pixels on each side: widen the bar so that the thumb itself
  // is the scroll-bar width.
  s.ScrollbarSize = sp.scroll_bar_width + 6.0F / std::max(st.zoom, 0.01F);
  s.GrabMinSize = std::min(s.GrabMinSize, sp.scroll_bar_width);
  s.ScaleAllSizes(st.zoom);
  ctx->Style = s;
  if (!ctx->WithinFrameScope) {
    rebuild_fonts_if_needed(ctx);
  }
  if (body > 0 && st.font_definitions) {
    ctx->IO.FontDefault = font(ctx, text_style_font(ctx, TextStyle::Body));
  }
}

FontId text_style_font(ImGuiContext* ctx, TextStyle t) {
  auto& st = state(ctx);
  const Style& style = st.preference == ThemePreference::Dark ? st.dark_style : st.light_style;
  const auto i = static_cast<std::size_t>(t);
  const float size = style.text_sizes[i] > 0 ? style.text_sizes[i] : 13.0F;
  return {size, static_cast<FontFamily>(style.text_families[i])};
}

}  // namespace oskelde::detail
