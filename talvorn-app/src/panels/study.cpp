/*
 * Draws the study windows with Dear ImGui from results computed beforehand: sensor readings, the
 * table of combinations and the trade-off charts. Helper functions first turn the study results
 * into plain data (table rows, texts for unsolved cases, chart points), and the window functions
 * lay that data out, deriving it again on each call. The buttons do no export themselves; they set
 * flags the caller passed by reference. Between frames only the trade-off window keeps something,
 * a chart height and a count of fitting frames in ImGui's storage, while the chart views are kept
 * by the scatter chart under each chart's identifier.
 */
#include "panels/study.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "oskelde/layout.hpp"
#include "panels/scatter_chart.hpp"
#include "oskelde/text.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "support/units.hpp"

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

// Moves to a new cell before writing each dash, so the caller must still be in the last filled
// cell: called with 3 from the Case cell, it fills the three columns after it.
void weak_dashes(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    next_cell();
    weak(k_dash);
  }
}

/// Displacement, stress and safety factor, each in its own cell.
void reading_cells(double displacement, double von_mises, double safety_factor) {
  // The order must match the sensor titles |u|, σvm, SF in both tables. The summary table's own
  // extremes put σvm before |u|, so this helper cannot serve for those columns.
  next_cell();
  oskelde::label(fmt::format("{:.3f}", displacement));
  next_cell();
  oskelde::label(fmt::format("{:.1f}", von_mises));
  next_cell();
  oskelde::label(fmt::format("{:.2f}", safety_factor), study_safety_color(safety_factor));
}

// The tables scroll themselves, both ways: wider than their window, their columns keep their
// widths instead of being cut to the window's.
constexpr ImGuiTableFlags k_table_flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                          ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollX |
                                          ImGuiTableFlags_ScrollY;

}  // namespace

// The comparison uses the unrounded factor, so 0.996 is red although the tables print it as 1.00,
// while exactly 1.0 is orange and exactly 2.0 is green.
oskelde::Color32 study_safety_color(double safety_factor) {
  if (safety_factor < 1.0) return {230, 60, 60, 255};
  if (safety_factor < 2.0) return {230, 160, 40, 255};
  return {70, 190, 90, 255};
}

StudyEntryTexts unsolved_entry_texts(const StudyCaseResult& entry) {
  // Tested before the general failure because a memory failure also carries its message in the
  // failure text; in the other order it would lose its own wording in the cell.
  if (entry.out_of_memory) {
    return {fmt::format("⚠ {} — {}", entry.case_name,
                        tr("mémoire insuffisante", "out of memory")),
            fmt::format(fmt::runtime(tr("Cas non résolu faute de mémoire : {}",
                                        "Case not solved for lack of memory: {}")),
                        entry.failure)};
  }
  if (!entry.failure.empty()) {
    // The format string is chosen by language at run time, hence fmt::runtime: the compiler no
    // longer checks it, and a translation with more placeholders than arguments would throw when
    // drawn. Keep the placeholders of both languages alike.
    return {fmt::format("⚠ {}", entry.case_name),
            fmt::format(fmt::runtime(tr("Cas non résolu : {}", "Unsolved case: {}")),
                        entry.failure)};
  }
  // Reached when the case has no recorded reason, so the tooltip lists the likely causes instead.
  return {fmt::format("⚠ {}", entry.case_name),
          std::string(tr("Cas non résolu : mécanisme, appui manquant, ou déplacement supérieur à "
                         "la taille de la structure.",
                         "Unsolved case: mechanism, missing support, or a displacement larger "
                         "than the structure."))};
}

// Flattens the two levels so that the table can address any line by one index. Combinations with 2
// and 1 entries give (0,0,first), (0,1), (1,0,first); a combination without entries gives no line.
std::vector<StudyTableRow> study_table_rows(const StudyResults& study) {
  std::vector<StudyTableRow> rows;
  for (std::size_t c = 0; c < study.combinations.size(); ++c) {
    const std::size_t count = study.combinations[c].cases.size();
    for (std::size_t e = 0; e < count; ++e) rows.push_back({c, e, e == 0});
  }
  return rows;
}

// The rows must come from this same study, since their indices are used below without a bounds
// check.
void study_summary_grid(const StudyResults& study, const std::vector<StudyTableRow>& rows) {
  // Seven fixed columns, then three per sensor: two sensors make 13. The titles and each body row
  // must fill cells in this same order.
  const int columns = static_cast<int>(7 + 3 * study.sensors.size());
  if (!ImGui::BeginTable("study_table", columns, k_table_flags)) return;
  // Keeps the title row and the configuration column in view while the rest scrolls. ImGui
  // requires this call before the first row is started.
  ImGui::TableSetupScrollFreeze(1, 1);
  ImGui::TableNextRow();  // a plain row, so that the titles count in the column widths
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
  // The columns after Case: three extremes plus three per sensor, 9 with two sensors. An unsolved
  // entry fills them all with dashes.
  const std::size_t extra = 3 + 3 * study.sensors.size();
  ImGuiListClipper clipper;
  // The clipper takes all rows to be equally high and submits only those in view, so a cell with
  // several lines of text would upset the scroll range.
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const StudyTableRow& row = rows[static_cast<std::size_t>(r)];
      const CombinationResult& combination = study.combinations[row.combination];
      const StudyCaseResult& entry = combination.cases[row.entry];
      ImGui::TableNextRow();
      ImGui::PushID(r);
      next_cell();
      // Only a combination's first line shows name, mass and mass difference. The other lines step
      // through those three cells empty, so that both branches leave the Case cell next.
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
        // Differences smaller than 1e-9 either way count as none and show a dash. A lighter
        // combination is green, a heavier one keeps the plain colour, and the sign is printed in
        // both cases.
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
        const StudyEntryTexts texts = unsolved_entry_texts(entry);
        oskelde::label(texts.cell, k_unsolved_red);
        oskelde::item_tooltip(texts.tooltip);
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
          // The readings may be shorter than the sensor list, so the index is checked before the
          // element is read; both a missing reading and a node without active element become
          // dashes.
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
  // Rebuilt from the study on every call, so the row indices cannot outlive the results they point
  // into.
  const std::vector<StudyTableRow> rows = study_table_rows(study);
  // Room for the data rows plus two more, one of them for the titles, up to 520 pixels. With a row
  // height of 24, ten rows take 24 × 12 + 8 = 296 pixels, while thirty would need 776 and are held
  // to 520 and scroll.
  const float height = std::min(
      520.0F, ImGui::GetFrameHeightWithSpacing() * static_cast<float>(rows.size() + 2) + 8.0F);
  if (ImGui::BeginChild("study_scroll", ImVec2(0, height), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    study_summary_grid(study, rows);
  }
  // ImGui wants EndChild whatever BeginChild returned, unlike EndTable, which is called only when
  // BeginTable succeeded.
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

// The readings are indexed by case first, then by sensor, the inner order following the sensor
// list. The table turns this round: one row per sensor, three columns per case.
void sensor_readings_grid(const std::vector<std::string>& case_labels,
                          const std::vector<SensorRow>& sensors,
                          const std::vector<std::vector<SensorReading>>& readings) {
  const int columns = static_cast<int>(1 + 3 * case_labels.size());
  if (!ImGui::BeginTable("sensor_readings", columns, k_table_flags)) return;
  ImGui::TableNextRow();  // a plain row, so that the titles count in the column widths
  next_cell();
  strong(tr("Capteur", "Sensor"));
  for (const std::string& c : case_labels) {
    for (std::string_view what : {"|u| [mm]", "σvm [MPa]", "SF"}) {
      next_cell();
      strong(fmt::format("{} — {}", c, what));
    }
  }
  // Only the rows in view are laid out, however many sensors the model holds.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(sensors.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto s = static_cast<std::size_t>(row);
      ImGui::TableNextRow();
      ImGui::PushID(row);
      next_cell();
      oskelde::label(fmt::format("{} ({})", sensors[s].first, sensors[s].second));
      for (std::size_t c = 0; c < case_labels.size(); ++c) {
        // Both bounds are tested before the reading is touched, so results covering fewer cases or
        // sensors than the current lists show dashes instead of reading past the end.
        const bool has =
            c < readings.size() && s < readings[c].size() && !readings[c][s].no_element;
        if (!has) {
          weak_dashes(3);
          continue;
        }
        const SensorReading& r = readings[c][s];
        reading_cells(r.displacement, r.max_von_mises, r.min_safety_factor);
      }
      ImGui::PopID();
    }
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
  // Same sizing as the summary table with a lower ceiling: at a row height of 24, five sensors
  // take 24 × 7 + 8 = 176 pixels.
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

// Compares each combination with the first one for a single case and sensor. The case index counts
// the study's cases and is translated to an entry index through case_entries; without a mapping it
// is used unchanged.
TradeoffData tradeoff_data(const StudyResults& study, std::size_t case_index,
                           std::size_t sensor_index, std::uint8_t quantity) {
  // A combination's entries also hold requested ids that name no case.
  const std::size_t entry =
      case_index < study.case_entries.size() ? study.case_entries[case_index] : case_index;
  // Yields nothing when the entry is absent or unsolved, or when the sensor has no reading or no
  // active element there. Any quantity other than 1 reads the displacement.
  const auto value_of = [&](const CombinationResult& c) -> std::optional<double> {
    if (entry >= c.cases.size() || !c.cases[entry].solved) return std::nullopt;
    const std::vector<SensorReading>& readings = c.cases[entry].readings;
    if (sensor_index >= readings.size() || readings[sensor_index].no_element) return std::nullopt;
    const SensorReading& r = readings[sensor_index];
    return quantity == 1 ? r.max_von_mises : r.displacement;
  };
  TradeoffData data;
  if (study.combinations.empty()) return data;
  // The reference comes from the first combination, while the base marker below goes by a mask of
  // 0. The two agree only as long as the combination with mask 0 stays at the front.
  data.reference = value_of(study.combinations.front());
  // The differences are divided by this value, so a reading of practically zero is no usable
  // reference. The data is then returned without points, and an empty reference tells the chart to
  // show a note instead.
  if (!data.reference || std::abs(*data.reference) <= 1e-12) {
    data.reference.reset();
    return data;
  }
  // The first combination passes through here too and lands at 0 %. Those without a value are
  // counted rather than dropped silently, so the chart can mention them.
  for (const CombinationResult& c : study.combinations) {
    const std::optional<double> v = value_of(c);
    if (!v) {
      ++data.without_result;
      continue;
    }
    // The sign of the mass is turned so that savings lie to the right. A mass difference of -3.5
    // kg and a reading of 2.5 against a reference of 2.0 give the point (3.5, 25).
    data.points.push_back({c.name, -c.delta_mass, (*v - *data.reference) / *data.reference * 100.0,
                           c.mask == 0});
  }
  std::vector<double> sizes;
  for (const TradeoffData::Point& p : data.points) {
    sizes.push_back(std::abs(p.y));
    // The sizes are compared without sign, but the signed value is kept, so the note under the
    // chart can tell a rise from a fall.
    if (std::abs(p.y) > std::abs(data.extreme)) data.extreme = p.y;
  }
  if (!sizes.empty()) {
    std::sort(sizes.begin(), sizes.end());
    // The default frame follows the median size, so a few far outliers do not flatten the other
    // points. Sizes 0, 2, 4, 6 and 40 have the median 4 and give a limit of 10, leaving one point
    // off frame. The floor of 5 % keeps tiny differences from filling the chart, and an even count
    // takes the upper of the two middle values.
    data.limit = std::max(2.5 * sizes[sizes.size() / 2], 5.0);
  }
  for (double size : sizes) data.off_frame += size > data.limit ? 1 : 0;
  return data;
}

std::string tradeoff_hover_text(const std::string* name, double x, double y, double base_mass) {
  // Off the points the plot position is printed as it is, so here a positive mass means mass
  // saved; over a point the text gives the change in mass, with the opposite sign.
  if (name == nullptr) return fmt::format("{:+.2f} kg / {:+.1f} %", x, y);
  const double delta = 0.0 - x;  // the base point reads +0.00, not -0.00
  // With a base mass of 200 kg, a point at x = 12 reads -12.00 kg (-6.0 %).
  return fmt::format("{}\n{} {:+.2f} kg ({:+.1f} %)\n{} {:+.1f} %", *name, tr("masse", "mass"),
                     delta, delta / std::max(base_mass, 1e-9) * 100.0, tr("capteur", "sensor"), y);
}

namespace {

void tradeoff_chart(const StudyResults& study, std::size_t i, std::size_t j,
                    std::uint8_t quantity) {
  // The case and sensor indices make the scope's identifier unique among the charts of the window.
  ImGui::PushID(fmt::format("tradeoff_region_{}_{}", i, j).c_str());
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 340.0F);
  // Closes the scopes in the reverse of their opening order and must run on both ways out. The
  // empty item makes the group at least 340 pixels wide even with only a short note in it, the
  // width the window reckons with when it places charts side by side.
  const auto end_region = [] {
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(340, 0));
    ImGui::EndGroup();
    ImGui::PopID();
  };
  strong(study.sensors[j]);
  const TradeoffData data = tradeoff_data(study, i, j, quantity);
  if (!data.reference) {
    oskelde::label_wrapped(
        tr("Pas de référence exploitable pour ce cas (valeur de base nulle ou cas non résolu).",
           "No usable reference for this case (base value is zero or the case did not solve)."),
        weak_color());
    end_region();
    return;
  }
  ScatterChart chart;
  chart.id = fmt::format("tradeoff_{}_{}", i, j);
  chart.x_title = tr("Masse gagnée [kg]", "Mass saved [kg]");
  chart.y_title = tr("Écart au capteur [%]", "Sensor difference [%]");
  // Centred on zero, so the base configuration's line runs through the middle of a fresh view.
  chart.default_y = ScatterRange{-data.limit, data.limit};
  const oskelde::Color32 grey{110, 110, 110, 255};
  chart.lines = {{false, 0.0, grey, 1.0F}, {true, 0.0, grey, 1.0F}};
  for (const TradeoffData::Point& p : data.points) {
    ScatterPoint point{p.name, p.x, p.y, {}, 4.0F, false};
    if (p.base) {
      point.color = {255, 200, 60, 255};
      point.radius = 6.0F;
      point.highlight = true;
    } else {
      // Green when the sensor reads the same or less than the base, blue when it reads more.
      point.color = p.y <= 0 ? oskelde::Color32{90, 200, 110, 255}
                             : oskelde::Color32{120, 165, 245, 255};
    }
    chart.points.push_back(std::move(point));
  }
  const double mass = study.base_mass;
  // The mass is captured by value, so the callback stored in the chart does not depend on the
  // study.
  chart.hover_text = [mass](const std::string* name, double x, double y) {
    return tradeoff_hover_text(name, x, y, mass);
  };
  (void)scatter_chart(chart);
  if (data.off_frame > 0) {
    oskelde::label_wrapped(
        fmt::format(fmt::runtime(tr("{} point(s) hors cadre, jusqu'à {:+.0f} % — double-clic pour "
                                    "tout voir",
                                    "{} point(s) off frame, up to {:+.0f} % — double-click to see "
                                    "them all")),
                    data.off_frame, data.extreme),
        k_stale_orange);
  }
  if (data.without_result > 0) {
    oskelde::label_wrapped(
        fmt::format(fmt::runtime(tr("{} combinaison(s) sans résultat pour ce cas",
                                    "{} combination(s) without a result for this case")),
                    data.without_result),
        weak_color());
  }
  end_region();
}

}  // namespace

void tradeoff_window(std::uint8_t& metric, bool& export_html, const StudyResults& study) {
  // The window opens at its default size, then, over its first two frames, shrinks to what its
  // content takes: the widths of the top row and of the charts' rows, the height of the charts.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID fit_frames = ImGui::GetID("fit_frames");
  const ImGuiID charts_height = ImGui::GetID("charts_height");
  // Appearing again restarts the fit. Two passes are needed because the charts' height is known
  // only after they have been laid out once.
  if (ImGui::IsWindowAppearing()) storage->SetInt(fit_frames, 2);
  float content_right = 0.0F;
  oskelde::row([&] {
    oskelde::label(tr("Grandeur relevée :", "Quantity read:"));
    if (oskelde::selectable(tr("Déplacement |u|", "Displacement |u|"), metric == 0, 0,
                            ImVec2(130, 0))) {
      metric = 0;
    }
    if (oskelde::selectable(tr("Contrainte σvm", "Stress σvm"), metric == 1, 0, ImVec2(120, 0))) {
      metric = 1;
    }
    // A thin vertical line between the quantity and the export.
    oskelde::next_in_row();
    ImGui::Dummy(ImVec2(13, ImGui::GetFrameHeight()));
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    const float x = (lo.x + hi.x) / 2.0F;
    ImGui::GetWindowDrawList()->AddLine(
        ImVec2(x, lo.y + 3.0F), ImVec2(x, hi.y - 3.0F),
        oskelde::to_imgui(oskelde::text_color_alpha(oskelde::current_palette(), 80)), 1.0F);
    if (oskelde::button(tr("🌐 Exporter en HTML…", "🌐 Export as HTML…"))) export_html = true;
    oskelde::item_tooltip(tr(
        "Page HTML autonome : les graphiques restent interactifs (survol d'un point = "
        "configuration), les deux grandeurs sont embarquées, et le tableau de détail suit. Aucun "
        "fichier externe, elle s'ouvre hors ligne.",
        "Self-contained HTML page: the charts stay interactive (hovering a point names the "
        "configuration), both quantities are embedded, and the detail table follows. No external "
        "file, it opens offline."));
    // Starts the width measurement with the right end of the top row, in screen coordinates; the
    // charts can only push it further right.
    content_right = ImGui::GetItemRectMax().x;
  });
  oskelde::label_wrapped(
      tr("Un point par combinaison. X : masse gagnée par rapport à la structure complète. Y : "
         "écart au capteur par rapport à la configuration de base, en %. Survoler un point donne "
         "la configuration. En bas à droite : plus léger sans dégrader le capteur.",
         "One point per combination. X: mass saved against the complete structure. Y: difference "
         "at the sensor against the base configuration, in %. Hover a point for the "
         "configuration. Bottom right: lighter without hurting the sensor."),
      weak_color());
  ImGui::Separator();
  const ImGuiStyle& style = ImGui::GetStyle();
  constexpr float k_max_charts_height = 620.0F;
  // The height measured in the previous frame, or the ceiling before anything has been measured.
  float charts = storage->GetFloat(charts_height, k_max_charts_height);
  // Never taller than the window leaves: the charts scroll, not the window (a height of 0 takes
  // what is left).
  float area = std::min(charts, k_max_charts_height);
  if (area > ImGui::GetContentRegionAvail().y) area = 0.0F;
  if (ImGui::BeginChild("tradeoff_scroll", ImVec2(0, area), false)) {
    for (std::size_t i = 0; i < study.cases.size(); ++i) {
      strong(study.cases[i]);
      // Taken inside the child, so it is the right edge of the scrolling area in screen
      // coordinates, which is what the item rectangles are compared with.
      const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      for (std::size_t j = 0; j < study.sensors.size(); ++j) {
        // Beside the previous chart when it fits, else under it (a line left after the previous
        // chart would widen the area by its spacing).
        if (j > 0 && ImGui::GetItemRectMax().x + style.ItemSpacing.x + 340.0F <= right) {
          ImGui::SameLine();
        }
        // The chart ends as one ImGui group, so the item rectangle read after it, here and in the
        // next turn of the loop, covers the whole chart with its notes.
        tradeoff_chart(study, i, j, metric);
        content_right = std::max(content_right, ImGui::GetItemRectMax().x);
      }
      ImGui::Dummy(ImVec2(0, 6));
    }
    // The cursor position counts from the top of the content whatever the scroll, so this is the
    // full height of the charts, without the spacing ImGui adds after the last item. It is skipped
    // when the child is not drawn, and the earlier height stays.
    charts = ImGui::GetCursorPosY() - style.ItemSpacing.y;
  }
  ImGui::EndChild();
  storage->SetFloat(charts_height, charts);

  const int fitting = storage->GetInt(fit_frames, 0);
  // Once the count is down to zero the size is no longer forced, and the user can resize the
  // window freely.
  if (fitting > 0) {
    storage->SetInt(fit_frames, fitting - 1);
    const ImVec2 screen = ImGui::GetMainViewport()->Size;
    // At most 80 % of the viewport and never beyond 1180 × 760: a 1280 × 720 viewport allows 1024
    // × 576.
    const ImVec2 largest(std::min(0.8F * screen.x, 1180.0F), std::min(0.8F * screen.y, 760.0F));
    // One pixel of slack keeps the last chart of a row from wrapping on rounding.
    const float scroll_bar = charts > k_max_charts_height ? style.ScrollbarSize : 0.0F;
    // The measured edge is a screen position, so the window's own position is taken off before the
    // padding and any scroll bar are added.
    const float width =
        content_right - ImGui::GetWindowPos().x + style.WindowPadding.x + scroll_bar + 1.0F;
    const float height = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    ImGui::SetWindowSize(ImVec2(std::min(width, largest.x), std::min(height, largest.y)));
  }
}

}  // namespace talvorn::app
