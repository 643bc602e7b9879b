/*
 * Turns sensor readings and study results into semicolon-separated tables or an HTML page and
 * saves them where the user chooses. The builders of text and names only read their arguments,
 * while the export functions check that the data exists, ask for a path, build the text and pass
 * it to `write_and_report`. That helper alone sets the status line or the error text, so the
 * outcome is reported alike for all three exports. Column order is fixed by the header strings,
 * and the row formats must follow it.
 */
#include "commands/study_exports.hpp"

#include <filesystem>

#include <fmt/format.h>

#include <vector>

#include "app_state.hpp"
#include "commands/file_commands.hpp"
#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "talvorn/core/solver/sensors.hpp"
#include "talvorn/report/calc_report.hpp"
#include "talvorn/report/study_report.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

/// The stem of a path when it is non-empty valid UTF-8 text.
std::optional<std::string> usable_stem(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  if (stem.empty() || stem == "." || stem == "..") return std::nullopt;
  return stem;
}

/// Writes `text` to `path`; the status on success, the system's text in the Error window else.
bool write_and_report(AppState& app, const std::string& path, const std::string& text,
                      std::string_view status_fr, std::string_view status_en,
                      bool report_error_wording) {
  // `write_file_bytes` returns a text only on failure. In that case the status line and the last
  // file keep their previous values.
  if (auto failure = write_file_bytes(path, bytes_of(text))) {
    // The file that could not be written is named with the system's reason.
    const std::string error = display_path(path) + " : " + *failure;
    // The HTML page passes true here, so that its failure reads like the report module's own input
    // and output errors; the CSV exports show the plain text.
    app.windows.error_message =
        report_error_wording
            ? report::report_error_text(report::ReportError{report::ReportError::Kind::Io, error})
            : error;
    return false;
  }
  // The format is picked by language at run time, hence `fmt::runtime`: it is not checked at
  // compile time, and both wordings must hold one `{}` for the path.
  app.status = fmt::format(fmt::runtime(tr(status_fr, status_en)), path);
  // Lets the next file dialog open in this folder while the project has no file of its own.
  app.doc.last_file = std::filesystem::path(path);
  return true;
}

const std::vector<DialogFilter>& csv_filter() {
  static const std::vector<DialogFilter> filter{{"CSV", {"csv"}}};
  return filter;
}

}  // namespace

std::string sensor_readings_csv(const Model& model, const FeMesh& mesh,
                                const StaticResults& results) {
  // Nine columns, matched one for one by the nine fields of the row format below; change both
  // together.
  std::string out = "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF\n";
  std::vector<SensorReading> readings;
  for (const auto& [id, result] : results.cases) {
    const auto found = model.cases.find(id);
    // A case that has results but is no longer in the model still gets its rows, with an empty
    // name.
    const std::string case_name = found != model.cases.end() ? found->second.name : "";
    readings.clear();
    compute_sensor_readings(model.sensors, mesh, result, readings);
    for (const SensorReading& r : readings) {
      if (r.no_element) continue;
      out += fmt::format("{};{};{};{:.6f};{:.6f};{:.6f};{:.6f};{:.3f};{:.3f}\n",
                         csv_quote(r.name), r.node, csv_quote(case_name), r.displacement, r.ux,
                         r.uy, r.uz, r.max_von_mises, r.min_safety_factor);
    }
  }
  return out;
}

std::string study_table_csv(const StudyResults& study) {
  // Eight fixed columns, followed by three per sensor: a study with two sensors has 14.
  std::string out =
      "Configuration;Masse [kg];Delta masse [kg];Cas;Resolu;sigma_vm max [MPa];|u| max [mm];SF min";
  // Sensor names may hold the separator, quotes or line breaks: their titles are quoted too.
  for (const std::string& s : study.sensors) {
    out += fmt::format(";{};{};{}", csv_quote(s + " |u| [mm]"), csv_quote(s + " sigma_vm [MPa]"),
                       csv_quote(s + " SF"));
  }
  out += '\n';
  for (const CombinationResult& combination : study.combinations) {
    for (const StudyCaseResult& entry : combination.cases) {
      // The mass difference always carries its sign: 2.5 is written as "+2.500".
      out += fmt::format("{};{:.3f};{:+.3f};{};{}", csv_quote(combination.name), combination.mass,
                         combination.delta_mass, csv_quote(entry.case_name),
                         entry.solved          ? "oui"
                         : entry.out_of_memory ? "non (mémoire insuffisante)"
                                               : "non");
      if (!entry.solved) {
        // The `<=` gives one extra round, which fills the three fixed result columns before those
        // of the sensors. With two sensors that is three rounds and nine empty fields, so the row
        // keeps its 14 columns.
        for (std::size_t i = 0; i <= study.sensors.size(); ++i) out += ";;;";
      } else {
        out += fmt::format(";{:.3f};{:.6f};{:.3f}", entry.max_von_mises, entry.max_displacement,
                           entry.min_safety_factor);
        for (std::size_t i = 0; i < study.sensors.size(); ++i) {
          // A solved entry carries one reading per sensor; a short list still keeps the columns.
          if (i >= entry.readings.size() || entry.readings[i].no_element) {
            out += ";;;";
            continue;
          }
          const SensorReading& r = entry.readings[i];
          // Sensor columns put displacement before stress, the reverse of the fixed columns above,
          // as their titles do.
          out += fmt::format(";{:.6f};{:.3f};{:.3f}", r.displacement, r.max_von_mises,
                             r.min_safety_factor);
        }
      }
      out += '\n';
    }
  }
  return out;
}

// For example "pont.talvorn" gives "pont_etude.html".
std::string study_page_default_name(const std::optional<std::filesystem::path>& project_path) {
  if (project_path) {
    if (auto stem = usable_stem(*project_path)) return *stem + "_etude.html";
  }
  return "etude.html";
}

std::string study_page_model_name(const std::string& chosen_path) {
  std::optional<std::string> stem =
      usable_stem(std::filesystem::path(chosen_path));
  if (!stem) return "Talvorn";
  std::string name = *stem;
  const std::string_view marker = "_etude";
  // Each search restarts at the beginning, so a marker formed by joining the two sides of a
  // removed one goes too: "a_et_etudeude" becomes "a_etude", then "a". The name shrinks every
  // round, so the loop ends.
  for (std::size_t at = name.find(marker); at != std::string::npos; at = name.find(marker)) {
    name.erase(at, marker.size());
  }
  return name;
}

void export_sensor_readings(AppState& app) {
  // The results and the mesh are dereferenced below, so both must exist before the dialog is
  // shown.
  if (!app.doc.results || !app.doc.mesh || !app.platform) return;
  const auto path =
      app.platform->run_save_dialog("capteurs.csv", csv_filter(), dialog_start_folder(app));
  if (!path) return;
  write_and_report(app, *path, sensor_readings_csv(app.doc.model, *app.doc.mesh, *app.doc.results),
                   "Relevés exportés : {}", "Readings exported: {}", false);
}

void export_study_table(AppState& app) {
  if (!app.doc.study_results || !app.platform) return;
  const auto path =
      app.platform->run_save_dialog("etude_configurations.csv", csv_filter(),
                                    dialog_start_folder(app));
  if (!path) return;
  write_and_report(app, *path, study_table_csv(*app.doc.study_results), "Étude exportée : {}",
                   "Study exported: {}", false);
}

void export_study_page(AppState& app) {
  if (!app.doc.study_results || !app.platform) return;
  static const std::vector<DialogFilter> html_filter{{"HTML", {"html"}}};
  const auto path = app.platform->run_save_dialog(study_page_default_name(app.doc.project_path),
                                                  html_filter, dialog_start_folder(app));
  if (!path) return;
  // The title comes from the file name just chosen, not from the project: saving as
  // "pont_etude.html" names the model "pont", and a name changed in the dialog changes the title
  // with it.
  const std::string page = report::write_study_report(
      *app.doc.study_results, study_page_model_name(*path), iso_timestamp(), english());
  // The page is opened only once it has been written. The outcome of opening it is ignored, so the
  // status line still reports the export.
  if (write_and_report(app, *path, page, "Étude exportée en HTML : {}",
                       "Study exported as HTML: {}", true)) {
    (void)app.platform->open_with_default_application(*path);
  }
}

}  // namespace talvorn::app
