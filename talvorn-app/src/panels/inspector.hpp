// The inspector: what the selection is and what the results say about it.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct AppState;

/// The content of the inspector panel.
void inspector_ui(AppState& app);

/// Moves a joint to `pos` (mm) and recomputes every segment's subdivisions from the meshing
/// rule. `new_step` takes an undo snapshot first: true at the start of a drag or of a typed
/// entry, false for the following frames of the same gesture.
void move_joint(AppState& app, Id node, const Vec3& pos, bool new_step);
/// The text of the section drop-down: "(mixte)" when the selection mixes sections, else the
/// reference segment's section (with its linked material), else "(aucune)".
std::string section_choice_text(const Model& model, const std::set<Id>& selected);
/// The text of the material drop-down, by the same rules.
std::string material_choice_text(const Model& model, const std::set<Id>& selected);
/// Gives every existing selected segment the section (and its linked material when it exists);
/// one undo step.
void assign_section(AppState& app, Id section);
void assign_material(AppState& app, Id material);
/// Deactivates every selected segment, or reactivates them all when all are disabled; one undo
/// step.
void toggle_selected_disabled(AppState& app);

}  // namespace talvorn::app
