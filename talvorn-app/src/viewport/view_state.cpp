/*
 * Holds the labels of the colourings and the changes of a ViewState that involve more than one
 * field or the model. Entering and leaving the results view work as a pair through
 * `saved_color_mode`. The clean-up functions read the model and erase from the view the ids it no
 * longer holds, ending with the armed tool's chosen point.
 */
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
  // The switch returns for each of the seven enumerators, so this is reached only by a value cast
  // from outside them.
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
  // Without this test a second entry would save `VonMises` over the user's own colouring. From
  // `ByMaterial`, the view saves `ByMaterial` and shows `VonMises`; from `Displacement`, both
  // fields stay as they are.
  if (!is_result_color(view.color_mode)) {
    view.saved_color_mode = view.color_mode;
    view.color_mode = ColorMode::VonMises;
  }
  view.deformed = true;
}

void leave_results_view(ViewState& view) {
  view.deformed = false;
  // A preparation colouring chosen while the results were on show is kept, not replaced by the
  // saved one.
  if (is_result_color(view.color_mode)) view.color_mode = view.saved_color_mode;
}

namespace {

/// The joint, or the point on a segment whose two ends exist, is still in the model.
bool target_exists(const Model& model, const PickTarget& target) {
  if (const auto* node = std::get_if<PickNode>(&target)) return model.nodes.contains(node->id);
  if (const auto* seg = std::get_if<PickSegment>(&target)) {
    const auto it = model.segments.find(seg->id);
    return it != model.segments.end() && model.nodes.contains(it->second.a) &&
           model.nodes.contains(it->second.b);
  }
  return false;
}

}  // namespace

void drop_stale_tool_payload(ViewState& view, const Model& model) {
  if (auto* add = std::get_if<tool::AddSegment>(&view.tool)) {
    // Only the chosen point is cleared: the tool stays armed and waits for a first point again.
    if (add->first && !target_exists(model, *add->first)) add->first.reset();
  } else if (auto* project = std::get_if<tool::Project>(&view.tool)) {
    if (project->node && !model.nodes.contains(*project->node)) project->node.reset();
  } else if (auto* move = std::get_if<tool::MoveNode>(&view.tool)) {
    if (move->node && !model.nodes.contains(*move->node)) move->node.reset();
  }
}

void forget_missing_ids(ViewState& view, const Model& model) {
  std::erase_if(view.selected_segments, [&](Id id) { return !model.segments.contains(id); });
  std::erase_if(view.hidden_segments, [&](Id id) { return !model.segments.contains(id); });
  std::erase_if(view.selected_nodes, [&](Id id) { return !model.nodes.contains(id); });
  drop_stale_tool_payload(view, model);
}

}  // namespace talvorn::app
