// Safe forms of Dear ImGui's text-showing calls: texts go through display_text, items place
// themselves in the active row.
#include <algorithm>
#include <cmath>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "context_state.hpp"
#include "layout.hpp"
#include "number_fields.hpp"
#include "oskelde/text.hpp"

namespace oskelde {
namespace {

void place() { detail::row_place_plain(); }

const Visuals& visuals() {
  const auto& st = detail::state();
  return (st.preference == ThemePreference::Dark ? st.dark_style : st.light_style).visuals;
}

// Dear ImGui outlines every frame in one colour: hovered, pressed and open widgets get the
// outline of their state drawn over it, 1 point inside the edge.
void outline(const ImRect& frame, bool hovered, bool active, bool open) {
  const Visuals& v = visuals();
  const WidgetVisuals* state = nullptr;
  if (open) {
    state = &v.open;
  } else if (active) {
    state = &v.active;
  } else if (hovered) {
    state = &v.hovered;
  }
  if (state == nullptr || state->bg_stroke.a == 0) {
    return;
  }
  // Dear ImGui strokes half a pixel inside the rectangle: the line covers the frame's own edge.
  const float w = std::max(1.0F, std::round(state->bg_stroke_width * detail::state().zoom));
  ImGui::GetWindowDrawList()->AddRect(frame.Min, frame.Max, to_imgui(state->bg_stroke), ImGui::GetStyle().FrameRounding,
                                      0, w);
}

// The outline of the last item, whose frame is `frame`.
void outline_last(const ImRect& frame, bool open = false) {
  outline(frame, ImGui::IsItemHovered(), ImGui::IsItemActive(), open);
}

ImRect last_rect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// The square of a check box or the frame of a field: the item's left part of the frame height.
ImRect leading_square(const ImRect& item) {
  const float h = ImGui::GetFrameHeight();
  return ImRect(item.Min, ImVec2(item.Min.x + h, item.Min.y + h));
}

// The frame of a field with a label on its right: as wide as the item width.
ImRect field_frame(const ImRect& item, float width) {
  return ImRect(item.Min, ImVec2(std::min(item.Max.x, item.Min.x + width), item.Min.y + ImGui::GetFrameHeight()));
}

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
  const bool clicked = ImGui::Button(t.c_str(), size);
  outline_last(last_rect());
  return clicked;
}

bool small_button(std::string_view text) {
  const std::string t = display_text(text);
  place();
  const bool clicked = ImGui::SmallButton(t.c_str());
  outline_last(last_rect());
  return clicked;
}

bool checkbox(std::string_view text, bool& value) {
  const std::string t = display_text(text);
  place();
  const bool changed = ImGui::Checkbox(t.c_str(), &value);
  outline_last(leading_square(last_rect()));
  return changed;
}

bool radio_button(std::string_view text, bool active) {
  const std::string t = display_text(text);
  place();
  return ImGui::RadioButton(t.c_str(), active);
}

bool selectable(std::string_view text, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
  const std::string t = display_text(text);
  place();
  if (detail::active_row() != nullptr && (flags & ImGuiSelectableFlags_NoPadWithHalfSpacing) == 0) {
    // The toolkit grows a selectable's rectangle by half the item spacing above its text; the
    // row placed that grown rectangle, so the text starts that much lower.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + IM_FLOOR(ImGui::GetStyle().ItemSpacing.y * 0.5F)));
  }
  return ImGui::Selectable(t.c_str(), selected, flags, size);
}

namespace {

// Framed headers take the selection colours from Dear ImGui: give them the widget fills instead,
// so that an idle header does not read as selected.
bool header(const std::string& t, ImGuiTreeNodeFlags flags, bool collapsing) {
  const Visuals& v = visuals();
  const Color32 idle = v.inactive.bg_fill.a != 0 ? v.inactive.bg_fill : v.faint_bg;
  ImGui::PushStyleColor(ImGuiCol_Header, to_imvec4(idle));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, to_imvec4(v.hovered.bg_fill));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, to_imvec4(v.active.bg_fill));
  const bool open = collapsing ? ImGui::CollapsingHeader(t.c_str(), flags) : ImGui::TreeNodeEx(t.c_str(), flags);
  ImGui::PopStyleColor(3);
  if (collapsing || (flags & ImGuiTreeNodeFlags_Framed) != 0) {
    outline_last(last_rect());
  }
  return open;
}

}  // namespace

namespace {

// A field's frame: the item width at the left of the item, one frame high.
template <class F>
bool field(std::string_view text, F&& widget) {
  const std::string t = display_text(text);
  place();
  const float width = ImGui::CalcItemWidth();
  const bool changed = widget(t.c_str());
  outline_last(field_frame(last_rect(), width));
  return changed;
}

}  // namespace

bool input_text(std::string_view text, std::string& value, ImGuiInputTextFlags flags) {
  return field(text, [&](const char* l) { return ImGui::InputText(l, &value, flags); });
}

bool input_double(std::string_view text, double& value, double step, const char* format, ImGuiInputTextFlags flags) {
  return field(text, [&](const char* l) { return detail::input_number(l, value, step, format, flags); });
}

bool input_int(std::string_view text, int& value, int step, ImGuiInputTextFlags flags) {
  return field(text, [&](const char* l) { return detail::input_number(l, value, step, flags); });
}

bool drag_double(std::string_view text, double& value, float speed, double min, double max, const char* format) {
  return field(text, [&](const char* l) { return detail::drag_number(l, value, speed, min, max, format); });
}

bool drag_int(std::string_view text, int& value, float speed, int min, int max, const char* format) {
  return field(text, [&](const char* l) { return detail::drag_number(l, value, speed, min, max, format); });
}

bool collapsing_header(std::string_view text, ImGuiTreeNodeFlags flags) {
  return header(display_text(text), flags, true);
}

bool tree_node(std::string_view text, ImGuiTreeNodeFlags flags) { return header(display_text(text), flags, false); }

namespace {

// A menu or combo box that opens draws its frame before its pop-up begins, which hides the frame's
// rectangle: the rectangle of the last frame in which it was closed stands in.
void outline_opener(ImGuiWindow* holder, ImGuiID id, bool open) {
  auto& rects = detail::state().opener_rects;
  if (!open) {
    rects[id] = last_rect();
    outline_last(last_rect());
    return;
  }
  const auto it = rects.find(id);
  if (it == rects.end() || holder == nullptr) {
    return;
  }
  const Visuals& v = visuals();
  const float w = std::max(1.0F, std::round(v.open.bg_stroke_width * detail::state().zoom));
  const ImRect r = it->second;
  holder->DrawList->AddRect(r.Min, r.Max, to_imgui(v.open.bg_stroke), ImGui::GetStyle().FrameRounding, 0, w);
}

}  // namespace

bool begin_menu(std::string_view text, bool enabled) {
  const std::string t = display_text(text);
  ImGuiWindow* holder = ImGui::GetCurrentWindow();
  const ImGuiID id = ImGui::GetID(t.c_str());
  // An open menu: field fill, accent text and outline.
  const bool was_open = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
  if (was_open) {
    const Visuals& v = visuals();
    ImGui::PushStyleColor(ImGuiCol_Header, to_imvec4(v.open.bg_fill));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(v.open.fg_stroke));
  }
  const bool open = ImGui::BeginMenu(t.c_str(), enabled);
  if (was_open) {
    // The pop-up's own texts keep the text colour: restore it inside as well.
    ImGui::PopStyleColor(2);
  }
  outline_opener(holder, id, open);
  return open;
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
  ImGuiWindow* holder = ImGui::GetCurrentWindow();
  const ImGuiID id = ImGui::GetID(t.c_str());
  const bool open = ImGui::BeginCombo(t.c_str(), p.c_str(), flags);
  outline_opener(holder, id, open);
  return open;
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
