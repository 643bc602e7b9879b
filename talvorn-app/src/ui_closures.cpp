/*
 * Draws small ImGui rows and labels, and wraps them as deferred callbacks. The closures own the
 * strings moved into them, but references to values and flags stay the caller's.
 */
#include "ui_closures.hpp"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"

namespace talvorn::app {

void labelled_number_row(std::string_view label, bool& changed, double& value, double min,
                         double max) {
  oskelde::label(label);
  // Taken before the first clamp, so pulling an out-of-range value back also reports a change: 12
  // with a maximum of 10 becomes 10 and sets `changed`.
  const double before = value;
  value = std::clamp(value, min, max);
  oskelde::next_in_row();
  // Every row uses the same "##value" widget name; the label's ID keeps rows apart.
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool dragged = oskelde::drag_double("##value", value, 0.1F, min, max);
  ImGui::PopID();
  value = std::clamp(value, min, max);
  changed = dragged || value != before;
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

// Holds `content` by reference: it must outlive the returned closure.
std::function<void()> row_closure(const std::function<void()>& content) {
  return [&content] { oskelde::row([&] { content(); }); };
}

std::function<void()> child_ui_closure(std::function<void()> content) {
  return [content = std::move(content)] {
    ImGui::BeginGroup();
    // Scopes the widget IDs by the address of the closure's own copy.
    ImGui::PushID(&content);
    content();
    ImGui::PopID();
    ImGui::EndGroup();
  };
}

}  // namespace talvorn::app
