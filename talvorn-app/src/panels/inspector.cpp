#include "panels/inspector.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app_state.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "undo.hpp"
#include "units.hpp"

namespace talvorn::app {
namespace {

const Segment* find_segment(const Model& model, Id id) {
  const auto found = model.segments.find(id);
  return found != model.segments.end() ? &found->second : nullptr;
}

/// The reference segment (the first selected id) and whether every selected id names an
/// existing segment whose field equals the reference's.
template <class Field>
std::pair<const Segment*, bool> reference_and_same(const Model& model, const std::set<Id>& selected,
                                                   Field field) {
  if (selected.empty()) return {nullptr, false};
  const Segment* reference = find_segment(model, *selected.begin());
  if (reference == nullptr) return {nullptr, false};
  for (Id id : selected) {
    const Segment* s = find_segment(model, id);
    if (s == nullptr || field(*s) != field(*reference)) return {reference, false};
  }
  return {reference, true};
}

oskelde::Color32 faded(std::uint8_t alpha) {
  return oskelde::text_color_alpha(oskelde::current_palette(), alpha);
}

void joint_block(AppState& app, Id id) {
  Node& node = app.model.nodes.at(id);
  oskelde::label(fmt::format("{} {}", tr("Nœud", "Joint"), id), oskelde::TextStyle::Button);
  const bool metres = display_factor() != 1.0;
  Vec3 shown{length_to_display(node.pos[0]), length_to_display(node.pos[1]),
             length_to_display(node.pos[2])};
  bool changed = false;
  bool new_step = false;
  // One undo step per gesture: the toolkit's storage remembers, for this field set, whether the
  // active gesture has already taken its snapshot.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  if (ImGui::BeginTable("node_xyz", 2)) {
    const char* axes[] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      oskelde::label(fmt::format("{} [{}]", axes[axis], unit_label()));
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(-1);
      const ImGuiID key = ImGui::GetID(fmt::format("gesture_{}", axes[axis]).c_str());
      const bool edited = oskelde::drag_double(fmt::format("##{}", axes[axis]), shown[axis],
                                               metres ? 0.001F : 1.0F, -1e12, 1e12,
                                               metres ? "%.6g" : "%.3f");
      if (edited) {
        changed = true;
        if (storage->GetInt(key, 0) == 0) new_step = true;
        storage->SetInt(key, ImGui::IsItemActive() ? 1 : 0);
      }
      if (!ImGui::IsItemActive()) storage->SetInt(key, 0);
    }
    ImGui::EndTable();
  }
  std::size_t attached = 0;
  for (const auto& [sid, s] : app.model.segments) attached += (s.a == id || s.b == id) ? 1 : 0;
  oskelde::label(fmt::format("{} {}", attached, tr("segment(s) attaché(s)", "segment(s) attached")),
                 faded(130));
  if (changed) {
    move_joint(app, id,
               {length_from_display(shown[0]), length_from_display(shown[1]),
                length_from_display(shown[2])},
               new_step);
  }
  ImGui::Separator();
}

void no_selection() {
  oskelde::label(tr("Aucune sélection.", "No selection."), oskelde::FontId{12.5F}, faded(150));
  oskelde::space(4);
  const std::string_view lines[] = {
      tr("Clic : sélectionner un segment", "Click: select a segment"),
      tr("Ctrl+clic : ajouter/retirer", "Ctrl+click: add/remove"),
      tr("Bouton central : orbite", "Middle button: orbit"),
      tr("Bouton droit : pan", "Right button: pan"), tr("Molette : zoom", "Wheel: zoom")};
  for (std::string_view line : lines) oskelde::label(line, oskelde::FontId{11.0F}, faded(105));
}

}  // namespace

void move_joint(AppState& app, Id node, const Vec3& pos, bool new_step) {
  const auto found = app.model.nodes.find(node);
  if (found == app.model.nodes.end()) return;
  if (new_step) push_undo(app);
  found->second.pos = pos;
  apply_mesh_rule_to_all(app.model);
  ++app.model.revision;
}

std::string section_choice_text(const Model& model, const std::set<Id>& selected) {
  const auto [reference, same] =
      reference_and_same(model, selected, [](const Segment& s) { return s.section; });
  if (!same) return std::string(tr("(mixte)", "(mixed)"));
  const auto section = reference->section ? model.sections.find(*reference->section)
                                          : model.sections.end();
  if (section == model.sections.end()) return std::string(tr("(aucune)", "(none)"));
  if (section->second.material) {
    const auto material = model.materials.find(*section->second.material);
    if (material != model.materials.end()) {
      return fmt::format("{} — {}", section->second.name, material->second.name);
    }
  }
  return section->second.name;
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

void assign_section(AppState& app, Id section) {
  push_undo(app);
  std::optional<Id> linked;
  const auto found = app.model.sections.find(section);
  if (found != app.model.sections.end() && found->second.material &&
      app.model.materials.contains(*found->second.material)) {
    linked = found->second.material;
  }
  for (Id id : app.view.selected_segments) {
    const auto s = app.model.segments.find(id);
    if (s == app.model.segments.end()) continue;
    s->second.section = section;
    if (linked) s->second.material = linked;
  }
  ++app.model.revision;
}

void assign_material(AppState& app, Id material) {
  push_undo(app);
  for (Id id : app.view.selected_segments) {
    const auto s = app.model.segments.find(id);
    if (s != app.model.segments.end()) s->second.material = material;
  }
  ++app.model.revision;
}

void toggle_selected_disabled(AppState& app) {
  bool all_disabled = !app.view.selected_segments.empty();
  for (Id id : app.view.selected_segments) {
    const Segment* s = find_segment(app.model, id);
    all_disabled = all_disabled && s != nullptr && s->disabled;
  }
  push_undo(app);
  for (Id id : app.view.selected_segments) {
    const auto s = app.model.segments.find(id);
    if (s != app.model.segments.end()) s->second.disabled = !all_disabled;
  }
  ++app.model.revision;
}

void inspector_ui(AppState& app) {
  oskelde::space(6);
  oskelde::section_title(tr("Sélection", "Selection"));
  ViewState& view = app.view;
  if (!view.hidden_segments.empty()) {
    oskelde::row([&] {
      oskelde::label(fmt::format("{} {}", view.hidden_segments.size(),
                                 tr("segments cachés", "segments hidden")),
                     oskelde::current_palette()[35]);
      if (oskelde::button(tr("Montrer tout", "Show all"))) {
        view.hidden_segments.clear();
        app.status = tr("Tous les segments sont de nouveau visibles.",
                        "All segments are visible again.");
      }
      oskelde::item_tooltip(tr("Rendre visibles et sélectionnables tous les segments cachés",
                               "Make every hidden segment visible and selectable again"));
    });
    ImGui::Separator();
  }
  if (view.selected_nodes.size() == 1 && app.model.nodes.contains(*view.selected_nodes.begin())) {
    joint_block(app, *view.selected_nodes.begin());
  }
  if (view.selected_segments.empty()) {
    no_selection();
    return;
  }
  const std::set<Id>& selected = view.selected_segments;
  oskelde::label(fmt::format("{} {}", selected.size(), selected.size() == 1 ? "segment" : "segments"),
                 oskelde::FontId{15.0F});
  double length = 0;
  for (Id id : selected) {
    if (const Segment* s = find_segment(app.model, id)) length += segment_length(app.model, *s);
  }
  oskelde::label(format_length_with_unit(length, 0), oskelde::FontId{12.0F}, faded(150));
  if (find_segment(app.model, *selected.begin()) == nullptr) return;

  oskelde::section_separator();
  oskelde::section_title(tr("Propriétés", "Properties"));
  if (ImGui::BeginTable("assign", 2)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    oskelde::label("Section");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(200);
    if (oskelde::begin_combo("##sec_assign", section_choice_text(app.model, selected))) {
      for (const auto& [id, section] : app.model.sections) {
        ImGui::PushID(static_cast<int>(id));
        if (oskelde::combo_item(section.name, false)) assign_section(app, id);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    oskelde::label(tr("Matériau", "Material"));
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(160);
    if (oskelde::begin_combo("##mat_assign", material_choice_text(app.model, selected))) {
      for (const auto& [id, material] : app.model.materials) {
        ImGui::PushID(static_cast<int>(id));
        if (oskelde::combo_item(material.name, false)) assign_material(app, id);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::EndTable();
  }
  oskelde::section_separator();
  oskelde::section_title("Actions");
  bool all_disabled = true;
  for (Id id : selected) {
    const Segment* s = find_segment(app.model, id);
    all_disabled = all_disabled && s != nullptr && s->disabled;
  }
  if (oskelde::text_button(all_disabled ? tr("Réactiver", "Reactivate")
                                        : tr("Désactiver", "Deactivate"),
                           all_disabled ? oskelde::ButtonKind::Selected
                                        : oskelde::ButtonKind::Quiet)
          .clicked) {
    toggle_selected_disabled(app);
  }
}

}  // namespace talvorn::app
