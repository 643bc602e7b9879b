/*
 * Turns a solved case into one reading per sensor, in sensor order: the displacement of the
 * sensor's node and the extreme stress and safety factor of the elements meeting there. The mesh
 * index of the node addresses both the displacements and the element ends, while mesh and result
 * elements are paired by position.
 */
#include "talvorn/core/solver/sensors.hpp"

#include <cmath>
#include <limits>

namespace talvorn {

// Appends to `out` without clearing it.
void compute_sensor_readings(const std::vector<Sensor>& sensors, const FeMesh& mesh,
                             const CaseResult& result, std::vector<SensorReading>& out) {
  for (const Sensor& sensor : sensors) {
    SensorReading r;
    r.name = sensor.name;
    r.node = sensor.node;
    const auto found = mesh.node_index.find(sensor.node);
    if (found == mesh.node_index.end()) {
      r.no_element = true;
      out.push_back(std::move(r));
      continue;
    }
    const std::size_t m = found->second;
    if (m < result.displacements.size()) {
      r.ux = result.displacements[m][0];
      r.uy = result.displacements[m][1];
      r.uz = result.displacements[m][2];
    }
    double max_vm = 0.0;
    double min_sf = std::numeric_limits<double>::infinity();
    bool touched = false;
    // Every station of a touching element counts, not just those at the node: elements peaking at
    // 120 and 80 give 120, even when that peak lies at the far end.
    for (std::size_t e = 0; e < mesh.elements.size() && e < result.elements.size(); ++e) {
      const MeshElement& el = mesh.elements[e];
      if (el.n1 != m && el.n2 != m) continue;
      const auto& element_result = result.elements[e];
      if (!element_result) continue;
      touched = true;
      for (const Station& s : element_result->stations) {
        // Strict comparisons: a NaN never replaces a number.
        if (s.sigma_vm > max_vm) max_vm = s.sigma_vm;
        if (s.safety_factor < min_sf) min_sf = s.safety_factor;
      }
    }
    if (touched) {
      r.max_von_mises = max_vm;
      r.min_safety_factor = min_sf;
    } else {
      // The displacement read above still stands; only the stress and safety figures keep their
      // defaults.
      r.no_element = true;
    }
    r.displacement = std::sqrt(r.ux * r.ux + r.uy * r.uy + r.uz * r.uz);
    out.push_back(std::move(r));
  }
}

std::vector<SensorReading> collect_sensor_readings(const Model& model, const FeMesh& mesh,
                                                   const CaseResult& result) {
  std::vector<SensorReading> out;
  out.reserve(model.sensors.size());
  compute_sensor_readings(model.sensors, mesh, result, out);
  return out;
}

}  // namespace talvorn
