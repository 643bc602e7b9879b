// The study windows: sensor readings, the configuration-study table and the trade-off chart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "talvorn/core/solver/sensors.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn::app {

/// (name, node id as text) of every sensor, in model order.
using SensorRow = std::pair<std::string, std::string>;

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
