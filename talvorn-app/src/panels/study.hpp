// The study windows: sensor readings, the configuration-study table and the trade-off chart.
#pragma once

#include <cstdint>
#include <optional>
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

/// What the table shows for a case that did not solve: its Case cell and that cell's tooltip.
struct StudyEntryTexts {
  std::string cell;
  std::string tooltip;
};
/// "⚠ {case}", with "mémoire insuffisante" when memory stopped it; the tooltip gives the reason
/// the study knows, in the analysis's words.
StudyEntryTexts unsolved_entry_texts(const StudyCaseResult& entry);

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

/// What one trade-off chart shows: case entry `case_index`, sensor `sensor_index`.
struct TradeoffData {
  /// The complete structure's reading, when usable.
  std::optional<double> reference;
  struct Point {
    std::string name;
    double x = 0.0;  ///< mass saved, kg
    double y = 0.0;  ///< sensor difference, %
    bool base = false;
  };
  std::vector<Point> points;
  /// Combinations that gave no point.
  std::size_t without_result = 0;
  /// Half-height of the default view, the number of points beyond it and the largest |y|.
  double limit = 5.0;
  std::size_t off_frame = 0;
  double extreme = 0.0;
};
/// `quantity` 0 reads the displacement magnitude, 1 the von Mises stress.
TradeoffData tradeoff_data(const StudyResults& study, std::size_t case_index,
                           std::size_t sensor_index, std::uint8_t quantity);
/// The chart's hover text: three lines over a named point, the position elsewhere; `base_mass`
/// is taken as at least 1e-9.
std::string tradeoff_hover_text(const std::string* name, double x, double y, double base_mass);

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
