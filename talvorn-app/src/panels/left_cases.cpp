// The Cases tab: the list of load cases and the editor of the active one (name, self-weight,
// supports, loads and the segments it leaves out).
#include <fmt/format.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/edit_scope.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "panels/case_edits.hpp"
#include "panels/left_items.hpp"
#include "panels/left_tabs.hpp"
#include "support/field_limits.hpp"
#include "support/units.hpp"

namespace talvorn::app {

namespace {

void strong_label(std::string_view text) { oskelde::label(text, oskelde::TextStyle::Button); }

/// A button that can be disabled; true when clicked while enabled.
bool enabled_button(std::string_view text, bool enabled, const std::string& key) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = oskelde::button(text);
  ImGui::EndDisabled();
  // EndDisabled submits no item, so the last item is still the button and its rectangle is the one
  // recorded, even when it is disabled.
  note_left_panel_item(key);
  return clicked && enabled;
}

// These actions change the set of cases. They run before the list and the editor are drawn, so
// both show the outcome in the same frame.
void case_buttons_row(const EditScope& edit) {
  oskelde::row([&] {
    if (oskelde::button(tr("➕ Nouveau cas", "➕ New case"))) new_load_case(edit);
    note_left_panel_item("cases:new");
    // Read after the first button has been handled, so the other two follow whatever that did to
    // the active case.
    const bool active = edit.viewport.view.active_case.has_value();
    if (enabled_button(tr("Dupliquer", "Duplicate"), active, "cases:duplicate")) {
      duplicate_active_case(edit);
    }
    if (enabled_button(tr("Supprimer", "Delete"), active, "cases:delete")) delete_active_case(edit);
  });
}

// The rows change a case's flag or the active id but do not add or remove cases, so the loop over
// the map stays valid.
void case_rows(const EditScope& edit) {
  ImGui::PushID("cases");
  for (auto& [id, load_case] : edit.doc.model.cases) {
    // The id separates the rows for the toolkit: all checkboxes share one label, and two cases may
    // carry the same name.
    ImGui::PushID(static_cast<int>(id));
    oskelde::row([&] {
      oskelde::checkbox("##enabled", load_case.enabled);
      note_left_panel_item(fmt::format("cases:enabled:{}", id));
      oskelde::item_tooltip(tr("Inclure dans le calcul", "Include in the solve"));
      // The active id is optional; when it is empty the comparison is false for every row and none
      // is highlighted.
      if (oskelde::selectable(load_case.name, edit.viewport.view.active_case == id)) {
        edit.viewport.view.active_case = id;
      }
      note_left_panel_item(fmt::format("cases:select:{}", id));
    });
    ImGui::PopID();
  }
  ImGui::PopID();
}

// Takes the case both as an id and as a reference: the reference is for drawing, the id for the
// edit functions called once the list is done.
void supports_section(const EditScope& edit, Id id, LoadCase& load_case) {
  ImGui::Separator();
  oskelde::row([&] {
    strong_label(tr("Appuis", "Supports"));
    if (oskelde::button(tr("➕ Ajouter (clic nœud)", "➕ Add (click a node)"))) {
      // The button adds nothing itself. It arms the viewport tool with this case's id, so the
      // support goes to this case when a node is clicked.
      edit.viewport.view.tool = tool::AddSupport{id};
    }
    note_left_panel_item("cases:add_support");
  });
  // The clicks are remembered as indices and carried out after the loop. Erasing inside it would
  // shift the later supports and leave `support` referring to a moved or destroyed element.
  std::optional<std::size_t> toggle;
  std::optional<std::size_t> remove;
  ImGui::PushID("supports");
  for (std::size_t i = 0; i < load_case.supports.size(); ++i) {
    const Support& support = load_case.supports[i];
    // Supports are told apart by position, since their buttons all have the same labels. The same
    // index ends the item keys, so keys shift down when an earlier support is deleted.
    ImGui::PushID(static_cast<int>(i));
    oskelde::row([&] {
      oskelde::label(fmt::format("{} {} — {}", tr("Nœud", "Node"), support.node,
                                 support_kind_text(support_kind(support))));
      if (oskelde::small_button("⇄")) toggle = i;
      note_left_panel_item(fmt::format("cases:toggle_support:{}", i));
      oskelde::item_tooltip(tr("Encastrement ↔ rotule", "Fixed ↔ pinned"));
      if (oskelde::small_button("✖")) remove = i;
      note_left_panel_item(fmt::format("cases:delete_support:{}", i));
    });
    ImGui::PopID();
  }
  ImGui::PopID();
  if (toggle) toggle_support(edit, id, *toggle);
  if (remove) delete_support(edit, id, *remove);
}

/// Three drag fields over a load's vector (N or N·mm), noted as `key` and the component; true
/// when one changed.
bool vector_fields(Vec3& v, float speed, const std::string& key) {
  bool changed = false;
  // Room is left at the end of the line for the row's delete button.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Three gaps are set aside, two between the fields and one before the delete button, plus two
  // frame heights for the button. With 300 available, a spacing of 6 and a frame height of 21,
  // each field gets (300 - 18 - 42) / 3 = 80.
  const float width =
      (ImGui::GetContentRegionAvail().x - 3 * spacing - 2 * ImGui::GetFrameHeight()) / 3;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) ImGui::SameLine();
    // In a narrow pane the computed width can shrink to nothing or go negative, which the toolkit
    // reads as a distance from the right edge. The floor of 30 pixels prevents that.
    ImGui::SetNextItemWidth(std::max(width, 30.0F));
    // `|=` always evaluates its right side, so the remaining fields are still drawn after one has
    // changed. With `||` they would vanish for that frame.
    changed |= oskelde::drag_double(fmt::format("##c{}", k), v[static_cast<std::size_t>(k)], speed,
                                    -k_max_load, k_max_load, "%.1f");
    note_left_panel_item(fmt::format("{}:{}", key, k));
  }
  return changed;
}

// Values are edited in place through the reference, while adding and deleting go through functions
// that take the case id. The final branch settles how the frame's changes are recorded.
void loads_section(const EditScope& edit, Id id, LoadCase& load_case) {
  ImGui::Separator();
  oskelde::row([&] {
    strong_label(tr("Charges", "Loads"));
    if (oskelde::button(tr("➕ Nodale (clic nœud)", "➕ Nodal (click a node)"))) {
      edit.viewport.view.tool = tool::AddLoad{id};
    }
    note_left_panel_item("cases:add_nodal");
  });
  // A distributed load needs segments to act on, so the button is disabled while nothing is
  // selected and the call below repeats the test.
  const bool selection = !edit.viewport.view.selected_segments.empty();
  ImGui::BeginDisabled(!selection);
  const bool distributed = oskelde::button(tr("➕ Répartie (sélection)", "➕ Distributed (selection)"));
  ImGui::EndDisabled();
  note_left_panel_item("cases:add_distributed");
  if (ImGui::IsItemHovered()) {
    oskelde::tooltip(tr("Charge uniforme sur les segments sélectionnés",
                        "Uniform load on the selected segments"));
  }
  // Runs before the list is walked, so the vector is not extended in the middle of the loop and
  // the loop reads the size as it stands afterwards.
  if (distributed && selection) add_distributed_on_selection(edit, id);

  bool changed = false;
  std::optional<std::size_t> remove;
  ImGui::PushID("loads");
  for (std::size_t i = 0; i < load_case.loads.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    Load& load = load_case.loads[i];
    // The load is a variant and each branch edits the alternative it holds. Drag steps differ with
    // the unit: 10 for forces in N, 100 for moments in N·mm.
    if (auto* f = std::get_if<NodalForce>(&load)) {
      oskelde::label(fmt::format("F {} {} [N]", tr("nœud", "node"), f->node));
      changed |= vector_fields(f->f, 10.0F, fmt::format("cases:load:{}", i));
    } else if (auto* m = std::get_if<NodalMoment>(&load)) {
      oskelde::label(fmt::format("M {} {} [N·mm]", tr("nœud", "node"), m->node));
      changed |= vector_fields(m->m, 100.0F, fmt::format("cases:load:{}", i));
    } else if (auto* d = std::get_if<Distributed>(&load)) {
      oskelde::label(fmt::format("F seg. {} [N]", d->segment));
      oskelde::item_tooltip(tr("Force totale sur le segment, répartie uniformément sur sa longueur",
                               "Total force on the segment, spread uniformly over its length"));
      changed |= vector_fields(d->f, 10.0F, fmt::format("cases:load:{}", i));
      // The checkbox works on a bool, so the frame is translated to one and written back only on a
      // click. The vector's numbers are kept as they are; only the axes they refer to change.
      bool local = d->frame == LoadFrame::Local;
      if (oskelde::checkbox("local", local)) {
        d->frame = local ? LoadFrame::Local : LoadFrame::Global;
        changed = true;
      }
      note_left_panel_item(fmt::format("cases:local:{}", i));
    }
    // Puts the delete button on the line of the last item drawn: the third field for nodal loads,
    // the checkbox for distributed ones.
    ImGui::SameLine();
    if (oskelde::small_button("✖")) remove = i;
    note_left_panel_item(fmt::format("cases:delete_load:{}", i));
    ImGui::PopID();
  }
  ImGui::PopID();
  // In-place edits raise the revision once per frame, however many fields changed. A deletion
  // takes the other branch and leaves the recording to delete_load.
  if (remove) {
    delete_load(edit, id, *remove);
  } else if (changed) {
    edit.doc.model.revision += 1;
  }
}

// The two selection buttons depend on the selection alone, not on whether the chosen segments are
// active in this case; the last one depends on the case's own list.
void deactivation_section(const EditScope& edit, Id id, const LoadCase& load_case) {
  ImGui::Separator();
  // Taken before the buttons act, so the count shown and the state of the last button catch up on
  // the next frame.
  const std::size_t n = load_case.deactivated.size();
  strong_label(fmt::format("{} {}", tr("Segments désactivés :", "Deactivated segments:"), n));
  const bool selection = !edit.viewport.view.selected_segments.empty();
  oskelde::row([&] {
    if (enabled_button(tr("Désactiver la sélection", "Deactivate selection"), selection,
                       "cases:deactivate")) {
      deactivate_selection(edit, id);
    }
    if (enabled_button(tr("Réactiver la sélection", "Reactivate selection"), selection,
                       "cases:reactivate")) {
      reactivate_selection(edit, id);
    }
  });
  if (enabled_button(tr("Tout réactiver", "Reactivate all"), n != 0, "cases:reactivate_all")) {
    reactivate_all(edit, id);
  }
}

void active_case_editor(const EditScope& edit, Id id) {
  // `at` throws when the id is unknown, so callers must check that the case exists, as
  // cases_tab_ui does.
  LoadCase& load_case = edit.doc.model.cases.at(id);
  oskelde::label(tr("Cas actif", "Active case"), oskelde::TextStyle::Heading);
  // The name and the flag are edited as copies and stored only when a widget reports a change.
  std::string name = load_case.name;
  bool self_weight = load_case.self_weight;
  ImGui::SetNextItemWidth(-1);
  const bool renamed = oskelde::input_text("##case_name", name);
  const bool weight_changed =
      oskelde::checkbox(tr("Poids propre (gravité −Z)", "Self-weight (gravity −Z)"), self_weight);
  note_left_panel_item("cases:self_weight");
  // The name is also written when only the checkbox changed; it then equals the stored name, so
  // nothing is lost. A rename alone does not raise the revision, a change of self-weight does.
  if (renamed || weight_changed) load_case.name = name;
  if (weight_changed) {
    load_case.self_weight = self_weight;
    edit.doc.model.revision += 1;
  }
  supports_section(edit, id, load_case);
  // The support edits may have taken a snapshot, but the case stays where it is in the map.
  loads_section(edit, id, edit.doc.model.cases.at(id));
  // The case is looked up again by id rather than through the earlier reference, as the load edits
  // just above may also have acted on the model.
  deactivation_section(edit, id, edit.doc.model.cases.at(id));
}

}  // namespace

void cases_tab_ui(const EditScope& edit) {
  case_buttons_row(edit);
  ImGui::Separator();
  case_rows(edit);
  ImGui::Separator();
  // Tested after the buttons and rows, so creating or picking a case opens its editor in the same
  // frame.
  if (!edit.viewport.view.active_case) {
    oskelde::label(tr("Sélectionner ou créer un cas de charge.", "Select or create a load case."));
    return;
  }
  // The active id can outlive its case. The check then leaves the editor out instead of letting
  // the lookup inside it throw.
  if (edit.doc.model.cases.contains(*edit.viewport.view.active_case))
    active_case_editor(edit, *edit.viewport.view.active_case);
}

}  // namespace talvorn::app
