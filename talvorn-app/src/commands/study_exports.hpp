// The CSV and HTML files written from the study windows: the sensor readings, the configuration
// table and the self-contained study page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn::app {

struct AppState;

/// "capteurs.csv": one line per reading of a solved case (ascending case id, model sensor order),
/// readings at a joint without an active element left out.
std::string sensor_readings_csv(const Model& model, const FeMesh& mesh,
                                const StaticResults& results);
/// "etude_configurations.csv": one line per combination and case entry.
std::string study_table_csv(const StudyResults& study);
/// "{stem}_etude.html" for a project file with a usable stem, else "etude.html".
std::string study_page_default_name(const std::optional<std::filesystem::path>& project_path);
/// The chosen file's stem without any "_etude", or "Talvorn" without a usable stem.
std::string study_page_model_name(const std::string& chosen_path);

/// Each asks for a path in the save dialog, writes the file and reports in the status line or the
/// Error window; a cancelled dialog changes nothing.
void export_sensor_readings(AppState& app);
void export_study_table(AppState& app);
void export_study_page(AppState& app);

}  // namespace talvorn::app
