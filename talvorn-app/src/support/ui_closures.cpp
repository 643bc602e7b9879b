#include "support/ui_closures.hpp"

#include <algorithm>
#include <string>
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
  // Within the bounds, whatever the drag makes of a value that started outside them.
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

namespace {

/// The caller's style stacks, the window's identifiers, item widths and wrap widths and the
/// style itself, taken before a content runs and put back after it whatever it did to them.
class CallerStacks {
 public:
  CallerStacks()
      : g_(*ImGui::GetCurrentContext()),
        window_(g_.CurrentWindow),
        style_(g_.Style),
        colours_(g_.ColorStack),
        vars_(g_.StyleVarStack),
        fonts_(g_.FontStack),
        ids_(window_->IDStack),
        widths_(window_->DC.ItemWidthStack),
        wraps_(window_->DC.TextWrapPosStack),
        width_(window_->DC.ItemWidth),
        wrap_(window_->DC.TextWrapPos) {}
  CallerStacks(const CallerStacks&) = delete;
  CallerStacks& operator=(const CallerStacks&) = delete;

  /// Spare entries on every stack, each of which leaves things as they are when it is popped: a
  /// content that pops more than it pushed takes these, never the caller's, and never empties a
  /// stack (which the toolkit treats as a fatal error).
  void push_spares() {
    ImGuiWindow& w = *window_;
    for (int i = 0; i < k_child_ui_spare_entries; ++i) {
      g_.ColorStack.push_back(ImGuiColorMod{ImGuiCol_Text, g_.Style.Colors[ImGuiCol_Text]});
      g_.StyleVarStack.push_back(ImGuiStyleMod(ImGuiStyleVar_Alpha, g_.Style.Alpha));
      // Through the toolkit, which keeps the draw list's textures in step with the fonts.
      ImGui::PushFont(g_.Font);
      w.IDStack.push_back(w.IDStack.back());
      w.DC.ItemWidthStack.push_back(w.DC.ItemWidth);
      w.DC.TextWrapPosStack.push_back(w.DC.TextWrapPos);
    }
  }

  /// Puts everything back as it was taken.
  void restore() {
    // The fonts through the toolkit as well, for the draw list's textures.
    while (g_.FontStack.Size > fonts_.Size) ImGui::PopFont();
    for (int i = g_.FontStack.Size; i < fonts_.Size; ++i) ImGui::PushFont(fonts_[i]);
    g_.ColorStack = colours_;
    g_.StyleVarStack = vars_;
    g_.Style = style_;
    ImGuiWindow& w = *window_;
    w.IDStack = ids_;
    w.DC.ItemWidthStack = widths_;
    w.DC.TextWrapPosStack = wraps_;
    w.DC.ItemWidth = width_;
    w.DC.TextWrapPos = wrap_;
  }

 private:
  ImGuiContext& g_;
  ImGuiWindow* window_;
  const ImGuiStyle style_;
  const ImVector<ImGuiColorMod> colours_;
  const ImVector<ImGuiStyleMod> vars_;
  const ImVector<ImFont*> fonts_;
  const ImVector<ImGuiID> ids_;
  const ImVector<float> widths_;
  const ImVector<float> wraps_;
  const float width_;
  const float wrap_;
};

}  // namespace

void child_ui(std::string_view id, const std::function<void()>& content) {
  CallerStacks caller;
  // The region: a group, so the cursor, indent and line height of the content stay inside it.
  ImGui::BeginGroup();
  ImGui::PushID(id.data(), id.data() + id.size());
  caller.push_spares();
  content();
  caller.restore();
  ImGui::EndGroup();
}

std::function<void()> child_ui_closure(std::string id, std::function<void()> content) {
  return [id = std::move(id), content = std::move(content)] { child_ui(id, content); };
}

}  // namespace talvorn::app
