// The study windows: sensor readings, the configuration-study table and the trade-off chart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "oskelde/theme.hpp"
#include "talvorn/core/solver/sensors.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn::app {

/// (name, node id as text) of every sensor, in model order.
using SensorRow = std::pair<std::string, std::string>;

/// Red below 1, orange from 1 to below 2, green from 2.
oskelde::Color32 study_safety_color(double safety_factor);

/// One line of the configuration-study table: a case entry of a combination.
struct StudyTableRow {
  std::size_t combination = 0;
  std::size_t entry = 0;
  /// The combination's first line, which carries its name and masses.
  bool first = false;
};
/// Every line of the table, combinations in study order and their entries in order.
std::vector<StudyTableRow> study_table_rows(const StudyResults& study);
/// The cells of the study table; only the visible lines are laid out.
void study_summary_grid(const StudyResults& study, const std::vector<StudyTableRow>& rows);
/// The cells of the sensor readings table.
void sensor_readings_grid(const std::vector<std::string>& case_labels,
                          const std::vector<SensorRow>& sensors,
                          const std::vector<std::vector<SensorReading>>& readings);

/// The sensor readings table; `stale` marks readings older than the model; sets `export_csv`.
void sensor_readings_window(bool stale, const std::vector<std::string>& case_labels,
                            const std::vector<SensorRow>& sensors,
                            const std::vector<std::vector<SensorReading>>& readings,
                            bool& export_csv);
/// The configuration-study table; sets `export_csv`.
void summary_table_window(const StudyResults& study, bool& export_csv);
/// The mass / sensor trade-off chart with its quantity selector; sets `export_html`.
void tradeoff_window(std::uint8_t& metric, bool& export_html, const StudyResults& study);

}  // namespace talvorn::app
