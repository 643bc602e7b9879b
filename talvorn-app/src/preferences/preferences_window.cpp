/*
 * Draws a window that edits app.prefs in place, with a row function per setting. The rows run on
 * each frame: they show the current value and, on a user action, write the new one and raise the
 * shared `changed` flag, which nothing here clears. Language and length unit are also handed to a
 * flag setter at once. Nothing here writes the preferences file. The re-apply button is the one
 * part that changes the project's model, after recording an undo step.
 */
#include "preferences/preferences_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app_state.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "preferences/preferences_lists.hpp"
#include "talvorn/core/mesh_rule.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

oskelde::Color32 weak() { return oskelde::current_palette()[oskelde::Role::TextWeak]; }

std::string theme_label(oskelde::Theme theme) {
  return std::string(english() ? oskelde::theme_label_en(theme) : oskelde::theme_label_fr(theme));
}

void language_row(Preferences& prefs, bool& changed) {
  oskelde::row([&] {
    oskelde::label(tr("Langue :", "Language:"));
    for (const Language lang : {Language::Fr, Language::En}) {
      const bool selected = prefs.lang == lang;
      // `!selected` makes a click on the language already in use do nothing, so `changed` is not
      // raised for it.
      if (oskelde::radio_button(lang == Language::Fr ? "Français" : "English", selected) &&
          !selected) {
        prefs.lang = lang;
        // The setter receives the enumerator's number, 0 for Fr and 1 for En, so renumbering
        // Language would change what it is told.
        set_language_flag(static_cast<std::uint8_t>(lang));
        changed = true;
      }
    }
  });
}

void theme_row(Preferences& prefs, bool& changed) {
  oskelde::row([&] {
    oskelde::label(tr("Apparence :", "Appearance:"));
    oskelde::next_in_row();
    ImGui::SetNextItemWidth(240);
    if (oskelde::begin_combo("##prefs_theme", theme_label(prefs.appearance.theme))) {
      theme_list(prefs.appearance.theme, changed);
      // Called only in the open branch, as ImGui requires: EndCombo pairs with a begin that
      // returned true.
      ImGui::EndCombo();
    }
  });
}

void unassigned_color_row(Preferences& prefs, bool& changed) {
  oskelde::row([&] {
    oskelde::label(tr("Segments non affectés :", "Unassigned segments:"));
    // Without a stored colour the swatch shows the theme's, so it follows a switch between dark
    // and light palettes.
    const Rgb fallback = unassigned_theme_color(oskelde::current_palette().dark != 0);
    const Rgb shown = prefs.unassigned_color.value_or(fallback);
    float color[3] = {shown[0] / 255.0F, shown[1] / 255.0F, shown[2] / 255.0F};
    oskelde::next_in_row();
    if (ImGui::ColorEdit3("##unassigned", color,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                              ImGuiColorEditFlags_NoAlpha)) {
      Rgb picked{};
      for (int i = 0; i < 3; ++i) {
        // Adding 0.5 rounds to the nearest byte, as the cast only truncates: 0.25 gives 63.75 +
        // 0.5 = 64.25, hence 64. Clamping comes first because casting a float outside the byte's
        // range is undefined.
        picked[i] = static_cast<std::uint8_t>(std::clamp(color[i], 0.0F, 1.0F) * 255.0F + 0.5F);
      }
      // While no colour is stored, an edit that rounds back to the shown bytes does not pin the
      // theme's colour as a user choice. Once one is stored, each reported edit counts as a
      // change.
      if (picked != shown || prefs.unassigned_color.has_value()) {
        prefs.unassigned_color = picked;
        changed = true;
      }
    }
    oskelde::item_tooltip(tr("Couleur des segments sans section ou sans matériau dans la vue 3D",
                             "Colour of segments with no section or no material in the 3D view"));
    // Tested after the picker, so the button appears in the same frame as the first pick.
    if (prefs.unassigned_color) {
      if (oskelde::small_button(tr("Par défaut", "Default"))) {
        prefs.unassigned_color.reset();
        changed = true;
      }
      oskelde::item_tooltip(tr("Revenir à la couleur du thème", "Back to the theme's colour"));
    }
  });
}

void length_unit_row(Preferences& prefs, bool& changed) {
  oskelde::row([&] {
    oskelde::label(tr("Unité de longueur :", "Length unit:"));
    for (const LengthUnit unit : {LengthUnit::Mm, LengthUnit::M}) {
      const bool selected = prefs.length_unit == unit;
      if (oskelde::radio_button(unit == LengthUnit::Mm ? "mm" : "m", selected) && !selected) {
        prefs.length_unit = unit;
        // Passed on as a number like the language: 0 for Mm, 1 for M.
        set_display_unit_flag(static_cast<std::uint8_t>(unit));
        changed = true;
      }
    }
  });
}

void default_material_row(Preferences& prefs, bool& changed) {
  oskelde::row([&] {
    oskelde::label(tr("Matériau par défaut :", "Default material:"));
    const std::string preview =
        prefs.default_material.value_or(std::string(tr("(aucun)", "(none)")));
    oskelde::next_in_row();
    if (oskelde::begin_combo("##prefs_mat", preview)) {
      default_material_list(prefs.default_material, changed);
      ImGui::EndCombo();
    }
  });
}

// Both rows look at one variant, so choosing a rule discards the other's number. Switching from a
// count of 12 to a size and back starts again at 4.
void mesh_rows(Preferences& prefs, bool& changed) {
  oskelde::label(tr("Maillage par défaut des segments :", "Default segment meshing:"));
  oskelde::row([&] {
    auto* count = std::get_if<MeshCount>(&prefs.mesh);
    if (oskelde::radio_button(tr("Nombre d'éléments par segment", "Elements per segment"),
                              count != nullptr) &&
        count == nullptr) {
      // The number field shows from the next frame on, when get_if finds the new alternative.
      prefs.mesh = MeshCount{4};
      changed = true;
      return;
    }
    if (count == nullptr) return;
    // The field edits a clamped copy: a stored count of 100 shows as 32, and stays 100 in the
    // preferences until the user changes the field.
    int value = static_cast<int>(std::clamp<std::uint32_t>(count->count, 1, 32));
    ImGui::SetNextItemWidth(120);
    if (oskelde::drag_int("##mesh_count", value, 1.0F, 1, 32)) {
      count->count = static_cast<std::uint32_t>(std::clamp(value, 1, 32));
      changed = true;
    }
  });
  oskelde::row([&] {
    // Fetched anew instead of before both rows, because the row above may just have replaced the
    // variant's content.
    auto* size = std::get_if<MeshSize>(&prefs.mesh);
    const bool clicked =
        oskelde::radio_button(tr("Taille de maille visée", "Target mesh size"), size != nullptr);
    oskelde::item_tooltip(tr("Chaque segment reçoit ⌈longueur / taille⌉ éléments",
                             "Each segment gets ⌈length / size⌉ elements"));
    if (clicked && size == nullptr) {
      prefs.mesh = MeshSize{100.0};
      changed = true;
      return;
    }
    if (size == nullptr) return;
    // Clamped for display only, as with the count: a stored 0.5 shows as 1.0 until edited.
    double value = std::clamp(size->size, 1.0, 10000.0);
    oskelde::next_in_row();
    ImGui::SetNextItemWidth(120);
    if (oskelde::drag_double("##mesh_size", value, 5.0F, 1.0, 10000.0, "%.1f mm")) {
      size->size = std::clamp(value, 1.0, 10000.0);
      changed = true;
    }
  });
}

}  // namespace

Rgb unassigned_theme_color(bool dark) { return dark ? Rgb{217, 64, 153} : Rgb{179, 36, 112}; }

void preferences_window_ui(AppState& app, bool& changed) {
  Preferences& prefs = app.prefs;
  oskelde::label(tr("Réglages par défaut, conservés d'une session à l'autre.",
                    "Default settings, kept across sessions."),
                 weak());
  oskelde::label(tr("Appliqués aux nouveaux projets et au projet courant.",
                    "Applied to new projects and to the current one."),
                 weak());
  ImGui::Separator();
  language_row(prefs, changed);
  theme_row(prefs, changed);
  unassigned_color_row(prefs, changed);
  length_unit_row(prefs, changed);
  // The wrap limit is a position in window coordinates, not a width, hence the cursor's x plus
  // 520. It holds until the matching pop.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  oskelde::label_wrapped(
      tr("Affichage et saisie seulement : le modèle reste enregistré et calculé en millimètres, et "
         "les cotes de section comme la tolérance de soudure restent en mm.",
         "Display and input only: the model is still stored and solved in millimetres, and "
         "section dimensions and the weld tolerance stay in mm."),
      weak());
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  default_material_row(prefs, changed);
  ImGui::Separator();
  mesh_rows(prefs, changed);
  ImGui::Separator();
  const bool reapply = oskelde::button(
      tr("Réappliquer le maillage à tous les segments", "Re-apply meshing to all segments"));
  oskelde::item_tooltip(
      tr("Recalcule le nombre d'éléments de chaque segment du projet courant "
         "selon ces réglages (remplace les réglages par segment)",
         "Recomputes each segment's element count from these settings "
         "(overrides per-segment values)"));
  if (reapply) {
    // The undo step comes before the calls that change the model, or undoing would not bring back
    // the former element counts. apply_mesh_rule_to_all is given the model alone, so the
    // preferences have to be applied to it first. `changed` stays as it was, since no preference
    // is altered.
    push_undo(app.edit());
    apply_preference_defaults(app.prefs, app.doc.model);
    apply_mesh_rule_to_all(app.doc.model);
    app.status =
        tr("Maillage recalculé pour tous les segments.", "Meshing recomputed for every segment.");
  }
}

}  // namespace talvorn::app
