// The inspector: what the selection is and what the results say about it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "oskelde/theme.hpp"
#include "panels/left_items.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::app {

struct EditScope;

/// The content of the inspector panel.
void inspector_ui(const EditScope& edit);

/// Where the inspector drew its items in the last frame, by key: "show_all", "coord:0" to
/// "coord:2", "sec_assign", "section:{id}" and "material:{id}" (entries of the open lists),
/// "mat_assign", "subdivisions", "auto", "roll", "rigid", "mirror:0" to "mirror:2", "disable",
/// "case_toggle", "hide", "sensor", "delete"; and the blocks "joint", "no_selection", "origin",
/// "properties", "results_card", "results_none", "sf_callout".
const std::map<std::string, ItemRect>& inspector_items();

/// Moves a joint to `pos` (mm) and recomputes every segment's subdivisions from the meshing
/// rule. `new_step` takes an undo snapshot first: true at the start of a drag or of a typed
/// entry, false for the following frames of the same gesture.
void move_joint(const EditScope& edit, Id node, const Vec3& pos, bool new_step);

/// Total length (mm) and mass (kg) of the selected segments that exist; deactivated segments
/// count, rigid ones and those without an existing section and material weigh nothing.
struct SelectionSize {
  double length = 0.0;
  double mass = 0.0;
};
SelectionSize selection_size(const Model& model, const std::set<Id>& selected);

/// How a section reads in the lists: "{name} — {material}" with its linked material when that
/// exists, else its name.
std::string section_entry_text(const Model& model, const Section& section);
/// The text of the section drop-down: "(mixte)" when the selection mixes sections, else the
/// reference segment's section (with its linked material), else "(aucune)".
std::string section_choice_text(const Model& model, const std::set<Id>& selected);
/// The text of the material drop-down, by the same rules.
std::string material_choice_text(const Model& model, const std::set<Id>& selected);

/// Gives every existing selected segment the section (and its linked material when it exists);
/// one undo step.
void assign_section(const EditScope& edit, Id section);
void assign_material(const EditScope& edit, Id material);
/// Gives every existing selected segment `count` elements (kept within 1 to 32); `new_step` as
/// for `move_joint`.
void set_selected_subdivisions(const EditScope& edit, int count, bool new_step);
/// Gives every existing selected segment the automatic orientation, unless the reference
/// segment has it already (then nothing changes).
void set_selected_auto_orientation(const EditScope& edit);
/// Turns every existing selected segment by `degrees` about its axis; `new_step` as for
/// `move_joint`.
void set_selected_roll(const EditScope& edit, double degrees, bool new_step);
/// Makes every existing selected segment a rigid link or an ordinary beam; one undo step.
void set_selected_rigid(const EditScope& edit, bool rigid);
/// Deactivates every selected segment, or reactivates them all when all are disabled; one undo
/// step.
void toggle_selected_disabled(const EditScope& edit);
/// Deactivates the selection in the active load case, or reactivates it there when all of it is
/// deactivated already; one undo step. Nothing without an existing active case.
void toggle_selected_in_active_case(const EditScope& edit);

/// The buttons of the actions row.
enum class InspectorAction : std::uint8_t {
  MirrorXy,
  MirrorXz,
  MirrorYz,
  ToggleDisabled,
  ToggleInCase,
  Hide,
  Sensor,
  Delete,
};
/// Draws the actions row and returns the button clicked in it, if any.
std::optional<InspectorAction> inspector_actions(const EditScope& edit,
                                                 const std::set<Id>& selected);
/// Does what a button of the actions row asks.
void apply_inspector_action(const EditScope& edit, InspectorAction action);

/// The extremes of one segment's elements in one case.
struct SegmentExtremes {
  double max_von_mises = 0.0;
  double min_safety_factor = 0.0;
  /// The axial force of largest magnitude, sign kept, N.
  double extreme_normal = 0.0;
  /// The largest resultant bending moment, N·mm.
  double max_moment = 0.0;
  /// Summed over the segment's elements, N·mm.
  double strain_energy = 0.0;
};
/// None when no element of the segment has a result in the case (deactivated there).
std::optional<SegmentExtremes> segment_extremes(const CaseResult& result,
                                                const std::vector<std::size_t>& elements);

/// One line of the results card.
struct MetricText {
  std::string label;
  std::string value;
  /// The value's colour; none: the default text colour.
  std::optional<oskelde::Color32> color;
};
/// The lines of the results card; `case_energy` is the case's total strain energy; `warned`
/// when the case carries a warning (its safety factor is then never in the success colour).
std::vector<MetricText> segment_result_texts(const SegmentExtremes& extremes, double case_energy,
                                             bool warned = false);
/// Danger below 1, warning below 2, success from 2, from the current palette; for a case that
/// carries a warning, danger below 1 and warning otherwise.
oskelde::Color32 inspector_safety_color(double safety_factor, bool warned = false);

}  // namespace talvorn::app
