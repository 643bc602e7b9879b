/*
 * Checks the cross-section properties computed for each shape, the names given to shapes, and the
 * built-in section and material lists. The expected properties are worked out a second time from
 * closed formulas and compared closely, then checked against rounded reference figures that do not
 * depend on those formulas. Further tests cover the orientation of the axes, limiting shapes and
 * the exact order of the lists.
 */
#include "talvorn/core/section.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvorn {
namespace {

// Relative comparison to the printed digits of the reference values.
void expect_close(double got, double want, double rel = 1e-12) {
  // The tolerance scales with the expected value, so an expected 0 allows no difference at all.
  // The unset fields of the custom case rely on that.
  EXPECT_NEAR(got, want, std::fabs(want) * rel) << "want " << want;
}

TEST(Section, ClosedFormsOfEveryShape) {
  const double pi = 3.14159265358979323846;
  // The number of stress points is held apart because want leaves its own list empty; only the
  // count is compared here.
  struct Case {
    const char* name;
    SectionShape shape;
    SectionProperties want;
    std::size_t stress_points;
  };
  // For 42.4 × 2.5 the inner diameter is 37.4, and the area is π/4 · (1797.76 − 1398.76), about
  // 313.4.
  auto tube = [&](double d, double t) {
    const double di = d - 2 * t;
    SectionProperties p;
    p.a = pi / 4 * (d * d - di * di);
    p.iy = p.iz = pi / 64 * (std::pow(d, 4) - std::pow(di, 4));
    p.j = 2 * p.iy;
    p.asy = p.asz = p.a / 2;
    p.wy = p.wz = p.iy / (d / 2);
    p.wt = p.j / (d / 2);
    p.circular = true;
    return p;
  };
  SectionProperties bar20;
  bar20.a = pi * 100;
  bar20.iy = bar20.iz = pi * std::pow(20.0, 4) / 64;
  bar20.j = 2 * bar20.iy;
  // A solid bar counts nine tenths of its area in shear, while the tube above counts half.
  bar20.asy = bar20.asz = 0.9 * bar20.a;
  bar20.wy = bar20.wz = pi * 8000 / 32;
  bar20.wt = pi * 8000 / 16;
  bar20.circular = true;
  // Square bar of side 10.
  SectionProperties sq;
  sq.a = 100;
  sq.iy = sq.iz = 10000.0 / 12;
  // The approximation for a solid rectangle with a side ratio of 1: 10000 · (1/3 − 0.1925), about
  // 1408.
  sq.j = 1e4 * (1.0 / 3 - 0.21 * (1 - 1.0 / 12));
  sq.asy = sq.asz = 500.0 / 6;
  sq.wy = sq.wz = 1000.0 / 6;
  sq.wt = 1000.0 / 4.8;
  // Square tube 40 × 40 × 3.
  SectionProperties rt;
  rt.a = 444;
  rt.iy = rt.iz = (std::pow(40.0, 4) - std::pow(34.0, 4)) / 12;
  // The thin-wall formula for a closed section, 4 · A² · t / perimeter, taken along the middle of
  // the wall. That line has sides of 40 − 3 = 37, which gives 3 · 37³ = 151959.
  rt.j = 3 * 4 * 37.0 * 37 * 37 * 37 / (4 * 37);
  rt.asy = rt.asz = 240;
  rt.wy = rt.wz = rt.iy / 20;
  rt.wt = 2 * 37 * 37 * 3;
  // IPE 100.
  SectionProperties ipe;
  // The web is counted between the flanges, 100 − 2 · 5.7 = 88.6, so the corners are not counted
  // twice.
  ipe.a = 2 * 55 * 5.7 + 4.1 * (100 - 11.4);
  ipe.iy = (55 * 1e6 - (55 - 4.1) * std::pow(88.6, 3)) / 12;
  ipe.iz = (2 * 5.7 * std::pow(55.0, 3) + 88.6 * std::pow(4.1, 3)) / 12;
  // Torsion takes the web from mid-flange to mid-flange, 100 − 5.7 = 94.3, rather than the clear
  // 88.6 used for the area.
  ipe.j = (2 * 55 * std::pow(5.7, 3) + 94.3 * std::pow(4.1, 3)) / 3;
  ipe.asy = 5.0 / 3 * 55 * 5.7;
  ipe.asz = 410;
  ipe.wy = ipe.iy / 50;
  ipe.wz = ipe.iz / 27.5;
  // Divides by the thicker of flange and web, here the 5.7 flange.
  ipe.wt = ipe.j / 5.7;
  // A custom shape has nothing to compute: its own properties must come back as given.
  Custom custom;
  custom.props.a = 12;
  custom.props.stress_points = {{1, 2}};
  const Case cases[] = {
      {"round tube 42.4x2.5", RoundTube{42.4, 2.5}, tube(42.4, 2.5), 0},
      {"round bar 20", RoundBar{20}, bar20, 0},
      {"square bar 10", RectBar{10, 10}, sq, 4},
      {"square tube 40x40x3", RectTube{40, 40, 3}, rt, 4},
      {"IPE 100", IBeam{100, 55, 4.1, 5.7}, ipe, 4},
      {"custom", custom, custom.props, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SectionProperties p = section_properties(c.shape);
    expect_close(p.a, c.want.a);
    expect_close(p.iy, c.want.iy);
    expect_close(p.iz, c.want.iz);
    expect_close(p.j, c.want.j);
    expect_close(p.asy, c.want.asy);
    expect_close(p.asz, c.want.asz);
    expect_close(p.wy, c.want.wy);
    expect_close(p.wz, c.want.wz);
    expect_close(p.wt, c.want.wt);
    EXPECT_EQ(p.circular, c.want.circular);
    EXPECT_EQ(p.stress_points.size(), c.stress_points);
  }
}

TEST(Section, PrintedReferenceValues) {
  // The tolerances are about half a unit in the last printed digit, such as 0.05 for 313.4 and 5
  // for 6.261e4.
  const auto tube = section_properties(RoundTube{42.4, 2.5});
  EXPECT_NEAR(tube.a, 313.4, 0.05);
  EXPECT_NEAR(tube.iy, 6.261e4, 5);
  EXPECT_NEAR(tube.wy, 2953, 0.5);
  const auto ipe = section_properties(IBeam{100, 55, 4.1, 5.7});
  EXPECT_NEAR(ipe.a, 990.3, 0.05);
  EXPECT_NEAR(ipe.iy, 1.633e6, 500);
  EXPECT_NEAR(ipe.iz, 1.586e5, 50);
  EXPECT_NEAR(ipe.j, 8957, 0.5);
  EXPECT_NEAR(ipe.wt, 1571, 0.5);
  EXPECT_NEAR(ipe.asy, 522.5, 1e-9);
  const auto rt = section_properties(RectTube{40, 40, 3});
  EXPECT_NEAR(rt.j, 1.520e5, 50);
  EXPECT_NEAR(rt.wt, 8214, 0.5);
}

TEST(Section, RectBarIsSymmetricInItsSides) {
  const auto tall = section_properties(RectBar{30, 5});
  const auto wide = section_properties(RectBar{5, 30});
  EXPECT_DOUBLE_EQ(tall.j, wide.j);
  EXPECT_DOUBLE_EQ(tall.wt, wide.wt);
  EXPECT_NEAR(tall.j, 1119, 0.5);
  EXPECT_NEAR(tall.wt, 227.3, 0.05);
  // The first side runs along z: iy is 5 · 30³ / 12 = 11250 and iz is 30 · 5³ / 12 = 312.5.
  // Swapping the sides swaps iy and iz but leaves the torsion values alone.
  EXPECT_DOUBLE_EQ(tall.iy, wide.iz);
  EXPECT_DOUBLE_EQ(tall.iy, 1.125e4);
  EXPECT_DOUBLE_EQ(tall.iz, 312.5);
  // Corner points in their fixed order (y, z).
  const std::vector<std::array<double, 2>> corners{{2.5, 15}, {-2.5, 15}, {2.5, -15}, {-2.5, -15}};
  EXPECT_EQ(tall.stress_points, corners);
}

TEST(Section, EdgeShapes) {
  // A tube whose wall fills the disc has a bar's area but half of it as shear area.
  const auto full = section_properties(RoundTube{20, 10});
  const auto bar = section_properties(RoundBar{20});
  EXPECT_DOUBLE_EQ(full.a, bar.a);
  EXPECT_DOUBLE_EQ(full.iy, bar.iy);
  EXPECT_DOUBLE_EQ(full.asy, 0.5 * full.a);
  // A web thicker than the flanges: wt divides by tw.
  const auto thick = section_properties(IBeam{100, 50, 8, 4});
  EXPECT_DOUBLE_EQ(thick.wt, thick.j / 8);
  Custom empty;
  EXPECT_TRUE(section_properties(empty).stress_points.empty());
}

TEST(Section, Names) {
  // Sizes are printed without a trailing `.0`, so 50 stays `50` and 42.4 keeps its decimal.
  EXPECT_EQ(default_section_name(RoundTube{50, 3}), "Tube Ø50×3");
  EXPECT_EQ(default_section_name(RoundTube{42.4, 2.5}), "Tube Ø42.4×2.5");
  EXPECT_EQ(default_section_name(RoundBar{12}), "Rond plein Ø12");
  EXPECT_EQ(default_section_name(RectTube{40, 30, 2}), "Tube rect. 40×30×2");
  EXPECT_EQ(default_section_name(RectBar{30, 5}), "Plat 30×5");
  EXPECT_EQ(default_section_name(IBeam{100, 55, 4.1, 5.7}), "Poutre I 100×55 (4.1/5.7)");
  EXPECT_EQ(default_section_name(Custom{}), "Personnalisée");
}

TEST(Section, Libraries) {
  const auto sections = default_sections();
  // Must be fatal: the loop below uses the size of sections to index the 24 names.
  ASSERT_EQ(sections.size(), 24u);
  // Both the names and their order are fixed. The lists carry names of their own, such as `IPE
  // 100`, where default_section_name would give `Poutre I 100×55 (4.1/5.7)`.
  const char* names[] = {"Tube Ø20×2", "Tube Ø25×2", "Tube Ø30×2", "Tube Ø35×1.5", "Tube Ø35×2",
                         "Tube Ø38×2.5", "Tube Ø40×1.5", "Tube Ø40×2", "Tube Ø42.4×2.5",
                         "Tube Ø45×2.5", "Tube Ø48.3×2.5", "Tube Ø50×2", "Tube Ø50×2.5",
                         "Tube Ø50×3", "Tube Ø60.3×2.9", "Tube carré 20×20×2",
                         "Tube carré 30×30×2", "Tube carré 40×40×3", "Tube carré 50×50×3",
                         "Plat 30×5", "Plat 40×5", "Plat 50×8", "IPE 100", "IPE 160"};
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sections[i].name, names[i]);
    EXPECT_FALSE(sections[i].color);
    EXPECT_FALSE(sections[i].material);
  }
  EXPECT_EQ(sections[8].shape, SectionShape(RoundTube{42.4, 2.5}));
  EXPECT_EQ(sections[23].shape, SectionShape(IBeam{160, 82, 5, 7.4}));
  EXPECT_EQ(sections[21].shape, SectionShape(RectBar{50, 8}));

  const auto materials = default_materials();
  // Must also be fatal, as the checks below index up to 9.
  ASSERT_EQ(materials.size(), 10u);
  EXPECT_EQ(materials[1], (Material{"Acier S355", 210000, 0.3, 7.85e-9, 355}));
  EXPECT_EQ(materials[3].name, "25CrMo4 (normalisé)");
  EXPECT_EQ(materials[4], (Material{"Inox 304", 193000, 0.29, 8e-9, 210}));
  EXPECT_EQ(materials[8], (Material{"Alu 7075-T6", 71700, 0.33, 2.81e-9, 480}));
  EXPECT_EQ(materials[9], (Material{"Titane Ti-6Al-4V", 113800, 0.342, 4.43e-9, 880}));
}

}  // namespace
}  // namespace talvorn
