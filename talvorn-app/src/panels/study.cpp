#include "panels/study.hpp"

namespace talvorn::app {

void sensor_readings_window(bool, const std::vector<std::string>&, const std::vector<SensorRow>&,
                            const std::vector<std::vector<SensorReading>>&, bool&) {}

void summary_table_window(const StudyResults&, bool&) {}

void tradeoff_window(std::uint8_t&, bool&, const StudyResults&) {}

}  // namespace talvorn::app
