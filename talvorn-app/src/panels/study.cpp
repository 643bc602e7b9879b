#include "panels/study.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "units.hpp"

namespace talvorn::app {
namespace {

constexpr oskelde::Color32 k_unsolved_red{230, 90, 90, 255};
constexpr oskelde::Color32 k_lighter_green{70, 190, 90, 255};
constexpr oskelde::Color32 k_stale_orange{230, 160, 40, 255};
constexpr std::string_view k_dash = "—";

oskelde::Color32 weak_color() {
  return oskelde::text_color_alpha(oskelde::current_palette(), 130);
}

void weak(std::string_view text) { oskelde::label(text, weak_color()); }

void strong(std::string_view text) { oskelde::label(text, oskelde::TextStyle::Button); }

void next_cell() { ImGui::TableNextColumn(); }

void weak_dashes(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    next_cell();
    weak(k_dash);
  }
}

/// Displacement, stress and safety factor, each in its own cell.
void reading_cells(double displacement, double von_mises, double safety_factor) {
  next_cell();
  oskelde::label(fmt::format("{:.3f}", displacement));
  next_cell();
  oskelde::label(fmt::format("{:.1f}", von_mises));
  next_cell();
  oskelde::label(fmt::format("{:.2f}", safety_factor), study_safety_color(safety_factor));
}

constexpr ImGuiTableFlags k_table_flags =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_BordersInnerV;

}  // namespace

oskelde::Color32 study_safety_color(double safety_factor) {
  if (safety_factor < 1.0) return {230, 60, 60, 255};
  if (safety_factor < 2.0) return {230, 160, 40, 255};
  return {70, 190, 90, 255};
}

std::vector<StudyTableRow> study_table_rows(const StudyResults& study) {
  std::vector<StudyTableRow> rows;
  for (std::size_t c = 0; c < study.combinations.size(); ++c) {
    const std::size_t count = study.combinations[c].cases.size();
    for (std::size_t e = 0; e < count; ++e) rows.push_back({c, e, e == 0});
  }
  return rows;
}

void study_summary_grid(const StudyResults& study, const std::vector<StudyTableRow>& rows) {
  const int columns = static_cast<int>(7 + 3 * study.sensors.size());
  if (!ImGui::BeginTable("study_table", columns, k_table_flags)) return;
  ImGui::TableSetupScrollFreeze(1, 1);
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  for (std::string_view header :
       {std::string_view("Configuration"), tr("Masse [kg]", "Mass [kg]"),
        tr("Δ masse [kg]", "Δ mass [kg]"), tr("Cas", "Case"), tr("σvm max [MPa]", "max σvm [MPa]"),
        tr("|u| max [mm]", "max |u| [mm]"), tr("SF min", "min SF")}) {
    next_cell();
    strong(header);
  }
  for (const std::string& s : study.sensors) {
    for (std::string_view what : {"|u|", "σvm", "SF"}) {
      next_cell();
      strong(fmt::format("{} {}", s, what));
    }
  }
  const std::size_t extra = 3 + 3 * study.sensors.size();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const StudyTableRow& row = rows[static_cast<std::size_t>(r)];
      const CombinationResult& combination = study.combinations[row.combination];
      const StudyCaseResult& entry = combination.cases[row.entry];
      ImGui::TableNextRow();
      ImGui::PushID(r);
      next_cell();
      if (row.first) {
        if (combination.unsolved.empty()) {
          strong(combination.name);
        } else {
          oskelde::label(fmt::format("⚠ {} ({}/{})", combination.name, combination.solved_count,
                                     combination.cases.size()),
                         k_unsolved_red);
        }
        next_cell();
        oskelde::label(fmt::format("{:.2f}", combination.mass));
        next_cell();
        if (std::abs(combination.delta_mass) < 1e-9) {
          oskelde::label(k_dash);
        } else if (combination.delta_mass < -1e-9) {
          oskelde::label(fmt::format("{:+.2f}", combination.delta_mass), k_lighter_green);
        } else {
          oskelde::label(fmt::format("{:+.2f}", combination.delta_mass));
        }
      } else {
        next_cell();
        next_cell();
      }
      next_cell();
      if (!entry.solved) {
        oskelde::label(fmt::format("⚠ {}", entry.case_name), k_unsolved_red);
        oskelde::item_tooltip(tr("Cas non résolu : mécanisme, appui manquant, ou déplacement "
                                 "supérieur à la taille de la structure.",
                                 "Unsolved case: mechanism, missing support, or a displacement "
                                 "larger than the structure."));
        weak_dashes(extra);
      } else {
        oskelde::label(entry.case_name);
        next_cell();
        oskelde::label(fmt::format("{:.1f}", entry.max_von_mises));
        next_cell();
        oskelde::label(fmt::format("{:.3f}", entry.max_displacement));
        next_cell();
        oskelde::label(fmt::format("{:.2f}", entry.min_safety_factor),
                       study_safety_color(entry.min_safety_factor));
        for (std::size_t i = 0; i < study.sensors.size(); ++i) {
          if (i >= entry.readings.size() || entry.readings[i].no_element) {
            weak_dashes(3);
          } else {
            const SensorReading& reading = entry.readings[i];
            reading_cells(reading.displacement, reading.max_von_mises, reading.min_safety_factor);
          }
        }
      }
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void summary_table_window(const StudyResults& study, bool& export_csv) {
  oskelde::row([&] {
    oskelde::label(fmt::format(
        fmt::runtime(tr("{} combinaisons · {} cas · structure complète : {:.2f} kg",
                        "{} combinations · {} cases · complete structure: {:.2f} kg")),
        study.combinations.size(), study.cases.size(), study.base_mass));
    if (oskelde::button(tr("Exporter en CSV…", "Export as CSV…"))) export_csv = true;
  });
  weak(fmt::format(fmt::runtime(tr("Cas pris en compte : {}", "Cases taken into account: {}")),
                   fmt::join(study.cases, " · ")));
  ImGui::Separator();
  const std::vector<StudyTableRow> rows = study_table_rows(study);
  const float height = std::min(
      520.0F, ImGui::GetFrameHeightWithSpacing() * static_cast<float>(rows.size() + 2) + 8.0F);
  if (ImGui::BeginChild("study_scroll", ImVec2(0, height), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    study_summary_grid(study, rows);
  }
  ImGui::EndChild();
  ImGui::Separator();
  oskelde::label_wrapped(
      tr("Une ligne par cas de charge et par combinaison. σvm, |u| et SF sont les extrêmes du "
         "modèle pour ce cas ; les colonnes de capteurs donnent leurs relevés dans ce même cas. "
         "Δ masse est compté par rapport à la structure complète.",
         "One line per load case and per combination. σvm, |u| and SF are the model's extremes "
         "for that case; the sensor columns give their readings in that same case. Δ mass is "
         "counted against the complete structure."),
      weak_color());
}

void sensor_readings_grid(const std::vector<std::string>& case_labels,
                          const std::vector<SensorRow>& sensors,
                          const std::vector<std::vector<SensorReading>>& readings) {
  const int columns = static_cast<int>(1 + 3 * case_labels.size());
  if (!ImGui::BeginTable("sensor_readings", columns, k_table_flags)) return;
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  next_cell();
  strong(tr("Capteur", "Sensor"));
  for (const std::string& c : case_labels) {
    for (std::string_view what : {"|u| [mm]", "σvm [MPa]", "SF"}) {
      next_cell();
      strong(fmt::format("{} — {}", c, what));
    }
  }
  for (std::size_t s = 0; s < sensors.size(); ++s) {
    ImGui::TableNextRow();
    ImGui::PushID(static_cast<int>(s));
    next_cell();
    oskelde::label(fmt::format("{} ({})", sensors[s].first, sensors[s].second));
    for (std::size_t c = 0; c < case_labels.size(); ++c) {
      const bool has = c < readings.size() && s < readings[c].size() && !readings[c][s].no_element;
      if (!has) {
        weak_dashes(3);
        continue;
      }
      const SensorReading& r = readings[c][s];
      reading_cells(r.displacement, r.max_von_mises, r.min_safety_factor);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void sensor_readings_window(bool stale, const std::vector<std::string>& case_labels,
                            const std::vector<SensorRow>& sensors,
                            const std::vector<std::vector<SensorReading>>& readings,
                            bool& export_csv) {
  if (stale) {
    oskelde::label(tr("Modèle modifié depuis le calcul — relevés périmés.",
                      "Model changed since the solve — readings are stale."),
                   k_stale_orange);
  }
  const float height = std::min(
      460.0F, ImGui::GetFrameHeightWithSpacing() * static_cast<float>(sensors.size() + 2) + 8.0F);
  if (ImGui::BeginChild("sensor_scroll", ImVec2(0, height), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    sensor_readings_grid(case_labels, sensors, readings);
  }
  ImGui::EndChild();
  ImGui::Separator();
  oskelde::label_wrapped(
      tr("σvm et SF sont les extrêmes des éléments qui touchent le nœud ;                          "
         "« — » = aucun élément actif en ce nœud pour ce cas.",
         "σvm and SF are the extremes of the elements touching the joint;                          "
         "“—” = no active element at that joint for that case."),
      weak_color());
  if (oskelde::button(tr("Exporter en CSV…", "Export as CSV…"))) export_csv = true;
}

void tradeoff_window(std::uint8_t&, bool&, const StudyResults&) {}

}  // namespace talvorn::app
