/*
 * Draws the side pane afresh each frame and applies clicks as they are reported. left_panel_ui
 * empties the record of item rectangles, then shows either the results view or the tab chosen by
 * main_tab; the Model tab runs from figures through tools and settings down to the segment groups.
 * Groups are not stored: section_groups rebuilds them from the model and the hidden set, and the
 * helpers that hide, select or click work on the view's two id sets, hidden_segments and
 * selected_segments. Each drawn control is noted under a text key directly after it is submitted,
 * because the note reads the toolkit's last item.
 */
#include "panels/left.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "panels/panel_scope.hpp"
#include "commands/edit_commands.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_items.hpp"
#include "panels/left_results.hpp"
#include "panels/left_tabs.hpp"
#include "panels/wireframe_tools.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

// Gives a group one text that serves both as its toolkit ID and as the tail of its item keys, such
// as "eye:12". Section ids print as digits, so "none" cannot collide with one.
std::string group_key_text(const std::optional<Id>& key) {
  return key ? std::to_string(*key) : std::string("none");
}

// The tiles are recomputed on every frame, so no cached figure has to be refreshed after an edit.
// The gap goes before every tile but the first, which leaves none at either end of the row.
void figures(const Model& model) {
  oskelde::section_title(tr("Modèle", "Model"));
  const std::vector<ModelFigure> tiles = model_figures(model);
  oskelde::row([&] {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      if (i > 0) oskelde::space(10);
      oskelde::stat_tile(tiles[i].value, tiles[i].caption);
    }
  });
}

/// A label in the grid's first column; the next column is made current.
void setting_label(std::string_view text) {
  // Works only between BeginTable and EndTable. The caller must submit the editor right after this
  // call, since both the current column and the width set at the end apply to the next item.
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  oskelde::label(text);
  ImGui::TableSetColumnIndex(1);
  // A negative width makes the editor reach the right edge of the column.
  ImGui::SetNextItemWidth(-1);
}

// Two kinds of setting are handled here. Tolerance, sagitta and shear are edited in place through
// the reference, while the two mesh settings are edited as local copies and handed to
// remesh_all_segments, because changing them also concerns existing segments.
void settings_grid(const PanelScope& scope) {
  ModelSettings& settings = scope.doc.model.settings;
  // When BeginTable returns false the table was not opened, and EndTable must not be called.
  if (!ImGui::BeginTable("settings", 2)) return;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("editor", ImGuiTableColumnFlags_WidthStretch);

  setting_label(tr("Tolérance de soudure [mm]", "Weld tolerance [mm]"));
  if (oskelde::drag_double("##weld_tolerance", settings.weld_tolerance, 0.05F, 0.001, 100.0)) {
    // Clamping after an edit keeps the stored value within the limits whatever the widget
    // returned. A value that nobody edits is left as it is.
    settings.weld_tolerance = std::clamp(settings.weld_tolerance, 0.001, 100.0);
  }
  note_left_panel_item("weld_tolerance");
  setting_label(tr("Flèche max des arcs [mm]", "Max arc sagitta [mm]"));
  if (oskelde::drag_double("##arc_sagitta", settings.arc_sagitta, 0.1F, 0.01, 100.0)) {
    settings.arc_sagitta = std::clamp(settings.arc_sagitta, 0.01, 100.0);
  }
  note_left_panel_item("arc_sagitta");

  // Both mesh rows write to these copies and raise one flag, so a frame leads to at most one
  // remesh. The stored count and size are only read in this function.
  bool apply = false;
  std::uint32_t count = settings.default_subdivisions;
  std::optional<double> size = settings.mesh_size;

  setting_label(tr("Subdivisions par défaut", "Default subdivisions"));
  // The field needs an int from 1 to 32, so an outside value is shown at the nearest limit: a
  // stored 40 appears as 32. Showing it does not alter the setting.
  int subdivisions = static_cast<int>(std::clamp<std::uint32_t>(count, 1, 32));
  // The second test skips the remesh when the widget reports a change but the number is the stored
  // one. Going from 4 to 5 sets count to 5 and raises the flag.
  if (oskelde::drag_int("##default_subdivisions", subdivisions, 1.0F, 1, 32) &&
      static_cast<std::uint32_t>(subdivisions) != count) {
    count = static_cast<std::uint32_t>(std::clamp(subdivisions, 1, 32));
    apply = true;
  }
  note_left_panel_item("default_subdivisions");
  oskelde::item_tooltip(
      tr("Éléments par segment. Appliqué aux nouveaux segments et à ceux qui suivaient la règle ; "
         "les subdivisions réglées à la main dans l'inspecteur sont conservées.",
         "Elements per segment. Applied to new segments and to those that followed the rule; "
         "subdivisions set by hand in the inspector are kept."));

  setting_label(tr("Taille de maille [mm]", "Mesh size [mm]"));
  // The state at the start of the frame decides whether the size field is drawn, while `ticked`
  // follows the click. The two differ only in the frame where the box is clicked.
  const bool had_size = settings.mesh_size.has_value();
  bool ticked = had_size;
  if (oskelde::checkbox("##mesh_size_on", ticked)) {
    // Ticking starts from 100 mm; unticking passes an empty size, which leaves the fixed count in
    // charge.
    size = ticked ? std::optional<double>(100.0) : std::nullopt;
    apply = true;
  }
  note_left_panel_item("mesh_size_on");
  oskelde::item_tooltip(tr(
      "Prioritaire sur le nombre fixe : ⌈longueur / taille⌉ éléments par segment, pour les "
      "nouveaux segments et ceux qui suivaient la règle",
      "Overrides the fixed count: ⌈length / size⌉ elements per segment, for new segments and those "
      "that followed the rule"));
  if (had_size) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    double value = *settings.mesh_size;
    // Testing `ticked` keeps the field from putting a size back in the very frame where the box
    // was unticked.
    if (oskelde::drag_double("##mesh_size", value, 5.0F, 1.0, 10000.0, "%.1f") && ticked) {
      size = std::clamp(value, 1.0, 10000.0);
      // The flag may already be set by the rows above, so it is combined with the comparison
      // rather than overwritten.
      apply = apply || size != settings.mesh_size;
    }
    note_left_panel_item("mesh_size");
  }
  // Runs once both rows have been read, and passes both values even when one of them changed, so
  // the untouched one keeps its stored value.
  if (apply) remesh_all_segments(scope, count, size);

  setting_label(tr("Cisaillement (Timoshenko)", "Shear (Timoshenko)"));
  // The checkbox writes straight into the settings, so the revision has to be raised here by hand.
  if (oskelde::checkbox("##shear_deformation", settings.shear_deformation))
    ++scope.doc.model.revision;
  note_left_panel_item("shear_deformation");
  ImGui::EndTable();
}

// Draws one group: arrow, eye and header on a line, then, when open, a select button and the
// segment rows. `group` is a snapshot taken before drawing, so hiding it through the eye changes
// its counts and header from the next frame on.
void section_group_ui(const PanelScope& scope, const SectionGroup& group) {
  const std::string key = group_key_text(group.key);
  ImGui::PushID("sec_group");
  // Every group uses the same labels, such as "##arrow", so the key on the ID stack is what tells
  // their widgets apart. Both levels are popped at the end.
  ImGui::PushID(key.c_str());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID open_id = ImGui::GetID("open");
  // The open state lives in the window's toolkit storage, not in the view. Its ID is built from
  // the section key, so renaming the section does not fold the group; a group never opened reads
  // as closed.
  bool open = storage->GetBool(open_id, false);
  // The first test stops an empty group, with 0 hidden of 0, from counting as hidden.
  const bool all_hidden = !group.members.empty() && group.hidden == group.members.size();

  bool toggle = false;
  {
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, ImGui::GetStyle().FramePadding.y));
    toggle = ImGui::ArrowButton("##arrow", open ? ImGuiDir_Down : ImGuiDir_Right);
    ImGui::PopStyleVar();
    note_left_panel_item("arrow:" + key);
    ImGui::SameLine(0, 0);
    // As tall as the arrow and the header beside it; narrow, like the arrow.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, ImGui::GetStyle().FramePadding.y));
    const bool eye = oskelde::button(all_hidden ? "🚫##eye" : "👁##eye");
    ImGui::PopStyleVar();
    note_left_panel_item("eye:" + key);
    oskelde::item_tooltip(
        all_hidden ? tr("Groupe masqué — cliquer pour réafficher ces segments",
                        "Group hidden — click to show these segments again")
                   : tr("Masquer tous les segments de ce groupe : ni affichés ni sélectionnables",
                        "Hide every segment of this group: neither drawn nor selectable"));
    ImGui::SameLine(0, spacing.x);
    ImGui::AlignTextToFramePadding();
    // The header acts as a second, larger arrow: either one flips the same flag.
    if (oskelde::selectable(section_group_header(group) + "##header", false)) toggle = true;
    note_left_panel_item("group:" + key);
    // A partly hidden group is hidden completely by the first click: with 2 of 5 hidden,
    // all_hidden is false, so `hide` is true. The next click shows all 5.
    if (eye) set_group_hidden(scope, group, !all_hidden);
  }
  // Flipped before the rows are drawn, so the group opens or closes in the frame of the click.
  if (toggle) {
    open = !open;
    storage->SetBool(open_id, open);
  }

  if (open) {
    ImGui::Indent();
    bool select_all = false;
    if (oskelde::button(std::string(tr("Sélectionner le groupe", "Select the group")) +
                        "##select_group")) {
      select_all = true;
    }
    note_left_panel_item("select_group:" + key);
    // Holds the clicked id with the selection state its row was drawn in. The click is applied
    // after the list, so the selection does not change between two rows of one frame.
    std::optional<std::pair<Id, bool>> clicked;
    // Members beyond the limit have no row: a group of 350 lists its first 200. The header still
    // counts them and the select button still covers them.
    const std::size_t rows = std::min(group.members.size(), k_group_row_limit);
    oskelde::clipped_list(rows, 0, [&](std::size_t i) {
      const Id id = group.members[i];
      // `at` throws for an unknown id; the members were collected from this same model earlier in
      // the frame, so the id is expected to be there.
      const Segment& segment = scope.doc.model.segments.at(id);
      const bool selected = scope.viewport.view.selected_segments.contains(id);
      const std::string text =
          fmt::format("Segment {} — {}##seg{}", id,
                      format_length_with_unit(segment_length(scope.doc.model, segment), 0), id);
      if (oskelde::selectable(text, selected)) clicked = std::pair{id, selected};
      note_left_panel_item(fmt::format("row:{}", id));
    });
    ImGui::Unindent();
    if (select_all) select_group(scope.viewport.view, group);
    if (clicked)
      click_segment_row(scope.viewport.view, clicked->first, clicked->second,
                        ImGui::GetIO().KeyCtrl);
  }
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace

// The counts are the sizes of the model's containers, so disabled and hidden segments are
// included. The mass keeps one decimal: 1234.56 reads "1234.6 kg".
std::vector<ModelFigure> model_figures(const Model& model) {
  return {{std::to_string(model.segments.size()), "segments"},
          {std::to_string(model.nodes.size()), std::string(tr("nœuds", "nodes"))},
          {fmt::format("{:.1f} kg", total_mass(model, {})), std::string(tr("masse", "mass"))}};
}

bool in_results_view(const ViewState& view) { return view.deformed || is_result_color(view.color_mode); }

// Makes one pass over the segments to fill the groups, then a second over the groups to name them.
// A section without segments gets no group, so each group returned has at least one member.
std::vector<SectionGroup> section_groups(const Model& model, const ViewState& view) {
  // An empty optional sorts before any value, which puts the group without a section first and the
  // others by ascending id.
  std::map<std::optional<Id>, SectionGroup> by_key;
  for (const auto& [id, segment] : model.segments) {
    SectionGroup& group = by_key[segment.section];
    group.members.push_back(id);
    if (view.hidden_segments.contains(id)) ++group.hidden;
  }
  std::vector<SectionGroup> groups;
  groups.reserve(by_key.size());
  for (auto& [key, group] : by_key) {
    group.key = key;
    if (!key) {
      group.name = tr("(sans section)", "(no section)");
    } else if (const Section* section = find_record(model.sections, key)) {
      group.name = section->name;
    } else {
      group.name = fmt::format("Section {}", *key);
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// With 5 members of a group named A, none hidden gives "A — 5", two hidden "A — 5 (2 hidden)" and
// five hidden "A — 5 (hidden)".
std::string section_group_header(const SectionGroup& group) {
  std::string suffix;
  if (group.hidden > 0 && group.hidden == group.members.size()) {
    suffix = tr(" (masqué)", " (hidden)");
  } else if (group.hidden > 0) {
    suffix = fmt::format(" ({} {})", group.hidden, tr("masqués", "hidden"));
  }
  return fmt::format("{} — {}{}", group.name, group.members.size(), suffix);
}

// Walks the model rather than group.members, so it acts on the segments that have the section at
// this moment. Comparing optionals makes an empty key match the segments without a section.
void set_group_hidden(const PanelScope& scope, const SectionGroup& group, bool hide) {
  std::size_t count = 0;
  for (const auto& [id, segment] : scope.doc.model.segments) {
    if (segment.section != group.key) continue;
    ++count;
    if (hide) {
      scope.viewport.view.hidden_segments.insert(id);
      // A hidden segment must not stay selected, or edits to the selection would reach something
      // the user can't see. Showing the group again does not restore the selection.
      scope.viewport.view.selected_segments.erase(id);
    } else {
      scope.viewport.view.hidden_segments.erase(id);
    }
  }
  // The count covers every segment of the section, including those already in the wanted state:
  // hiding a group of 5 with 2 hidden reports 5.
  scope.status = fmt::format("{} : {} {}", group.name, count,
                             hide ? tr("segments masqués.", "segments hidden.")
                                  : tr("segments réaffichés.", "segments shown again."));
}

// The old selection is dropped before the members are looked at, so a fully hidden group leaves
// nothing selected.
void select_group(ViewState& view, const SectionGroup& group) {
  view.selected_segments.clear();
  for (const Id id : group.members) {
    if (!view.hidden_segments.contains(id)) view.selected_segments.insert(id);
  }
}

// The caller passes the state as drawn because clearing the set first would lose it. With 4 and 7
// selected, a plain click on 7 leaves nothing, Ctrl and 7 leaves 4, and a plain click on 9 leaves
// 9 alone.
void click_segment_row(ViewState& view, Id segment, bool was_selected, bool ctrl) {
  if (!ctrl) view.selected_segments.clear();
  if (was_selected) {
    view.selected_segments.erase(segment);
  } else {
    view.selected_segments.insert(segment);
  }
}

void model_tab_ui(const PanelScope& scope) {
  const Model& model = scope.doc.model;
  figures(model);
  std::size_t unassigned = 0;
  // Counted on each frame, so the warning below disappears as soon as the last such segment is
  // assigned.
  for (const auto& [id, segment] : model.segments) unassigned += segment_unassigned(segment) ? 1 : 0;
  if (unassigned > 0) {
    oskelde::space(6);
    oskelde::row([&] {
      unassigned_segments_warning(unassigned, model, scope.viewport.view.selected_segments);
    });
  }
  oskelde::section_separator();
  oskelde::section_title(tr("Édition du filaire", "Wireframe editing"));

  // This spacing stays in force until the matching pop at the end of the function, so it also
  // shapes the settings and the groups. The tile width below relies on its 6 pixels.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  const float w = ImGui::GetContentRegionAvail().x;
  // Each tile gets a quarter of the width left after three gaps of 6 pixels, rounded down so that
  // the row does not overflow: 298 gives 280 / 4 = 70. The lower bound keeps the width positive in
  // a very narrow pane.
  tool_tiles(scope, std::max(1.0F, std::floor((w - 18.0F) * 0.25F)));
  oskelde::space(4);
  joint_hint_and_heading();
  joint_coordinates_row(scope);

  oskelde::section_separator();
  oskelde::section_title(tr("Réglages", "Settings"));
  settings_grid(scope);

  oskelde::section_separator();
  oskelde::section_title(tr("Segments par section", "Segments by section"));
  oskelde::label(tr("👁 masque ou réaffiche tout le groupe (état de session).",
                    "👁 hides or shows the whole group (session state)."),
                 oskelde::FontId{10.5F}, oskelde::text_color_alpha(oskelde::current_palette(), 115));
  // The groups are built here, after the tools and settings have run, so they include what those
  // changed in this frame. The loop walks its own copy, which hiding or selecting does not touch.
  for (const SectionGroup& group : section_groups(scope.doc.model, scope.viewport.view))
    section_group_ui(scope, group);
  ImGui::PopStyleVar();
}

void left_panel_ui(const PanelScope& scope) {
  // Must come before anything is drawn, so that the record holds this frame's items and no
  // leftovers from another tab or a folded group.
  clear_left_panel_items();
  ImGui::PushID("left_panel");
  oskelde::space(6);
  // Results replace the tabs whatever main_tab says; the tab is kept and comes back when the
  // results view is left. This early exit needs its own PopID.
  if (in_results_view(scope.viewport.view)) {
    left_panel_results(scope);
    ImGui::PopID();
    return;
  }
  switch (scope.viewport.view.main_tab) {
    case 0:
      model_tab_ui(scope);
      break;
    case 1:
      library_tab_ui(scope);
      break;
    case 2:
      cases_tab_ui(scope);
      break;
    // Any value other than 0, 1 or 2 lands on the study tab, so the pane is not left blank.
    default:
      study_tab_ui(scope);
      break;
  }
  oskelde::space(10);
  ImGui::PopID();
}

}  // namespace talvorn::app
