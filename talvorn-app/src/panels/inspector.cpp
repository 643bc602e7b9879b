/*
 * Draws the selection panel with Dear ImGui and carries out the edits made in it. Each frame,
 * inspector_ui empties the shared item map and draws the blocks from top to bottom, while the
 * widgets note their rectangles in that map. The functions here that edit the model keep one
 * order: undo snapshot, change, then revision increment. Drag fields spread one edit over many
 * frames, so starts_gesture tells them which frame takes the snapshot. The actions row only
 * reports the button clicked, and the action runs once the row is drawn. Result figures come from
 * the document's stored results and appear only while those are current.
 */
#include "panels/inspector.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "commands/edit_scope.hpp"
#include "commands/edit_commands.hpp"
#include "oskelde/fonts.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "support/result_notes.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "talvorn/core/section.hpp"
#include "commands/undo.hpp"
#include "support/field_limits.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

constexpr double k_degrees_per_radian = 57.29577951308232;
constexpr double k_radians_per_degree = 0.017453292519943295;
constexpr int k_max_edit_subdivisions = 32;

// The function-local static is built on first use, and the one map serves every call. Nothing
// removes single keys: inspector_ui clears the whole map before it draws.
std::map<std::string, ItemRect>& items() {
  static std::map<std::string, ItemRect> map;
  return map;
}

// Reads the rectangle of the last item ImGui was given, so the call belongs right after the widget
// it names. A key noted twice in a frame keeps the later rectangle.
void note(const std::string& key) {
  items()[key] = ItemRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

// Takes the rectangle from the response itself, so it stays right for a composite such as the
// results card, where the last ImGui item may be one drawn inside it.
void note(const std::string& key, const oskelde::Response& r) { items()[key] = ItemRect{r.min, r.max}; }

// Null means that the id is not in the model; callers must allow for it because a selection is a
// plain set of ids. The pointer refers to the model's own entry, so it must not outlive that
// entry.
const Segment* find_segment(const Model& model, Id id) {
  const auto found = model.segments.find(id);
  return found != model.segments.end() ? &found->second : nullptr;
}

/// Every selected id names an existing segment for which `test` holds; false for no selection.
template <class Test>
bool all_selected(const Model& model, const std::set<Id>& selected, Test test) {
  if (selected.empty()) return false;
  for (Id id : selected) {
    const Segment* s = find_segment(model, id);
    if (s == nullptr || !test(*s)) return false;
  }
  return true;
}

/// The reference segment (the first selected id) and whether every selected id names an
/// existing segment whose field equals the reference's.
template <class Field>
std::pair<const Segment*, bool> reference_and_same(const Model& model, const std::set<Id>& selected,
                                                   Field field) {
  // std::set is ordered, so the reference is the smallest selected id, whatever the order of the
  // clicks: with 7 clicked before 3, segment 3 is the reference. `same` is true only with a
  // non-null reference, so a caller that has tested it may dereference the pointer.
  if (selected.empty()) return {nullptr, false};
  const Segment* reference = find_segment(model, *selected.begin());
  if (reference == nullptr) return {nullptr, false};
  const bool same = all_selected(model, selected,
                                 [&](const Segment& s) { return field(s) == field(*reference); });
  return {reference, same};
}

/// Applies `change` to every existing selected segment.
template <class Change>
void for_selected(const EditScope& edit, Change change) {
  // Ids without a segment are skipped. This helper takes no undo snapshot and leaves the revision
  // alone; both are up to the caller, around this call.
  for (Id id : edit.viewport.view.selected_segments) {
    const auto s = edit.doc.model.segments.find(id);
    if (s != edit.doc.model.segments.end()) change(s->second);
  }
}

bool all_deactivated_in_case(const LoadCase& load_case, const std::set<Id>& selected) {
  // std::all_of is true for an empty range, so without this test an empty selection would count as
  // fully deactivated.
  if (selected.empty()) return false;
  return std::all_of(selected.begin(), selected.end(),
                     [&](Id id) { return load_case.deactivated.contains(id); });
}

// Null both when no case is active and when the active id names no case in the model.
const LoadCase* active_load_case(const EditScope& edit) {
  if (!edit.viewport.view.active_case) return nullptr;
  const auto found = edit.doc.model.cases.find(*edit.viewport.view.active_case);
  return found != edit.doc.model.cases.end() ? &found->second : nullptr;
}

oskelde::Color32 faded(std::uint8_t alpha) {
  return oskelde::text_color_alpha(oskelde::current_palette(), alpha);
}

/// True when a change of the last item is the first of its gesture (a drag, or a value typed
/// into the field): the gesture takes one undo step, however many frames it changes the value
/// in. The toolkit's storage of the window remembers, under `key`, whether the gesture under way
/// has already changed something.
bool starts_gesture(const std::string& key, bool edited) {
  // Must follow the field directly, since IsItemActive speaks of the last item. It must also run
  // on every frame the field is drawn, edited or not, because the quiet frames after the release
  // are what clear the flag.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID(key.c_str());
  const bool active = ImGui::IsItemActive();
  bool first = false;
  if (edited) {
    // Traced over a drag: the first changed frame finds 0, returns true and stores 1; later
    // changed frames find 1 and return false. A change that arrives when the item is no longer
    // active stores 0, so the next change starts a new step.
    first = storage->GetInt(id, 0) == 0;
    storage->SetInt(id, active ? 1 : 0);
  } else if (!active) {
    // Only an inactive field resets the flag. Holding the mouse still in the middle of a drag
    // leaves it at 1, so the pause does not split the undo step.
    storage->SetInt(id, 0);
  }
  return first;
}

// `id` must exist, since at() throws otherwise; inspector_ui checks this before the call. The
// fields edit a converted copy of the position, and the model is written once, after the table is
// closed.
void joint_block(const EditScope& edit, Id id) {
  const Node& node = edit.doc.model.nodes.at(id);
  oskelde::label(fmt::format("{} {}", tr("Nœud", "Joint"), id), oskelde::TextStyle::Button);
  note("joint");
  // Positions are stored in millimetres, and a display factor of 1 means they are shown as they
  // are. The drag speed of 0.001 in metres or 1 in millimetres is the same 1 mm, and both formats
  // show down to 0.001 mm.
  const bool metres = display_factor() != 1.0;
  Vec3 shown{length_to_display(node.pos[0]), length_to_display(node.pos[1]),
             length_to_display(node.pos[2])};
  bool changed = false;
  bool new_step = false;
  if (ImGui::BeginTable("node_xyz", 2)) {
    const char* axes[] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      oskelde::label(fmt::format("{} [{}]", axes[axis], unit_label()));
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(-1);
      const bool edited = oskelde::drag_double(
          fmt::format("##{}", axes[axis]), shown[axis], metres ? 0.001F : 1.0F,
          length_to_display(-k_max_coordinate_mm), length_to_display(k_max_coordinate_mm),
          metres ? "%.6f" : "%.3f");
      note(fmt::format("coord:{}", axis));
      // Each axis has its own gesture key, so moving from X to Y starts a new undo step. The call
      // stands alone in the condition so that it runs for all three axes; joined to `new_step`
      // with a short-circuit, it could be skipped and leave a flag out of date.
      if (starts_gesture(fmt::format("gesture_{}", axes[axis]), edited)) new_step = true;
      changed = changed || edited;
    }
    ImGui::EndTable();
  }
  std::size_t attached = 0;
  // A segment with both ends on this joint counts once. The count scans all segments of the model
  // each time the block is drawn.
  for (const auto& [sid, s] : edit.doc.model.segments) attached += (s.a == id || s.b == id) ? 1 : 0;
  oskelde::label(fmt::format("{} {}", attached, tr("segment(s) attaché(s)", "segment(s) attached")),
                 faded(130));
  // All three coordinates are converted back and written even when one axis changed, so the
  // untouched ones also make the round trip through the display unit.
  if (changed) {
    move_joint(edit, id,
               {length_from_display(shown[0]), length_from_display(shown[1]),
                length_from_display(shown[2])},
               new_step);
  }
  ImGui::Separator();
}

void no_selection() {
  oskelde::label(tr("Aucune sélection.", "No selection."), oskelde::FontId{12.5F}, faded(150));
  note("no_selection");
  oskelde::space(4);
  const std::string_view lines[] = {
      tr("Clic : sélectionner un segment", "Click: select a segment"),
      tr("Ctrl+clic : ajouter/retirer", "Ctrl+click: add/remove"),
      tr("Bouton central : orbite", "Middle button: orbit"),
      tr("Bouton droit : pan", "Right button: pan"), tr("Molette : zoom", "Wheel: zoom")};
  for (std::string_view line : lines) oskelde::label(line, oskelde::FontId{11.0F}, faded(105));
}

// Needs an open table with two columns. It leaves the cursor in the second one, so the widget the
// caller draws next becomes the field of this row.
void grid_label(std::string_view text) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  oskelde::label(text);
  ImGui::TableNextColumn();
}

void section_choice_list(const EditScope& edit) {
  for (const auto& [id, section] : edit.doc.model.sections) {
    // The id goes on ImGui's stack so that two sections with the same text still get distinct item
    // ids. Push and pop must stay paired on every pass, which is why the choice is applied after
    // PopID.
    ImGui::PushID(static_cast<int>(id));
    const bool picked = oskelde::combo_item(section_entry_text(edit.doc.model, section), false);
    note(fmt::format("section:{}", id));
    ImGui::PopID();
    if (picked) assign_section(edit, id);
  }
}

void material_choice_list(const EditScope& edit) {
  for (const auto& [id, material] : edit.doc.model.materials) {
    // Materials may share a name just as sections may, so here too the id keeps the entries apart.
    ImGui::PushID(static_cast<int>(id));
    const bool picked = oskelde::combo_item(material.name, false);
    note(fmt::format("material:{}", id));
    ImGui::PopID();
    if (picked) assign_material(edit, id);
  }
}

void orientation_row(const EditScope& edit, const Segment& reference) {
  const bool is_auto = std::holds_alternative<Auto>(reference.orientation);
  // Any orientation other than a Roll is shown as 0°. Dragging from there replaces the automatic
  // orientation with a roll that starts near zero.
  double degrees = 0.0;
  if (const Roll* roll = std::get_if<Roll>(&reference.orientation)) {
    // Rolls are stored in radians and edited in degrees: 1.5708 rad shows as 90.0°.
    degrees = roll->angle * k_degrees_per_radian;
  }
  const oskelde::Response toggle = oskelde::text_button(
      "Auto", is_auto ? oskelde::ButtonKind::Selected : oskelde::ButtonKind::Quiet);
  note("auto", toggle);
  ImGui::SameLine(0, 4);
  ImGui::SetNextItemWidth(-1);
  const bool edited = oskelde::drag_double("##roll", degrees, 0.5F, -k_max_roll_degrees,
                                           k_max_roll_degrees, "%.1f°");
  note("roll");
  oskelde::item_tooltip(tr("Angle de vrille autour de l'axe", "Roll angle about the axis"));
  const bool new_step = starts_gesture("gesture_roll", edited);
  // Both edits wait until the row is drawn, because they can overwrite the segment `reference`
  // refers to. Should both come in one frame, the roll is applied last and stays.
  if (toggle.clicked) set_selected_auto_orientation(edit);
  if (edited) set_selected_roll(edit, degrees, new_step);
}

void assignment_grid(const EditScope& edit, const Segment& reference,
                     const std::set<Id>& selected) {
  // ImGui wants EndTable only when BeginTable returned true, so this early return needs no closing
  // call.
  if (!ImGui::BeginTable("assign", 2)) return;
  // The label column fits its text and the field column takes the remaining width, which the
  // fields with an item width of -1 then fill.
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
  grid_label("Section");
  ImGui::SetNextItemWidth(200);
  const bool sections_open =
      oskelde::begin_combo("##sec_assign", section_choice_text(edit.doc.model, selected));
  note("sec_assign");
  // EndCombo may be called only when the list is open, so it stays inside this branch. A choice is
  // applied at once, and the material box below already shows a material linked to the new
  // section.
  if (sections_open) {
    section_choice_list(edit);
    ImGui::EndCombo();
  }
  grid_label(tr("Matériau", "Material"));
  ImGui::SetNextItemWidth(160);
  const bool materials_open =
      oskelde::begin_combo("##mat_assign", material_choice_text(edit.doc.model, selected));
  note("mat_assign");
  if (materials_open) {
    material_choice_list(edit);
    ImGui::EndCombo();
  }
  // The stored count is unsigned, so it is capped at the largest int before the cast; a count of
  // 3,000,000,000 would show as 2,147,483,647 and not as a negative number. The field starts from
  // the reference's count, but an edit writes the new value to the whole selection.
  grid_label("Subdivisions");
  // The field shows the stored count, even one beyond what it lets the user set.
  int count = static_cast<int>(std::min<std::uint32_t>(reference.subdivisions,
                                                       std::numeric_limits<int>::max()));
  ImGui::SetNextItemWidth(-1);
  const bool edited =
      oskelde::drag_int("##subdivisions", count, 0.1F, 1, k_max_edit_subdivisions);
  note("subdivisions");
  const bool new_step = starts_gesture("gesture_subdivisions", edited);
  if (edited) set_selected_subdivisions(edit, count, new_step);
  grid_label("Orientation");
  // The reference may have changed above; read it again.
  orientation_row(edit, edit.doc.model.segments.at(*selected.begin()));
  ImGui::EndTable();
}

// Estimates a button's width in pixels before it is drawn: the text width plus 24 points of
// padding. At 2 pixels per point, a text 60 pixels wide gives 60 + 48 = 108. Font, size and
// padding have to agree with what text_button draws, or WrapRow breaks lines in the wrong place.
float text_button_width(std::string_view text) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const oskelde::FontId id{12.0F, oskelde::FontFamily::GeistMedium};
  const float pixels_per_point = oskelde::pixels_per_point(ctx);
  ImFont* font = oskelde::font(ctx, id);
  // Without a font the text cannot be measured, so only the padding counts.
  if (font == nullptr) return 24.0F * pixels_per_point;
  const std::string shown = oskelde::display_text(text);
  // FLT_MAX and a wrap width of 0 make ImGui measure the text as a single line without a limit.
  return font->CalcTextSizeA(oskelde::font_pixels(ctx, id.size), FLT_MAX, 0.0F, shown.c_str()).x +
         24.0F * pixels_per_point;
}

/// Places items left to right and starts a new line when the next one would pass the right edge.
class WrapRow {
 public:
  // The right edge is taken once, in screen coordinates, from the cursor and the space left at
  // that moment. The object must therefore be created where the row starts, before its first
  // button.
  WrapRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}
  oskelde::Response button(std::string_view text, oskelde::ButtonKind kind, std::string_view tip,
                           const std::string& key) {
    const float width = text_button_width(text);
    if (!first_) {
      ImGui::SameLine();
      // SameLine has already moved the cursor behind the previous button, so the test uses the
      // real start of the next one. With the edge at 300 and the cursor at 250, a width of 50
      // still fits and 60 wraps. NewLine then cancels the SameLine without leaving an empty line.
      // The first button skips all this, even when it is wider than the row.
      if (ImGui::GetCursorScreenPos().x + width > right_) ImGui::NewLine();
    }
    first_ = false;
    const oskelde::Response r = oskelde::text_button(text, kind);
    note(key, r);
    if (!tip.empty() && r.hovered) oskelde::tooltip(tip);
    return r;
  }

 private:
  float right_;
  bool first_ = true;
};

oskelde::ButtonKind look(bool selected) {
  return selected ? oskelde::ButtonKind::Selected : oskelde::ButtonKind::Quiet;
}

/// The label at 11.5 points, faded, and the value at 12.5 points, then the end of the grid row.
void metric_row(std::string_view label, std::string_view value,
                std::optional<oskelde::Color32> color) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  oskelde::label(label, oskelde::FontId{11.5F}, faded(140));
  ImGui::TableNextColumn();
  oskelde::label(value, oskelde::FontId{12.5F}, color);
}

void segment_results_card(const SegmentExtremes& extremes, double case_energy, bool warned) {
  const oskelde::Response card = oskelde::show_frame(oskelde::card_frame(), [&] {
    // Pushed and popped outside the table's condition, so the style stack stays balanced when the
    // table does not open.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 2.5F));
    if (ImGui::BeginTable("seg_res", 2, ImGuiTableFlags_SizingFixedFit)) {
      for (const MetricText& row : segment_result_texts(extremes, case_energy, warned)) {
        metric_row(row.label, row.value, row.color);
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    oskelde::space(4);
    oskelde::gauge_bar(inspector_safety_color(extremes.min_safety_factor, warned),
                       extremes.min_safety_factor, 4.0, 2.0);
  });
  note("results_card", card);
  // Uses the same bound of 1 as inspector_safety_color, and does so whether or not the case
  // carries a warning. Exactly 1 brings no callout.
  if (extremes.min_safety_factor < 1.0) {
    oskelde::space(6);
    note("sf_callout",
         oskelde::callout(oskelde::CalloutKind::Info,
                          tr("Coefficient de sécurité inférieur à 1 : la contrainte dépasse la "
                             "limite élastique du matériau sur ce segment.",
                             "Safety factor below 1: the stress exceeds the material's yield "
                             "limit on this segment.")));
  }
}

/// The results of the active case for the one selected segment, when they are current; when the
/// model has left them, only the note that says so, never their figures.
void active_case_results(const EditScope& edit, Id segment) {
  // Without results, an active case or an entry for that case, the block draws nothing, not even
  // its title.
  if (!edit.doc.results || !edit.viewport.view.active_case) return;
  const auto result = edit.doc.results->cases.find(*edit.viewport.view.active_case);
  if (result == edit.doc.results->cases.end()) return;
  // Tested before the mesh is looked up, so the note about outdated results also appears for a
  // segment that has no entry in the mesh.
  if (!results_current(edit.doc)) {
    oskelde::section_separator();
    oskelde::section_title(tr("Résultats — cas actif", "Results — active case"));
    oskelde::label_wrapped(stale_results_note(), oskelde::current_palette()[35]);
    note("results_stale");
    return;
  }
  if (!edit.doc.mesh) return;
  const auto elements = edit.doc.mesh->segment_elements.find(segment);
  if (elements == edit.doc.mesh->segment_elements.end()) return;
  oskelde::section_separator();
  oskelde::section_title(tr("Résultats — cas actif", "Results — active case"));
  const std::vector<std::string> warnings = case_warning_texts(result->second);
  for (const std::string& warning : warnings) {
    // Several warnings share this key, so the map keeps the rectangle of the last one.
    note("results_warning", oskelde::callout(oskelde::CalloutKind::Warning, warning));
    oskelde::space(4);
  }
  // The mesh lists the segment's elements as indices into the case's element results. An empty
  // answer means that none of them has a result, which is shown as a deactivated segment.
  const std::optional<SegmentExtremes> extremes = segment_extremes(result->second, elements->second);
  if (!extremes) {
    oskelde::label(tr("Segment désactivé dans ce cas.", "Segment deactivated in this case."),
                   oskelde::FontId{12.0F}, faded(140));
    note("results_none");
    return;
  }
  segment_results_card(*extremes, result->second.strain_energy, !warnings.empty());
}

}  // namespace

// Hands out the live map and not a copy: the next inspector_ui call empties and refills it behind
// the same reference.
const std::map<std::string, ItemRect>& inspector_items() { return items(); }

void move_joint(const EditScope& edit, Id node, const Vec3& pos, bool new_step) {
  const auto found = edit.doc.model.nodes.find(node);
  // Leaves before the snapshot, so an unknown joint adds no empty undo step.
  if (found == edit.doc.model.nodes.end()) return;
  // The snapshot has to come before the write, or undo would bring back the position already
  // moved.
  if (new_step) push_undo(edit);
  found->second.pos = pos;
  // Runs on every changed frame of a drag, after the position is written, so the rule works with
  // the joint where it now is. It covers the whole model, which means that counts set by hand are
  // recomputed too.
  apply_mesh_rule_to_all(edit.doc.model);
  ++edit.doc.model.revision;
}

SelectionSize selection_size(const Model& model, const std::set<Id>& selected) {
  SelectionSize size;
  for (Id id : selected) {
    const Segment* s = find_segment(model, id);
    if (s == nullptr) continue;
    const double length = segment_length(model, *s);
    // Added before the tests below, which is why a rigid segment, or one without a section or
    // material, counts in the length but not in the mass.
    size.length += length;
    if (s->rigid || !s->section || !s->material) continue;
    const auto section = model.sections.find(*s->section);
    const auto material = model.materials.find(*s->material);
    if (section == model.sections.end() || material == model.materials.end()) continue;
    // With an area in mm² and a length in mm, a density in t/mm³ gives tonnes, and the factor 1000
    // makes them kilograms: 1000 mm² × 2000 mm × 7.85e-9 t/mm³ × 1000 = 15.7 kg.
    size.mass += section_properties(section->second.shape).a * length *
                 material->second.density * 1000.0;
  }
  return size;
}

std::string section_entry_text(const Model& model, const Section& section) {
  if (section.material) {
    const auto material = model.materials.find(*section.material);
    if (material != model.materials.end()) {
      return fmt::format("{} — {}", section.name, material->second.name);
    }
  }
  return section.name;
}

std::string section_choice_text(const Model& model, const std::set<Id>& selected) {
  const auto [reference, same] =
      reference_and_same(model, selected, [](const Segment& s) { return s.section; });
  // An empty selection or an id without a segment also ends here, since `same` is false for them.
  // Past this line the reference is not null.
  if (!same) return std::string(tr("(mixte)", "(mixed)"));
  // An unset section and an id that names no section both lead to end(), so both read as "(none)".
  // Segments that all lack a section compare equal and get this text too, not "(mixed)".
  const auto section = reference->section ? model.sections.find(*reference->section)
                                          : model.sections.end();
  if (section == model.sections.end()) return std::string(tr("(aucune)", "(none)"));
  return section_entry_text(model, section->second);
}

std::string material_choice_text(const Model& model, const std::set<Id>& selected) {
  const auto [reference, same] =
      reference_and_same(model, selected, [](const Segment& s) { return s.material; });
  if (!same) return std::string(tr("(mixte)", "(mixed)"));
  const auto material = reference->material ? model.materials.find(*reference->material)
                                            : model.materials.end();
  if (material == model.materials.end()) return std::string(tr("(aucun)", "(none)"));
  return material->second.name;
}

void assign_section(const EditScope& edit, Id section) {
  push_undo(edit);
  // Stays empty when the section has no linked material or the link names a missing one; the
  // segments then keep the material they had.
  std::optional<Id> linked;
  const auto found = edit.doc.model.sections.find(section);
  if (found != edit.doc.model.sections.end() && found->second.material &&
      edit.doc.model.materials.contains(*found->second.material)) {
    linked = found->second.material;
  }
  for_selected(edit, [&](Segment& s) {
    s.section = section;
    // A linked material replaces one chosen earlier. To give the segments another, assign_material
    // has to come after this call.
    if (linked) s.material = linked;
  });
  ++edit.doc.model.revision;
}

void assign_material(const EditScope& edit, Id material) {
  push_undo(edit);
  // Only the segment's own material is written. It may therefore differ from the one its section
  // links to, while the section text goes on naming the linked one.
  for_selected(edit, [&](Segment& s) { s.material = material; });
  ++edit.doc.model.revision;
}

void set_selected_subdivisions(const EditScope& edit, int count, bool new_step) {
  // The clamp comes before the cast to unsigned: -5 becomes 1 and 40 becomes 32, whereas casting
  // first would turn -5 into a huge count.
  const auto value = static_cast<std::uint32_t>(std::clamp(count, 1, k_max_edit_subdivisions));
  if (new_step) push_undo(edit);
  for_selected(edit, [&](Segment& s) { s.subdivisions = value; });
  ++edit.doc.model.revision;
}

void set_selected_auto_orientation(const EditScope& edit) {
  const std::set<Id>& selected = edit.viewport.view.selected_segments;
  if (selected.empty()) return;
  const Segment* reference = find_segment(edit.doc.model, *selected.begin());
  // Returns before the snapshot, so clicking "Auto" when it is already lit adds no undo step. Only
  // the reference decides: if it is automatic and another selected segment is rolled, that roll
  // stays.
  if (reference == nullptr || std::holds_alternative<Auto>(reference->orientation)) return;
  push_undo(edit);
  for_selected(edit, [](Segment& s) { s.orientation = Auto{}; });
  ++edit.doc.model.revision;
}

void set_selected_roll(const EditScope& edit, double degrees, bool new_step) {
  if (new_step) push_undo(edit);
  // Sets the angle and does not add to the old one: two calls with 30 leave 30°, stored as about
  // 0.5236 rad. The range is not checked here; the field in orientation_row limits it.
  for_selected(edit, [&](Segment& s) { s.orientation = Roll{degrees * k_radians_per_degree}; });
  ++edit.doc.model.revision;
}

void set_selected_rigid(const EditScope& edit, bool rigid) {
  push_undo(edit);
  // Section and material stay on the segment, so clearing the flag later gives back the same beam.
  for_selected(edit, [&](Segment& s) { s.rigid = rigid; });
  ++edit.doc.model.revision;
}

void toggle_selected_disabled(const EditScope& edit) {
  // Decided before any write and for the selection as a whole. With one segment disabled and one
  // not, the first call disables both and the next enables both.
  const bool all_disabled = all_selected(edit.doc.model, edit.viewport.view.selected_segments,
                                         [](const Segment& s) { return s.disabled; });
  push_undo(edit);
  for_selected(edit, [&](Segment& s) { s.disabled = !all_disabled; });
  ++edit.doc.model.revision;
}

void toggle_selected_in_active_case(const EditScope& edit) {
  // This test also guards the at() below, which would throw for an active id that names no case.
  if (active_load_case(edit) == nullptr) return;
  LoadCase& load_case = edit.doc.model.cases.at(*edit.viewport.view.active_case);
  const std::set<Id>& selected = edit.viewport.view.selected_segments;
  // Must be read before the loop, since erasing the first id would change the answer. In a mixed
  // selection, inserting an id that is already in the set has no effect, so all end up
  // deactivated.
  const bool all_deactivated = all_deactivated_in_case(load_case, selected);
  push_undo(edit);
  for (Id id : selected) {
    if (all_deactivated) {
      load_case.deactivated.erase(id);
    } else {
      load_case.deactivated.insert(id);
    }
  }
  ++edit.doc.model.revision;
}

std::optional<InspectorAction> inspector_actions(const EditScope& edit,
                                                 const std::set<Id>& selected) {
  std::optional<InspectorAction> action;
  // The spacing applies to every button of the row and is popped just before the return, so a
  // return added in between would leave the style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  WrapRow row;
  const std::string_view mirror_tip = tr(
      "Créer les segments symétriques de la sélection par rapport à ce plan principal ; les nœuds "
      "posés sur le plan (à la tolérance de soudure) sont partagés par les deux moitiés. Si le "
      "segment image existe déjà, il reçoit les propriétés (section, matériau, subdivisions, "
      "orientation) au lieu d'être dupliqué.",
      "Create the mirror image of the selection about this principal plane; joints lying on the "
      "plane (within the weld tolerance) are shared by both halves. If the image segment already "
      "exists it receives the properties (section, material, subdivisions, orientation) instead "
      "of being duplicated.");
  const std::pair<std::string_view, InspectorAction> planes[] = {
      {"xOy", InspectorAction::MirrorXy},
      {"xOz", InspectorAction::MirrorXz},
      {"yOz", InspectorAction::MirrorYz}};
  // The index becomes the key suffix, so "mirror:0" is xOy, "mirror:1" is xOz and "mirror:2" is
  // yOz. Reordering the table would change what the keys mean.
  for (std::size_t i = 0; i < 3; ++i) {
    if (row.button(fmt::format("↔ {}", planes[i].first), oskelde::ButtonKind::Quiet, mirror_tip,
                   fmt::format("mirror:{}", i))
            .clicked) {
      action = planes[i].second;
    }
  }

  // The same test as in toggle_selected_disabled, so the button's text names what the click will
  // do. The two have to change together.
  const bool all_disabled =
      all_selected(edit.doc.model, selected, [](const Segment& s) { return s.disabled; });
  if (row.button(all_disabled ? tr("Réactiver", "Reactivate") : tr("Désactiver", "Deactivate"),
                 look(all_disabled),
                 tr("Le segment reste dans le modèle mais est exclu de tous les calculs. Pour une "
                    "désactivation par cas de charge, utiliser la pastille « cas actif ».",
                    "The segment stays in the model but is excluded from every solve. For a "
                    "per-load-case deactivation, use the “active case” chip."),
                 "disable")
          .clicked) {
    action = InspectorAction::ToggleDisabled;
  }

  // This button exists only with an active case that is in the model, so ToggleInCase is not
  // returned without one.
  if (const LoadCase* load_case = active_load_case(edit)) {
    const bool all_deactivated = all_deactivated_in_case(*load_case, selected);
    const std::string text =
        fmt::format("{} {}",
                    all_deactivated ? tr("réactiver dans", "reactivate in")
                                    : tr("désactiver dans", "deactivate in"),
                    load_case->name);
    if (row.button(text, look(all_deactivated),
                   tr("Désactiver ou réactiver la sélection dans le cas de charge actif seulement",
                      "Deactivate or reactivate the selection in the active load case only"),
                   "case_toggle")
            .clicked) {
      action = InspectorAction::ToggleInCase;
    }
  }

  if (row.button(tr("👁 Cacher", "👁 Hide"), oskelde::ButtonKind::Quiet,
                 tr("Cacher les segments sélectionnés pour éditer le filaire (H) — « Montrer tout » "
                    "ci-dessus pour les rétablir",
                    "Hide the selected segments while editing the wireframe (H) — “Show all” above "
                    "restores them"),
                 "hide")
          .clicked) {
    action = InspectorAction::Hide;
  }
  if (row.button(tr("◎ Capteur ici", "◎ Sensor here"),
                 look(std::holds_alternative<tool::Sensor>(edit.viewport.view.tool)),
                 tr("Poser un capteur : cliquer ensuite le nœud à surveiller",
                    "Drop a sensor: then click the joint to monitor"),
                 "sensor")
          .clicked) {
    action = InspectorAction::Sensor;
  }
  if (row.button(tr("🗑 Supprimer", "🗑 Delete"), oskelde::ButtonKind::Quiet, {}, "delete")
          .clicked) {
    action = InspectorAction::Delete;
  }
  ImGui::PopStyleVar();
  return action;
}

// The functions called here work on the selection held in the view, not on the copy inspector_ui
// draws from.
void apply_inspector_action(const EditScope& edit, InspectorAction action) {
  switch (action) {
    case InspectorAction::MirrorXy:
      mirror_selection(edit, MirrorPlane::Xy);
      break;
    case InspectorAction::MirrorXz:
      mirror_selection(edit, MirrorPlane::Xz);
      break;
    case InspectorAction::MirrorYz:
      mirror_selection(edit, MirrorPlane::Yz);
      break;
    case InspectorAction::ToggleDisabled:
      toggle_selected_disabled(edit);
      break;
    case InspectorAction::ToggleInCase:
      toggle_selected_in_active_case(edit);
      break;
    case InspectorAction::Hide:
      hide_selected_segments(edit);
      break;
    case InspectorAction::Sensor:
      // Changes the view only: arming the tool takes no undo step and leaves the model's revision
      // alone.
      edit.viewport.view.tool = tool::Sensor{};
      edit.viewport.view.main_tab = 3;
      break;
    case InspectorAction::Delete:
      delete_selected_segments(edit);
      break;
  }
}

std::optional<SegmentExtremes> segment_extremes(const CaseResult& result,
                                                const std::vector<std::size_t>& elements) {
  SegmentExtremes e;
  // The minimum starts at infinity so that the first station replaces it; from the struct's
  // default of 0, no positive factor could ever get through. It stays infinite when the elements
  // hold no station.
  e.min_safety_factor = std::numeric_limits<double>::infinity();
  bool any = false;
  for (std::size_t index : elements) {
    // An index past the end of the results and an element with an empty result are both skipped.
    // If that goes for all of them, `any` stays false and the function returns nothing.
    if (index >= result.elements.size() || !result.elements[index]) continue;
    const ElementResult& element = *result.elements[index];
    any = true;
    e.strain_energy += element.strain_energy;
    for (const Station& s : element.stations) {
      e.max_von_mises = std::max(e.max_von_mises, s.sigma_vm);
      e.min_safety_factor = std::min(e.min_safety_factor, s.safety_factor);
      // Compares magnitudes but keeps the sign: 500, -800 and 700 give -800. Of two equal
      // magnitudes, the first one met stays.
      if (std::abs(s.n) > std::abs(e.extreme_normal)) e.extreme_normal = s.n;
      // The resultant is formed at each station, so 300 and 400 there give 500. Combining separate
      // maxima of the two components could join values from different stations and overstate the
      // moment.
      e.max_moment = std::max(e.max_moment, std::sqrt(s.my * s.my + s.mz * s.mz));
    }
  }
  if (!any) return std::nullopt;
  return e;
}

std::vector<MetricText> segment_result_texts(const SegmentExtremes& e, double case_energy,
                                             bool warned) {
  std::string energy = format_energy(e.strain_energy);
  // The share is left out when the case has no positive energy, which also avoids a division by
  // zero. A segment holding 25 of 200 shows 12.5 %.
  if (case_energy > 0.0) {
    energy = fmt::format("{} — {:.1f} %", energy, 100.0 * e.strain_energy / case_energy);
  }
  // Only the safety factor row carries a colour of its own. An axial force of exactly 0 reads as
  // tension, because only negative values count as compression.
  return {
      {"σvm max", fmt::format("{:.1f} MPa", e.max_von_mises), std::nullopt},
      {std::string(tr("Énergie de déformation", "Strain energy")), energy, std::nullopt},
      {"SF min", fmt::format("{:.2f}", e.min_safety_factor),
       inspector_safety_color(e.min_safety_factor, warned)},
      {std::string(tr("N extrême", "Extreme N")),
       fmt::format("{:.0f} N ({})", e.extreme_normal,
                   e.extreme_normal < 0.0 ? "compression" : tr("traction", "tension")),
       std::nullopt},
      {"|M| max", fmt::format("{:.0f} N·mm", e.max_moment), std::nullopt},
  };
}

oskelde::Color32 inspector_safety_color(double safety_factor, bool warned) {
  const oskelde::Palette& palette = oskelde::current_palette();
  // A warned case leaves here, before the success colour can be reached. The bounds below are
  // strict: 1.0 takes the second colour, while 2.0 and an infinite factor take the third.
  if (warned) return warned_safety_color(palette, safety_factor);
  if (safety_factor < 1.0) return palette[29];
  if (safety_factor < 2.0) return palette[35];
  return palette[33];
}

void inspector_ui(const EditScope& edit) {
  // Cleared before anything is drawn, so an item that does not appear in this frame leaves no old
  // rectangle behind.
  items().clear();
  oskelde::space(6);
  oskelde::section_title(tr("Sélection", "Selection"));
  ViewState& view = edit.viewport.view;
  if (!view.hidden_segments.empty()) {
    oskelde::row([&] {
      oskelde::label(fmt::format("{} {}", view.hidden_segments.size(),
                                 tr("segments cachés", "segments hidden")),
                     oskelde::current_palette()[35]);
      const bool show_all = oskelde::button(tr("Montrer tout", "Show all"));
      note("show_all");
      oskelde::item_tooltip(tr("Rendre visibles et sélectionnables tous les segments cachés",
                               "Make every hidden segment visible and selectable again"));
      if (show_all) {
        view.hidden_segments.clear();
        edit.status =
            tr("Tous les segments sont de nouveau visibles.", "All segments are visible again.");
      }
    });
    ImGui::Separator();
  }
  // The joint block needs exactly one selected node that exists, as joint_block looks it up with
  // at(). It does not depend on the segments: with none selected, the hints for an empty selection
  // follow below it.
  if (view.selected_nodes.size() == 1 &&
      edit.doc.model.nodes.contains(*view.selected_nodes.begin())) {
    joint_block(edit, *view.selected_nodes.begin());
  }
  if (view.selected_segments.empty()) {
    no_selection();
    return;
  }
  // A copy: the actions below may change the selection.
  const std::set<Id> selected = view.selected_segments;
  oskelde::label(fmt::format("{} {}", selected.size(), selected.size() == 1 ? "segment" : "segments"),
                 oskelde::FontId{15.0F});
  const SelectionSize size = selection_size(edit.doc.model, selected);
  oskelde::label(fmt::format("{} · {:.2f} kg", format_length_with_unit(size.length, 0), size.mass),
                 oskelde::FontId{12.0F}, faded(150));
  const Segment* reference = find_segment(edit.doc.model, *selected.begin());
  if (selected.size() == 1 && reference != nullptr && reference->source) {
    oskelde::label(fmt::format("{} {}", tr("Origine :", "Origin:"), *reference->source),
                   oskelde::FontId{11.0F}, faded(105));
    note("origin");
  }
  // The header above can cope with missing segments, but the rest cannot: assignment_grid takes a
  // reference and looks the segment up again with at().
  if (reference == nullptr) return;

  oskelde::section_separator();
  oskelde::section_title(tr("Propriétés", "Properties"));
  note("properties");
  assignment_grid(edit, *reference, selected);
  // Ticked only when all selected segments are rigid. A mixed selection shows an empty box, so the
  // first click makes all of them rigid and the next makes none rigid.
  bool rigid = all_selected(edit.doc.model, selected, [](const Segment& s) { return s.rigid; });
  const bool rigid_changed = oskelde::checkbox(tr("Élément rigide", "Rigid link"), rigid);
  note("rigid");
  oskelde::item_tooltip(tr(
      "Liaison rigide : raideur très grande auto-dimensionnée, sans masse, sans section ni "
      "matériau requis ; les efforts transmis sont disponibles mais pas les contraintes.",
      "Rigid link: auto-scaled very high stiffness, massless, no section or material required; "
      "transferred forces are available but not stresses."));
  if (rigid_changed) set_selected_rigid(edit, rigid);

  oskelde::section_separator();
  oskelde::section_title("Actions");
  // The action runs after the row has popped its style and finished drawing, since mirroring or
  // deleting can change the segments the row was drawn from.
  if (const std::optional<InspectorAction> action = inspector_actions(edit, selected)) {
    apply_inspector_action(edit, *action);
  }
  // Looks the segment up again because the action just applied may have deleted it; `reference`
  // must not be used past that point either.
  if (selected.size() == 1 && edit.doc.model.segments.contains(*selected.begin())) {
    active_case_results(edit, *selected.begin());
  }
}

}  // namespace talvorn::app
