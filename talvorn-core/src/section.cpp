/*
 * Turns a cross-section shape into the numbers the beam solver works with, and supplies the
 * starting libraries of sections and materials. Each shape has its own `props_of` overload, and
 * `section_properties` picks the right one through `std::visit`; `default_section_name` dispatches
 * over the same variant to build a label. Lengths are in mm, y runs along the width b and z along
 * the height h, so iy goes with h³. The functions share no mutable state and may be called in any
 * order.
 */
#include "talvorn/core/section.hpp"

#include <algorithm>

#include "talvorn/core/numeric.hpp"

namespace talvorn {
namespace {

// The stored constants, so that products match to the last bit.
constexpr double k_pi_4 = 0.7853981633974483;
constexpr double k_pi_64 = 0.04908738521234052;
constexpr double k_five_sixths = 0.8333333333333334;
constexpr double k_five_thirds = 1.6666666666666667;
constexpr double k_third = 0.3333333333333333;

// The four extreme corners as (y, z) from the centroid, where bending about both axes adds up.
// Round shapes set `circular` instead and leave this list untouched.
std::vector<std::array<double, 2>> corner_points(double h, double b) {
  return {{b / 2, h / 2}, {-b / 2, h / 2}, {b / 2, -h / 2}, {-b / 2, -h / 2}};
}

// The bore is subtracted from the full disc: for d = 20 and t = 2, di is 16, so a = (400 −
// 256)·π/4 ≈ 113.1 mm².
SectionProperties props_of(const RoundTube& s) {
  const double d = s.d, di = s.d - 2 * s.t;
  SectionProperties p;
  p.a = (d * d - di * di) * k_pi_4;
  p.iy = p.iz = (d * d * d * d - di * di * di * di) * k_pi_64;
  p.j = 2 * p.iy;
  p.asy = p.asz = 0.5 * p.a;
  p.wy = p.wz = p.iy / (d / 2);
  p.wt = p.j / (d / 2);
  p.circular = true;
  return p;
}

SectionProperties props_of(const RoundBar& s) {
  const double d = s.d;
  SectionProperties p;
  // The grouping matters: multiplying d by d first can round the last bit differently.
  p.a = d * (d * k_pi_4);
  p.iy = p.iz = d * d * d * d * k_pi_64;
  p.j = 2 * p.iy;
  p.asy = p.asz = 0.9 * p.a;
  p.wy = p.wz = p.iy / (d / 2);
  p.wt = p.j / (d / 2);
  p.circular = true;
  return p;
}

SectionProperties props_of(const RectTube& s) {
  const double h = s.h, b = s.b, t = s.t;
  const double am = (h - t) * (b - t);
  const double perim = 2 * ((h - t) + (b - t));
  // Inner dimensions, one wall off each side; the formulas below need both to stay positive.
  const double hi = h - 2 * t, bi = b - 2 * t;
  SectionProperties p;
  p.a = h * b - hi * bi;
  p.iy = (b * h * h * h - bi * hi * hi * hi) / 12;
  p.iz = (h * b * b * b - hi * bi * bi * bi) / 12;
  p.j = t * 4 * am * am / perim;  // Bredt's thin-walled closed section
  p.asy = 2 * t * b;
  p.asz = 2 * t * h;
  p.wy = p.iy / (h / 2);
  p.wz = p.iz / (b / 2);
  // Bredt again: the shear flow is T / (2·am), and dividing by t gives the stress. A 40×40×3 tube
  // has am = 37·37 = 1369, hence wt = 8214 mm³.
  p.wt = 2 * am * t;
  p.stress_points = corner_points(h, b);
  return p;
}

SectionProperties props_of(const RectBar& s) {
  const double h = s.h, b = s.b;
  // Torsion depends on the long and short sides, not on which one is the height, so a flat laid
  // either way gets the same j and wt.
  const double l = h >= b ? h : b;
  const double sh = h >= b ? b : h;
  SectionProperties p;
  p.a = h * b;
  p.iy = b * h * h * h / 12;
  p.iz = h * b * b * b / 12;
  // Saint-Venant torsion of a solid rectangle (Roark's approximation).
  p.j = l * sh * sh * sh * (k_third - 0.21 * (sh / l) * (1 - sh * sh * sh * sh / (12 * l * l * l * l)));
  p.asy = p.asz = k_five_sixths * p.a;
  p.wy = p.iy / (h / 2);
  p.wz = p.iz / (b / 2);
  // For a 30×5 flat: 30·25 / (3 + 1.8·5/30) = 750 / 3.3 ≈ 227 mm³.
  p.wt = l * sh * sh / (3 + 1.8 * sh / l);
  p.stress_points = corner_points(h, b);
  return p;
}

SectionProperties props_of(const IBeam& s) {
  const double h = s.h, b = s.b, tw = s.tw, tf = s.tf;
  const double hw = h - 2 * tf;
  SectionProperties p;
  p.a = 2 * b * tf + tw * hw;
  // The full b×h rectangle less the two voids beside the web. No root radius enters, so the
  // section is exactly three rectangles.
  p.iy = (b * h * h * h - (b - tw) * hw * hw * hw) / 12;
  p.iz = (2 * tf * b * b * b + hw * tw * tw * tw) / 12;
  // Thin-walled open section; the web counted between the flange mid-planes.
  p.j = (2 * b * tf * tf * tf + (h - tf) * tw * tw * tw) / 3;
  // Five sixths of both flanges together: 5/6 · 2·b·tf = 5/3·b·tf.
  p.asy = k_five_thirds * b * tf;
  p.asz = h * tw;
  p.wy = p.iy / (h / 2);
  p.wz = p.iz / (b / 2);
  // In an open section the torsional stress peaks in the thickest wall, hence the larger
  // thickness.
  p.wt = p.j / std::max(tf, tw);
  p.stress_points = corner_points(h, b);
  return p;
}

// Passed through as entered; nothing is derived or made consistent here.
SectionProperties props_of(const Custom& s) { return s.props; }

std::string num(double v) { return format_plain_shortest(v); }

Section library_section(std::string name, SectionShape shape) {
  Section s;
  s.name = std::move(name);
  s.shape = shape;
  return s;
}

Section round_tube(double d, double t) {
  return library_section("Tube Ø" + num(d) + "×" + num(t), RoundTube{d, t});
}
Section square_tube(double h, double b, double t) {
  return library_section("Tube carré " + num(h) + "×" + num(b) + "×" + num(t), RectTube{h, b, t});
}
Section flat(double h, double b) {
  return library_section("Plat " + num(h) + "×" + num(b), RectBar{h, b});
}

}  // namespace

// A new shape in the variant fails to compile until it has a `props_of` overload. `rigid_targets`
// calls this before the section checks run, so unusable dimensions must give numbers, even
// infinite or NaN, rather than throw.
SectionProperties section_properties(const SectionShape& shape) {
  return std::visit([](const auto& s) { return props_of(s); }, shape);
}

// Separate from the library names: an equal-sided tube is "Tube rect." here but "Tube carré" in
// `default_sections`.
std::string default_section_name(const SectionShape& shape) {
  struct Namer {
    std::string operator()(const RoundTube& s) const { return "Tube Ø" + num(s.d) + "×" + num(s.t); }
    std::string operator()(const RoundBar& s) const { return "Rond plein Ø" + num(s.d); }
    std::string operator()(const RectTube& s) const {
      return "Tube rect. " + num(s.h) + "×" + num(s.b) + "×" + num(s.t);
    }
    std::string operator()(const RectBar& s) const { return "Plat " + num(s.h) + "×" + num(s.b); }
    std::string operator()(const IBeam& s) const {
      return "Poutre I " + num(s.h) + "×" + num(s.b) + " (" + num(s.tw) + "/" + num(s.tf) + ")";
    }
    std::string operator()(const Custom&) const { return "Personnalisée"; }
  };
  return std::visit(Namer{}, shape);
}

std::vector<Section> default_sections() {
  return {
      round_tube(20, 2),       round_tube(25, 2),        round_tube(30, 2),
      round_tube(35, 1.5),     round_tube(35, 2),        round_tube(38, 2.5),
      round_tube(40, 1.5),     round_tube(40, 2),        round_tube(42.4, 2.5),
      round_tube(45, 2.5),     round_tube(48.3, 2.5),    round_tube(50, 2),
      round_tube(50, 2.5),     round_tube(50, 3),        round_tube(60.3, 2.9),
      square_tube(20, 20, 2),  square_tube(30, 30, 2),   square_tube(40, 40, 3),
      square_tube(50, 50, 3),  flat(30, 5),              flat(40, 5),
      flat(50, 8),
      library_section("IPE 100", IBeam{100, 55, 4.1, 5.7}),
      library_section("IPE 160", IBeam{160, 82, 5, 7.4}),
  };
}

// Values are E in MPa, Poisson's ratio, density in t/mm³ and yield strength in MPa. Tonnes keep
// masses consistent with N and mm: 7850 kg/m³ is 7.85e-9.
std::vector<Material> default_materials() {
  return {
      {"Acier S235", 210000, 0.3, 7.85e-9, 235},
      {"Acier S355", 210000, 0.3, 7.85e-9, 355},
      {"Acier E355 (tube)", 210000, 0.3, 7.85e-9, 355},
      {"25CrMo4 (normalisé)", 210000, 0.3, 7.85e-9, 435},
      {"Inox 304", 193000, 0.29, 8e-9, 210},
      {"Inox 316L", 193000, 0.3, 8e-9, 190},
      {"Alu 6060-T6", 69500, 0.33, 2.7e-9, 150},
      {"Alu 6082-T6", 70000, 0.33, 2.7e-9, 250},
      {"Alu 7075-T6", 71700, 0.33, 2.81e-9, 480},
      {"Titane Ti-6Al-4V", 113800, 0.342, 4.43e-9, 880},
  };
}

}  // namespace talvorn
