// Sensor readings of one solved load case: the displacement of the sensor's node and the worst
// stress state of the elements meeting there.
#pragma once

#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn {

struct SensorReading {
  std::string name;
  /// The sensor's node id, as stored in the sensor.
  Id node = 0;
  /// Translation magnitude, mm.
  double displacement = 0.0;
  double ux = 0.0;  ///< mm, global axes
  double uy = 0.0;  ///< mm, global axes
  double uz = 0.0;  ///< mm, global axes
  /// Largest von Mises stress over the stations of the elements touching the node, MPa.
  double max_von_mises = 0.0;
  /// Smallest safety factor over the same stations.
  double min_safety_factor = 0.0;
  /// No element with a result touches the node; both stresses are then 0.
  bool no_element = false;
  friend bool operator==(const SensorReading&, const SensorReading&) = default;
};

/// Appends one reading per sensor of `sensors`, in order, to `out`.
void compute_sensor_readings(const std::vector<Sensor>& sensors, const FeMesh& mesh,
                             const CaseResult& result, std::vector<SensorReading>& out);

/// One reading per sensor of the model, in the model's order.
std::vector<SensorReading> collect_sensor_readings(const Model& model, const FeMesh& mesh,
                                                   const CaseResult& result);

}  // namespace talvorn
