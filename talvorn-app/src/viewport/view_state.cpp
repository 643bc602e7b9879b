#include "viewport/view_state.hpp"

#include "support/units.hpp"

namespace talvorn::app {

std::string_view color_mode_label(ColorMode mode) { return color_mode_label(mode, english()); }

std::string_view color_mode_label(ColorMode mode, bool in_english) {
  const auto pick = [&](std::string_view fr, std::string_view en) { return in_english ? en : fr; };
  switch (mode) {
    case ColorMode::Uniform: return pick("Uniforme", "Uniform");
    case ColorMode::BySection: return pick("Par section", "By section");
    case ColorMode::ByMaterial: return pick("Par matériau", "By material");
    case ColorMode::VonMises: return "σ von Mises";
    case ColorMode::SafetyFactor: return pick("Coeff. de sécurité", "Safety factor");
    case ColorMode::Displacement: return pick("Déplacement |u|", "Displacement |u|");
    case ColorMode::StrainEnergy: return pick("Énergie de déformation", "Strain energy");
  }
  return "";
}

ViewState view_state_default(const ViewVariables& vars) {
  ViewState view;
  view.wireframe = vars.wireframe;
  view.show_mesh = vars.show_mesh;
  view.animate = vars.animate;
  return view;
}

void enter_results_view(ViewState& view) {
  if (!is_result_color(view.color_mode)) {
    view.saved_color_mode = view.color_mode;
    view.color_mode = ColorMode::VonMises;
  }
  view.deformed = true;
}

void leave_results_view(ViewState& view) {
  view.deformed = false;
  if (is_result_color(view.color_mode)) view.color_mode = view.saved_color_mode;
}

}  // namespace talvorn::app
