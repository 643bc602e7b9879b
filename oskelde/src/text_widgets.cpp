// Safe forms of Dear ImGui's text-showing calls: texts go through display_text, items place
// themselves in the active row.
#include <imgui_internal.h>

#include "context_state.hpp"
#include "layout.hpp"
#include "oskelde/text.hpp"

namespace oskelde {
namespace {

void place() { detail::row_place_plain(); }

}  // namespace

std::string display_text(std::string_view utf8) { return bmp_text(utf8); }

FontId text_style_font(ImGuiContext* ctx, TextStyle style) { return detail::text_style_font(ctx, style); }

ImFont* style_font(ImGuiContext* ctx, TextStyle style) { return font(ctx, text_style_font(ctx, style)); }

void push_font(TextStyle style) { ImGui::PushFont(style_font(ImGui::GetCurrentContext(), style)); }

void push_font(FontId id) { ImGui::PushFont(font(ImGui::GetCurrentContext(), id)); }

void pop_font() { ImGui::PopFont(); }

void label(std::string_view text) {
  const std::string t = display_text(text);
  place();
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
}

void label(std::string_view text, Color32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(color));
  label(text);
  ImGui::PopStyleColor();
}

void label(std::string_view text, FontId id, std::optional<Color32> color) {
  push_font(id);
  if (color) {
    label(text, *color);
  } else {
    label(text);
  }
  pop_font();
}

void label(std::string_view text, TextStyle style, std::optional<Color32> color) {
  label(text, text_style_font(ImGui::GetCurrentContext(), style), color);
}

void label_wrapped(std::string_view text, std::optional<Color32> color) {
  const std::string t = display_text(text);
  place();
  if (color) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*color));
  }
  ImGui::PushTextWrapPos(0.0F);
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  ImGui::PopTextWrapPos();
  if (color) {
    ImGui::PopStyleColor();
  }
}

bool hyperlink(std::string_view text, FontId id) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const std::string t = display_text(text);
  const Color32 accent = current_palette()[Role::Accent];
  push_font(id);
  place();
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(accent));
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  ImGui::PopStyleColor();
  pop_font();
  // A label is not interactive: read the pointer over its rectangle.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y - 1), ImVec2(max.x, max.y - 1), to_imgui(accent),
                                        std::max(1.0F, detail::state(ctx).zoom));
  }
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool button(std::string_view text, ImVec2 size) {
  const std::string t = display_text(text);
  place();
  return ImGui::Button(t.c_str(), size);
}

bool small_button(std::string_view text) {
  const std::string t = display_text(text);
  place();
  return ImGui::SmallButton(t.c_str());
}

bool checkbox(std::string_view text, bool& value) {
  const std::string t = display_text(text);
  place();
  return ImGui::Checkbox(t.c_str(), &value);
}

bool radio_button(std::string_view text, bool active) {
  const std::string t = display_text(text);
  place();
  return ImGui::RadioButton(t.c_str(), active);
}

bool selectable(std::string_view text, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
  const std::string t = display_text(text);
  place();
  return ImGui::Selectable(t.c_str(), selected, flags, size);
}

bool collapsing_header(std::string_view text, ImGuiTreeNodeFlags flags) {
  const std::string t = display_text(text);
  return ImGui::CollapsingHeader(t.c_str(), flags);
}

bool tree_node(std::string_view text, ImGuiTreeNodeFlags flags) {
  const std::string t = display_text(text);
  return ImGui::TreeNodeEx(t.c_str(), flags);
}

bool begin_menu(std::string_view text, bool enabled) {
  const std::string t = display_text(text);
  return ImGui::BeginMenu(t.c_str(), enabled);
}

bool menu_item(std::string_view text, std::string_view shortcut, bool selected, bool enabled) {
  const std::string t = display_text(text);
  const std::string s = display_text(shortcut);
  return ImGui::MenuItem(t.c_str(), s.empty() ? nullptr : s.c_str(), selected, enabled);
}

bool begin_combo(std::string_view text, std::string_view preview, ImGuiComboFlags flags) {
  const std::string t = display_text(text);
  const std::string p = display_text(preview);
  place();
  return ImGui::BeginCombo(t.c_str(), p.c_str(), flags);
}

bool combo_item(std::string_view text, bool selected) {
  const std::string t = display_text(text);
  const bool clicked = ImGui::Selectable(t.c_str(), selected);
  if (selected) {
    ImGui::SetItemDefaultFocus();
  }
  return clicked;
}

bool begin_tab_item(std::string_view text, bool* open, ImGuiTabItemFlags flags) {
  const std::string t = display_text(text);
  return ImGui::BeginTabItem(t.c_str(), open, flags);
}

void tooltip(std::string_view text) {
  const std::string t = display_text(text);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0F);
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void item_tooltip(std::string_view text) {
  if (ImGui::IsItemHovered()) {
    tooltip(text);
  }
}

bool begin_window(std::string_view title, bool* open, ImGuiWindowFlags flags, std::string_view id) {
  std::string name = display_text(title);
  if (!id.empty()) {
    // Dear ImGui reads what follows "###" as the identifier and shows what precedes it.
    name += "###";
    name.append(id);
  }
  return ImGui::Begin(name.c_str(), open, flags);
}

}  // namespace oskelde
