#include "talvorn/core/solver/sensors.hpp"

#include <gtest/gtest.h>

#include "solve_chain.hpp"

namespace talvorn {
namespace {

using testing::fixed;
using testing::Frame;

TEST(SensorReadings, EachKindOfNode) {
  Frame f;
  const Id base = f.node(0, 0, 0);
  const Id joint = f.node(1000, 0, 0);
  const Id up = f.node(1000, 0, 800);
  const Id side = f.node(1000, 600, 0);
  const Id off = f.node(1000, 0, -700);
  const Id lonely = f.node(0, 0, 500);  // touched by no segment
  f.add_beam(base, joint, 2);
  f.add_beam(joint, up, 2);
  f.add_beam(joint, side, 2);
  const Id s_off = f.add_beam(joint, off);
  f.model.segments.at(s_off).disabled = true;
  LoadCase lc;
  lc.name = "C";
  lc.supports = {fixed(base), fixed(up), fixed(side)};
  lc.loads.push_back(NodalForce{joint, {0, 0, -500}});
  lc.loads.push_back(NodalForce{off, {0, 0, 0}});
  f.model.sensors = {{"joint", joint}, {"off", off},         {"lonely", lonely},
                     {"ghost", 4242},  {"joint bis", joint}, {"base", base}};
  const auto solved = testing::solve_case(f.model, lc);
  ASSERT_TRUE(solved);
  const auto readings = collect_sensor_readings(f.model, solved->mesh, solved->result);
  ASSERT_EQ(readings.size(), 6u);

  // The junction of three active segments: worst over the 15 stations of the three end elements.
  const std::size_t m = solved->mesh.node_index.at(joint);
  double max_vm = 0, min_sf = 1e300;
  int touching = 0;
  for (std::size_t e = 0; e < solved->mesh.elements.size(); ++e) {
    const auto& el = solved->mesh.elements[e];
    if ((el.n1 != m && el.n2 != m) || !solved->result.elements[e]) continue;
    ++touching;
    for (const auto& s : solved->result.elements[e]->stations) {
      max_vm = std::max(max_vm, s.sigma_vm);
      min_sf = std::min(min_sf, s.safety_factor);
    }
  }
  EXPECT_EQ(touching, 3);
  const auto& u = testing::node_u(*solved, joint);
  const SensorReading& r = readings[0];
  EXPECT_EQ(r.name, "joint");
  EXPECT_EQ(r.node, joint);
  EXPECT_FALSE(r.no_element);
  EXPECT_EQ(r.uz, u[2]);
  EXPECT_DOUBLE_EQ(r.displacement, std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
  EXPECT_LT(r.uz, 0.0);
  EXPECT_EQ(r.max_von_mises, max_vm);
  EXPECT_EQ(r.min_safety_factor, min_sf);
  EXPECT_GT(r.max_von_mises, 0.0);

  // Reached only by a disabled segment: its displacement, no element, zero stresses.
  EXPECT_TRUE(readings[1].no_element);
  EXPECT_EQ(readings[1].max_von_mises, 0.0);
  EXPECT_EQ(readings[1].min_safety_factor, 0.0);
  EXPECT_TRUE(readings[2].no_element);
  // A node id the model never had: all zeros, its id kept.
  EXPECT_EQ(readings[3], (SensorReading{"ghost", 4242, 0, 0, 0, 0, 0, 0, true}));
  // Two sensors on one node read the same apart from their names.
  SensorReading bis = readings[4];
  bis.name = "joint";
  EXPECT_EQ(bis, readings[0]);
  // A fixed support: no displacement, but the elements there still count.
  EXPECT_EQ(readings[5].displacement, 0.0);
  EXPECT_FALSE(readings[5].no_element);

  // A deactivated segment does not count; a model without sensors reads nothing.
  Model no_sensors = f.model;
  no_sensors.sensors.clear();
  EXPECT_TRUE(collect_sensor_readings(no_sensors, solved->mesh, solved->result).empty());
}

}  // namespace
}  // namespace talvorn
