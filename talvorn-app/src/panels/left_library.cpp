// The Library tab: the model's sections and materials, added from the built-in lists and edited
// in place.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panels/panel_scope.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "panels/left_items.hpp"
#include "panels/left_tabs.hpp"
#include "panels/library_edits.hpp"
#include "talvorn/core/section.hpp"
#include "support/ui_closures.hpp"
#include "support/units.hpp"
#include "viewport/render/color_ramp.hpp"

namespace talvorn::app {

namespace {

using MaterialChoices = std::vector<std::pair<Id, std::string>>;

/// A faded label.
void weak_label(std::string_view text) {
  // Uses the theme's own disabled text colour, so the label follows a theme change. The pushed
  // colour must be popped here or it would tint everything drawn after.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  oskelde::label_wrapped(text);
  ImGui::PopStyleColor();
}

/// The editors' numeric rows: a stored value outside the field's range stays as it is until the
/// user edits it, and the field fills the rest of the row.
constexpr NumberRowStyle k_editor_row{.keep_outside_range = true, .fill_line = true};

/// The width of the widest of an editor's row labels, pixels: its fields start there.
float label_column(const std::vector<std::string_view>& labels) {
  float widest = 0.0F;
  for (std::string_view text : labels) {
    // Measures the text as display_text returns it rather than the raw label, because the two may
    // differ in width. An empty list gives 0.
    widest = std::max(widest, ImGui::CalcTextSize(oskelde::display_text(text).c_str()).x);
  }
  return widest;
}

/// One numeric row of an editor, its field starting `column` pixels after the label's start,
/// recorded under `key`; true when it changed `value`.
bool editor_number_row(std::string_view label, double& value, double min, double max,
                       const std::string& key, float column) {
  bool changed = false;
  // The shared style is constant, so a copy takes this editor's column width.
  NumberRowStyle style = k_editor_row;
  style.label_width = column;
  oskelde::row([&] {
    labelled_number_row(label, changed, value, min, max, style);
    // Noted inside the row, while the number field is still the toolkit's last item.
    note_left_panel_item(key);
  });
  return changed;
}

/// The computed properties of a section as faded lines that break between two values only.
void section_properties_lines(const SectionProperties& properties, Id id) {
  // The wrapping function knows nothing of the toolkit, so it is given this measure and the
  // available width. The lines are worked out again each frame and follow the pane when it is
  // resized.
  const auto measure = [](std::string_view text) {
    return ImGui::CalcTextSize(oskelde::display_text(text).c_str()).x;
  };
  const std::vector<std::string> lines =
      wrap_between_values(section_property_values(properties), " · ",
                          ImGui::GetContentRegionAvail().x, measure);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The lines read as one paragraph: no item spacing between them, only after the last.
    const bool last = i + 1 == lines.size();
    if (!last) {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                          ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0F));
    }
    oskelde::label(lines[i]);
    if (!last) ImGui::PopStyleVar();
    // The line index is part of the key, so the number of keys depends on how many lines the
    // current width needs.
    note_left_panel_item(fmt::format("section:properties:{}:{}", id, i));
  }
  ImGui::PopStyleColor();
}

// The chosen page is kept in the view, so it survives a change of tab. It is written before
// library_tab_ui reads it, and a click therefore shows the new page in the same frame.
void library_page_switch(const PanelScope& scope) {
  oskelde::row([&] {
    const auto kind = [&](int page) {
      return scope.viewport.view.library_page == page ? oskelde::ButtonKind::Selected
                                                      : oskelde::ButtonKind::Quiet;
    };
    if (oskelde::text_button("Sections", kind(0)).clicked) scope.viewport.view.library_page = 0;
    note_left_panel_item("library:page:0");
    if (oskelde::text_button(tr("Matériaux", "Materials"), kind(1)).clicked) {
      scope.viewport.view.library_page = 1;
    }
    note_left_panel_item("library:page:1");
  });
  oskelde::section_separator();
}

// Draws a drop-down of library entries and a button that adds the chosen one. Entry needs no more
// than a `name`. The caller owns `index`, which is how the choice lasts from frame to frame, and
// `add` receives a position in the library, not an id.
template <class Entry>
void library_row(const std::vector<Entry>& library, std::size_t& index,
                 const char* salt, const std::function<void(std::size_t)>& add) {
  // Beyond having nothing to offer, an empty library would make `size() - 1` wrap round to a huge
  // number in the lines below.
  if (library.empty()) return;
  // The drop-down keeps its own width, so the line is laid out by the toolkit.
  const std::size_t shown = std::min(index, library.size() - 1);
  ImGui::SetNextItemWidth(180);
  if (oskelde::begin_combo(fmt::format("##{}", salt), library[shown].name)) {
    for (std::size_t i = 0; i < library.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (oskelde::combo_item(library[i].name, i == shown)) index = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // Bounded again from `index` rather than taken from `shown`, because the drop-down above may
  // have changed the choice in this frame.
  if (oskelde::button(tr("Ajouter", "Add"))) add(std::min(index, library.size() - 1));
  note_left_panel_item(fmt::format("{}:add", salt));
}

// Changes the section's link only and reports it through `edited`; the caller raises the revision.
void linked_material_row(Section& section, const MaterialChoices& choices, Id id, bool& edited) {
  oskelde::row([&] {
    oskelde::label(tr("Matériau associé", "Linked material"));
    // Stays "(none)" when the section has no material and also when its material id is not among
    // the choices.
    std::string current(tr("(aucun)", "(none)"));
    for (const auto& [mid, name] : choices) {
      if (section.material == mid) current = name;
    }
    ImGui::SetNextItemWidth(160);
    const bool open = oskelde::begin_combo(fmt::format("##sec_mat{}", id), current);
    // Must be noted before the list entries are submitted, otherwise the rectangle recorded would
    // be that of an entry.
    note_left_panel_item(fmt::format("section:material:{}", id));
    // The tooltip is limited to the closed state so that it does not cover the open list.
    if (!open) oskelde::item_tooltip(tr("Affecté aux segments en même temps que la section",
                                        "Assigned to segments together with the section"));
    if (open) {
      if (oskelde::combo_item(tr("(aucun)", "(none)"), !section.material.has_value())) {
        section.material.reset();
        edited = true;
      }
      note_left_panel_item(fmt::format("section:material:{}:none", id));
      for (const auto& [mid, name] : choices) {
        // Two materials may have the same name, so the id keeps their entries apart for the
        // toolkit.
        ImGui::PushID(static_cast<int>(mid));
        if (oskelde::combo_item(name, section.material == mid)) {
          section.material = mid;
          edited = true;
        }
        note_left_panel_item(fmt::format("section:material:{}:{}", id, mid));
        ImGui::PopID();
      }
      // To be called only when begin_combo returned true, which is why it sits inside the branch.
      ImGui::EndCombo();
    }
  });
}

// A section either stores its own colour or none. Without one, the swatch shows the colour derived
// from its id, and merely showing it stores nothing.
void section_color_row(Section& section, Id id, bool& edited) {
  oskelde::row([&] {
    oskelde::label(tr("Couleur", "Color"));
    float rgb[3];
    if (section.color) {
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>((*section.color)[i]) / 255.0F;
    } else {
      const Rgba automatic = auto_color(id);
      for (int i = 0; i < 3; ++i) rgb[i] = automatic[i];
    }
    oskelde::next_in_row();
    if (ImGui::ColorEdit3("##color", rgb, ImGuiColorEditFlags_NoInputs)) {
      Rgb bytes{};
      for (int i = 0; i < 3; ++i) {
        // Converts 0..1 back to a byte by rounding, so an untouched channel keeps its value: 200 /
        // 255 returns to 200, where truncation could give 199. The clamp comes first because an
        // out-of-range result would wrap in eight bits.
        bytes[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0F, 1.0F) * 255.0F));
      }
      section.color = bytes;
      edited = true;
    }
    // Going back to the automatic colour makes sense only when a colour is stored. The test
    // follows the picker, so the button appears in the frame where one is chosen.
    if (section.color) {
      if (oskelde::small_button("Auto")) {
        section.color.reset();
        edited = true;
      }
      note_left_panel_item(fmt::format("section:auto:{}", id));
    }
    weak_label(tr("(mode « Par section »)", "(“By section” mode)"));
  });
}

// Deletion is only requested here. The section is still being drawn, so the page removes it after
// the editor has returned.
void section_delete_row(bool in_use, Id id, bool& delete_request) {
  oskelde::row([&] {
    ImGui::BeginDisabled(in_use);
    if (oskelde::button(tr("Supprimer", "Delete"))) delete_request = true;
    ImGui::EndDisabled();
    note_left_panel_item(fmt::format("section:delete:{}", id));
    // The toolkit reports a disabled item as not hovered unless this flag is given, and the
    // tooltip is needed exactly then, to tell why the button is off.
    if (in_use && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      oskelde::tooltip(tr("Section utilisée par des segments", "Section in use by segments"));
    }
  });
}

// Edits the section in place and reports back through two flags, leaving the revision and the
// deletion to sections_page. A new name is stored directly and does not set `edited`.
void section_editor(Section& section, const MaterialChoices& choices, Id id, bool in_use,
                    bool& edited, bool& delete_request) {
  ImGui::SetNextItemWidth(-1);
  oskelde::input_text("##name", section.name);
  if (std::holds_alternative<Custom>(section.shape)) {
    oskelde::label(tr("Propriétés personnalisées (voir fichier projet)",
                      "Custom properties (see the project file)"));
  }
  // Each field points at the number it edits, so the list must be used while `section.shape` keeps
  // its current alternative.
  const std::vector<DimensionField> fields = dimension_fields(section.shape);
  std::vector<std::string_view> labels;
  for (const DimensionField& field : fields) labels.push_back(tr(field.label_fr, field.label_en));
  // One width for all rows lines the fields up, however long the labels are in the current
  // language.
  const float column = label_column(labels);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DimensionField& field = fields[i];
    // `|=` keeps drawing the remaining rows after one has changed.
    edited |= editor_number_row(labels[i], *field.value, field.range.min, field.range.max,
                                fmt::format("section:field:{}:{}", id, i), column);
  }
  // Computed after the dimension rows, so the properties already reflect a value changed in this
  // frame.
  section_properties_lines(section_properties(section.shape), id);
  linked_material_row(section, choices, id, edited);
  section_color_row(section, id, edited);
  section_delete_row(in_use, id, delete_request);
}

void sections_page(const PanelScope& scope) {
  library_row(default_sections(), scope.panels.section_library_index, "lib_sec",
              [&](std::size_t i) { add_library_section(scope, i); });
  ImGui::Separator();
  // The id and name pairs are gathered once per frame and shared by every section's editor.
  MaterialChoices choices;
  for (const auto& [id, material] : scope.doc.model.materials)
    choices.emplace_back(id, material.name);
  // The loop walks a copy of the ids, because deleting a section inside a loop over the map itself
  // would invalidate the iterator.
  std::vector<Id> ids;
  for (const auto& entry : scope.doc.model.sections) ids.push_back(entry.first);
  for (Id id : ids) {
    // Each id is looked up afresh, and one whose record has gone in the meantime is skipped.
    auto it = scope.doc.model.sections.find(id);
    if (it == scope.doc.model.sections.end()) continue;
    const bool in_use = section_in_use(scope.doc.model, id);
    bool edited = false;
    bool delete_request = false;
    // The word keeps a section apart from anything else that uses the same number as its ID, the
    // number keeps sections apart from each other.
    ImGui::PushID("section");
    ImGui::PushID(static_cast<int>(id));
    // After "###" the toolkit ignores the visible text when it forms the ID. Without it, typing in
    // the name field would change the header's ID and fold the editor being typed in.
    if (oskelde::collapsing_header(fmt::format("{} (id {})###header", it->second.name, id))) {
      ImGui::Indent();
      section_editor(it->second, choices, id, in_use, edited, delete_request);
      ImGui::Unindent();
    }
    note_left_panel_item(fmt::format("section:header:{}", id));
    ImGui::PopID();
    ImGui::PopID();
    // Several edits in one frame count as a single revision step.
    if (edited) scope.doc.model.revision += 1;
    // Comes last because `it` must not be used once the section may be gone.
    if (delete_request) delete_section(scope, id);
  }
}

// Three states are needed because "not clicked" has to differ from "clicked off", which clears the
// default.
enum class DefaultChange { None, Clear, Set };

// Writes the material's own values in place. The default belongs to the model's settings and
// deletion to the page, so both leave as requests.
void material_editor(Material& material, Id id, bool is_default, bool in_use,
                     DefaultChange& change, bool& edited, bool& delete_request) {
  ImGui::SetNextItemWidth(-1);
  oskelde::input_text("##name", material.name);
  // The checkbox works on a copy, since being the default is not a field of the material.
  bool ticked = is_default;
  if (oskelde::checkbox(tr("Matériau par défaut", "Default material"), ticked)) {
    change = ticked ? DefaultChange::Set : DefaultChange::Clear;
  }
  note_left_panel_item(fmt::format("material:default:{}", id));
  oskelde::item_tooltip(tr("Affecté automatiquement aux nouveaux segments (import compris)",
                           "Automatically assigned to new segments (imports included)"));
  const auto key = [&](std::string_view field) {
    return fmt::format("material:field:{}:{}", id, field);
  };
  const std::string_view yield = tr("Limite élastique fy [MPa]", "Yield strength fy [MPa]");
  const std::string_view density = tr("Masse volumique [g/cm³]", "Density [g/cm³]");
  const float column = label_column({"E [MPa]", "ν [-]", yield, density});
  edited |= editor_number_row("E [MPa]", material.e, 1000, 500000, key("e"), column);
  edited |= editor_number_row("ν [-]", material.nu, 0, 0.49, key("nu"), column);
  edited |= editor_number_row(yield, material.fy, 10, 3000, key("fy"), column);
  // Stored density times 1e9 gives g/cm³: 7.85e-9 is shown as 7.85. It is converted back only
  // after an edit, so displaying it again and again cannot make the stored number drift.
  double shown = material.density * 1e9;
  if (editor_number_row(density, shown, 0.5, 25, key("density"), column)) {
    material.density = shown * 1e-9;
    edited = true;
  }
  // Comes after the rows for E and ν, so the text uses the values just entered.
  weak_label(shear_modulus_text(material));
  ImGui::BeginDisabled(in_use);
  if (oskelde::button(tr("Supprimer", "Delete"))) delete_request = true;
  ImGui::EndDisabled();
  note_left_panel_item(fmt::format("material:delete:{}", id));
  if (in_use && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    oskelde::tooltip(tr("Matériau utilisé par des segments", "Material in use by segments"));
  }
}

void materials_page(const PanelScope& scope) {
  library_row(default_materials(), scope.panels.material_library_index, "lib_mat",
              [&](std::size_t i) { add_library_material(scope, i); });
  ImGui::Separator();
  // As on the sections page, a copy of the ids is walked so that a deletion does not disturb the
  // loop.
  std::vector<Id> ids;
  for (const auto& entry : scope.doc.model.materials) ids.push_back(entry.first);
  for (Id id : ids) {
    auto it = scope.doc.model.materials.find(id);
    if (it == scope.doc.model.materials.end()) continue;
    const bool in_use = material_in_use(scope.doc.model, id);
    // With no default set, the comparison is false for every material and no star is shown.
    const bool is_default = scope.doc.model.settings.default_material == id;
    DefaultChange change = DefaultChange::None;
    bool edited = false;
    bool delete_request = false;
    ImGui::PushID("material");
    ImGui::PushID(static_cast<int>(id));
    // The star and the name can both change while the editor is open; the fixed part after "###"
    // keeps it open.
    if (oskelde::collapsing_header(
            fmt::format("{}{} (id {})###header", is_default ? "★ " : "", it->second.name, id))) {
      ImGui::Indent();
      material_editor(it->second, id, is_default, in_use, change, edited, delete_request);
      ImGui::Unindent();
    }
    note_left_panel_item(fmt::format("material:header:{}", id));
    ImGui::PopID();
    ImGui::PopID();
    if (edited) scope.doc.model.revision += 1;
    // Applied once the editor is closed and the IDs are popped. Ticking passes this id, unticking
    // passes an empty value, and an untouched box makes no call.
    if (change != DefaultChange::None) {
      set_default_material(scope,
                           change == DefaultChange::Set ? std::optional<Id>(id) : std::nullopt);
    }
    // Last in the loop body, as the record behind `it` may no longer exist afterwards.
    if (delete_request) delete_material(scope, id);
  }
}

}  // namespace

void library_tab_ui(const PanelScope& scope) {
  library_page_switch(scope);
  // Any page number other than 1 shows the sections.
  if (scope.viewport.view.library_page == 1) {
    materials_page(scope);
  } else {
    sections_page(scope);
  }
}

}  // namespace talvorn::app
