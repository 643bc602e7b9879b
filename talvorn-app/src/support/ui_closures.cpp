#include "support/ui_closures.hpp"

#include <algorithm>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "oskelde/fonts.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"

namespace talvorn::app {

void labelled_number_row(std::string_view label, bool& changed, double& value, double min,
                         double max, NumberRowStyle style) {
  oskelde::label(label);
  if (style.label_width > 0.0F) {
    const float shown = ImGui::GetItemRectSize().x;
    const float ppp = oskelde::pixels_per_point(ImGui::GetCurrentContext());
    if (style.label_width > shown) oskelde::space((style.label_width - shown) / ppp);
  }
  const double before = value;
  // The field works on a copy, so that a value kept outside the range is written back only when
  // the user changed it.
  double edited = style.keep_outside_range ? value : std::clamp(value, min, max);
  if (style.fill_line) ImGui::SetNextItemWidth(-1);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool dragged = oskelde::drag_double("##value", edited, 0.1F, min, max);
  ImGui::PopID();
  // Typing may go past the bounds, which the drag alone would not.
  if (dragged || !style.keep_outside_range) edited = std::clamp(edited, min, max);
  value = edited;
  changed = value != before;
}

std::function<void()> labelled_number_row_closure(std::string label, bool& changed, double& value,
                                                  double min, double max) {
  return [label = std::move(label), &changed, &value, min, max] {
    labelled_number_row(label, changed, value, min, max);
  };
}

void muted_label(std::string_view text) {
  const oskelde::Color32 color = oskelde::text_color_alpha(oskelde::current_palette(), 210);
  oskelde::label(text, oskelde::FontId{11.5F, oskelde::FontFamily::Proportional}, color);
}

std::function<void()> muted_label_closure(std::string text) {
  return [text = std::move(text)] { muted_label(text); };
}

std::function<void()> row_closure(const std::function<void()>& content) {
  return [&content] { oskelde::row([&] { content(); }); };
}

std::function<void()> child_ui_closure(std::function<void()> content) {
  return [content = std::move(content)] {
    // The region: a group, so the cursor, indent and line height of the content stay inside it.
    // Its style: whatever the content pushes and leaves on the toolkit's stacks, or writes into
    // the style itself, is undone when it ends.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiStyle style = g.Style;
    const int colours = g.ColorStack.Size;
    const int vars = g.StyleVarStack.Size;
    const int fonts = g.FontStack.Size;
    ImGuiWindow* window = g.CurrentWindow;
    const int wraps = window->DC.TextWrapPosStack.Size;
    const int widths = window->DC.ItemWidthStack.Size;
    ImGui::BeginGroup();
    ImGui::PushID(&content);
    content();
    ImGui::PopID();
    ImGui::EndGroup();
    if (g.ColorStack.Size > colours) ImGui::PopStyleColor(g.ColorStack.Size - colours);
    if (g.StyleVarStack.Size > vars) ImGui::PopStyleVar(g.StyleVarStack.Size - vars);
    while (g.FontStack.Size > fonts) ImGui::PopFont();
    while (window->DC.TextWrapPosStack.Size > wraps) ImGui::PopTextWrapPos();
    while (window->DC.ItemWidthStack.Size > widths) ImGui::PopItemWidth();
    g.Style = style;
  };
}

}  // namespace talvorn::app
