/*
 * Fills two drop-downs that the caller has already opened, and reports a pick by writing `value`
 * and raising `changed`. Neither function clears `changed`, so one flag can gather the picks of
 * several rows in a frame.
 */
#include "preferences/preferences_lists.hpp"

#include <array>

#include <imgui.h>

#include "talvorn/core/section.hpp"
#include "support/units.hpp"

namespace talvorn::app {

void default_material_list(std::optional<std::string>& value, bool& changed) {
  const std::string none(tr("(aucun)", "(none)"));
  if (ImGui::Selectable(none.c_str(), !value.has_value())) {
    value.reset();
    changed = true;
  }
  for (const Material& m : default_materials()) {
    // The extra ID level keeps a material apart from the "(none)" entry even if both carry the
    // same label.
    ImGui::PushID(m.name.c_str());
    if (ImGui::Selectable(m.name.c_str(), value == m.name)) {
      value = m.name;
      changed = true;
    }
    ImGui::PopID();
  }
}

void theme_list(oskelde::Theme& value, bool& changed) {
  using oskelde::Theme;
  constexpr std::array<Theme, 6> themes = {Theme::System, Theme::Paper,
                                           Theme::Night,  Theme::Oscilloscope,
                                           Theme::Lab,    Theme::Draft};
  for (Theme t : themes) {
    const std::string label(english() ? oskelde::theme_label_en(t) : oskelde::theme_label_fr(t));
    if (ImGui::Selectable(label.c_str(), value == t) && value != t) {
      value = t;
      changed = true;
    }
  }
}

}  // namespace talvorn::app
