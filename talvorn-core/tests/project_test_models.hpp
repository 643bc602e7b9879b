// Small models shared by the project-file tests.
#pragma once

#include <limits>

#include "talvorn/core/model.hpp"

namespace talvorn::testing {

/// A model holding every record, every variant and every optional value both absent and present,
/// with numbers that exercise each written form. With `non_finite` it also holds a NaN coordinate,
/// an infinite roll angle and an infinite force component.
inline Model every_record_model(bool non_finite) {
  // The golden file and the hand-written array forms of the read tests repeat these values, so a
  // change here has to be made there too. next_id is above the highest id in use, 33.
  Model m;
  m.next_id = 40;
  m.revision = 17;
  // Ids 2, 9 and 10 sort differently as numbers and as text. The coordinates sit on both sides of
  // the switch between plain and exponent notation: 0.00001 is written plainly, 1e-6 with an
  // exponent.
  m.nodes[2] = Node{{0.0, -0.0, 1e16}};
  m.nodes[9] = Node{{0.00001, 1500.25, -9810.0}};
  m.nodes[10] = Node{{1e-6, 1.5e+20, 123456789012345.6}};
  if (non_finite) m.nodes[10].pos[1] = std::numeric_limits<double>::quiet_NaN();

  // Sets only the ends and the subdivisions; the optional fields stay empty and the orientation
  // stays at its default, which the array form spells `"Auto"`.
  Segment s1;
  s1.a = 2;
  s1.b = 9;
  s1.subdivisions = 4;
  m.segments[11] = s1;

  // The counterpart of s1, with section, material and source all present.
  Segment s2;
  s2.a = 9;
  s2.b = 10;
  s2.section = 20;
  s2.material = 30;
  s2.orientation = Roll{non_finite ? std::numeric_limits<double>::infinity() : 0.5};
  s2.subdivisions = 7;
  s2.source = "prolongement du segment 11";
  s2.disabled = true;
  m.segments[12] = s2;

  Segment s3;
  s3.a = 10;
  s3.b = 2;
  s3.section = 21;
  s3.orientation = RefVector{{0.0, 0.0, 1.0}};
  s3.subdivisions = 1;
  s3.rigid = true;
  m.segments[13] = s3;

  // The name mixes characters that must be escaped with ones written as they are. The slash also
  // ends the `\x01` escape, which would otherwise take in any hex digits after it. Sections 20 to
  // 23 cover colour and material both set, both absent, and each one alone.
  m.sections[20] = Section{"Tube \"42\"\tx\\2,5 é\x01/\x7f", RoundTube{42.4, 2.5}, Rgb{255, 0, 17}, 30};
  m.sections[21] = Section{"Rond 20", RoundBar{20.0}, {}, {}};
  m.sections[22] = Section{"Rect", RectTube{60.0, 40.0, 3.0}, {}, 31};
  m.sections[23] = Section{"Plat", RectBar{50.0, 8.0}, Rgb{0, 128, 255}, {}};
  m.sections[24] = Section{"IPE 100", IBeam{100.0, 55.0, 4.1, 5.7}, {}, {}};
  // The nine numbers all differ, so two swapped fields would show up.
  SectionProperties props;
  props.a = 1032.0;
  props.iy = 1.71e6;
  props.iz = 1.59e5;
  props.j = 1.2e4;
  props.asy = 500.0;
  props.asz = 480.5;
  props.wy = 3.42e4;
  props.wz = 5.79e3;
  props.wt = 2.0e3;
  props.stress_points = {{-27.5, 50.0}, {27.5, -50.0}};
  props.circular = false;
  m.sections[25] = Section{"Sur mesure", Custom{props}, {}, {}};
  SectionProperties round;
  round.a = 314.159;
  round.circular = true;
  m.sections[26] = Section{"Rond libre", Custom{round}, {}, {}};

  m.materials[30] = Material{"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0};
  m.materials[31] = Material{"Alu", 70000.0, 0.33, 2.7e-9, 240.0};

  LoadCase c1;
  c1.name = "Freinage";
  // A component of 0.0 is not the same as an absent one: the first is written as 0.0, the second
  // as null.
  Support fixed;
  fixed.node = 2;
  fixed.dof = {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt};
  Support settled;
  settled.node = 10;
  settled.dof = {std::nullopt, -0.5, std::nullopt, std::nullopt, 0.001, std::nullopt};
  c1.supports = {fixed, settled};
  c1.loads = {NodalForce{9, {100.0, 0.0, -2500.0}}, NodalMoment{10, {0.0, 1e5, 0.0}},
              Distributed{12, {0.0, 0.0, non_finite ? -std::numeric_limits<double>::infinity()
                                                    : -10000.0},
                          LoadFrame::Global},
              Distributed{13, {1.0, 2.0, 3.0}, LoadFrame::Local}};
  c1.self_weight = true;
  c1.deactivated = {13, 11};
  c1.enabled = true;
  m.cases[32] = c1;
  LoadCase c2;
  c2.name = "Vide";
  c2.enabled = false;
  m.cases[33] = c2;

  m.sensors = {Sensor{"Capteur A", 9}, Sensor{"Capteur B", 2}};
  m.configurations = {Configuration{"Sans diagonale", {13}}, Configuration{"Vide", {}}};

  // Subdivisions, mesh size, shear deformation and default material differ from a new model's
  // settings, so a field lost in reading shows up.
  m.settings.weld_tolerance = 0.5;
  m.settings.arc_sagitta = 1.0;
  m.settings.default_subdivisions = 6;
  m.settings.mesh_size = 250.0;
  m.settings.shear_deformation = false;
  m.settings.gravity = {0.0, 0.0, -9810.0};
  m.settings.default_material = 30;
  return m;
}

}  // namespace talvorn::testing
