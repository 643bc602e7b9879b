/*
 * Checks two halves of result colouring: turning a value into a colour and finding the range that
 * the colours span. The ramp tests feed bounds straight to result_color_ramp, while the range
 * tests reduce a small hand-written mesh and result to one value per segment and then to a minimum
 * and maximum. color_bounds links the two by choosing between pinned bounds, that range and a
 * fallback. Fixed colours for sections, materials and unassigned segments are checked apart from
 * the ramp. No solver runs here, so the expected numbers can be worked out by hand from the
 * fixture.
 */
#include "viewport/render/color_ramp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Compares all four channels, alpha included. A NaN channel fails too, because no difference with
// NaN is within the tolerance.
void expect_rgba(const Rgba& got, const Rgba& want, float tol = 1e-6F) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "channel " << i;
}

// The five colours are the ramp's joins at t = 0, 0.25, 0.5, 0.75 and 1, from the cold end to the
// warm end. Values between two joins are blended linearly per channel.
constexpr Rgba k_blue{0.05F, 0.2F, 0.85F, 1};
constexpr Rgba k_green{0.05F, 0.8F, 0.55F, 1};
constexpr Rgba k_yellow_green{0.3F, 0.8F, 0.1F, 1};
constexpr Rgba k_orange{0.95F, 0.75F, 0.1F, 1};
constexpr Rgba k_red{0.95F, 0.15F, 0.05F, 1};

TEST(ResultColorRamp, MapsValuesBetweenTheBounds) {
  struct Case {
    double v, lo, hi;
    ColorMode mode;
    Rgba want;
  };
  const ColorMode vm = ColorMode::VonMises;
  const ColorMode sf = ColorMode::SafetyFactor;
  // With t = (v - lo) / (hi - lo), 12.5 in [0, 100] lies halfway between blue and green: green
  // channel (0.2 + 0.8) / 2 = 0.5, blue channel (0.85 + 0.55) / 2 = 0.7. Safety factors run the
  // other way: 4 in [1, 5] has t = 0.75 and takes the colour at 0.25. Bounds only 1e-13 apart
  // count as equal, otherwise 7 would sit at t = 0 and be blue. NaN gives blue for safety factors
  // as well, so it must not pass through the reversal, which would make it red.
  const Case cases[] = {
      {0, 0, 100, vm, k_blue},
      {25, 0, 100, vm, k_green},  // t = 0.25 opens the second segment
      {50, 0, 100, vm, k_yellow_green},
      {75, 0, 100, vm, k_orange},
      {100, 0, 100, vm, k_red},
      {12.5, 0, 100, vm, {0.05F, 0.5F, 0.7F, 1}},
      {37.5, 0, 100, vm, {0.175F, 0.8F, 0.325F, 1}},
      {62.5, 0, 100, vm, {0.625F, 0.775F, 0.1F, 1}},
      {87.5, 0, 100, vm, {0.95F, 0.45F, 0.075F, 1}},
      {-40, 0, 100, vm, k_blue},  // outside a pinned scale: end colours
      {1e9, 0, 100, vm, k_red},
      {3, 7, 7, vm, k_yellow_green},  // equal bounds: middle
      {7, 7, 7 + 1e-13, ColorMode::Displacement, k_yellow_green},
      {1, 1, 5, sf, k_red},  // small safety factors are warm
      {5, 1, 5, sf, k_blue},
      {4, 1, 5, sf, k_green},
      {20, 1, 5, sf, k_blue},
      {2, 2, 2, sf, k_yellow_green},
      {0, 0, 1, ColorMode::StrainEnergy, k_blue},
      {1, 0, 1, ColorMode::Displacement, k_red},
      {50, 100, 0, vm, k_yellow_green},  // reversed pinned bounds still interpolate
      {100, 100, 0, vm, k_blue},
      // Not a number, in the value or the bounds: the cold end, never a NaN colour.
      {k_nan, 0, 100, vm, k_blue},
      {k_nan, 0, 100, sf, k_blue},
      {50, k_nan, 100, vm, k_blue},
      {k_inf, 0, 100, vm, k_red},
      {-k_inf, 0, 100, vm, k_blue},
      {5, 0, k_inf, vm, k_blue},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "v " << k.v << " in [" << k.lo << ", " << k.hi << "] mode "
                                    << static_cast<int>(k.mode));
    const Rgba c = result_color_ramp(k.v, k.lo, k.hi, k.mode);
    expect_rgba(c, k.want);
    for (float ch : c) EXPECT_TRUE(std::isfinite(ch));
  }
}

TEST(ResultColorRamp, SegmentIsChosenOnTheSinglePrecisionParameter) {
  // A t just below 0.25 that rounds to 0.25f falls in the second segment: exactly green.
  const double t = 0.25 - 1e-10;
  ASSERT_EQ(static_cast<float>(t), 0.25F);
  // Bounds 0 and 1 make the value itself the ramp parameter.
  const Rgba c = result_color_ramp(t, 0, 1, ColorMode::VonMises);
  // Exact equality is intended: a blend carried almost to the end of the first segment could
  // differ in the last bits.
  EXPECT_EQ(c[1], 0.8F);
  EXPECT_EQ(c[2], 0.55F);
  // The ramp is continuous at its joins.
  for (double join : {0.25, 0.5, 0.75}) {
    SCOPED_TRACE(join);
    // The steepest channel changes by 0.65 over a quarter, so a step of 1e-6 moves it by about
    // 2.6e-6. A jump at a join would exceed the 1e-4 allowed.
    expect_rgba(result_color_ramp(join - 1e-6, 0, 1, ColorMode::VonMises),
                result_color_ramp(join, 0, 1, ColorMode::VonMises), 1e-4F);
  }
}

TEST(ColorBounds, PinnedThenRangeThenUnit) {
  ViewState view;
  EXPECT_EQ(color_bounds(view, std::nullopt), (std::pair<double, double>{0, 1}));
  ResultRange r;
  // The minimum of 4 set below does not occur among the values, so the expected pair shows that
  // min and max are read as stored and not recomputed from the map.
  r.values = {{3, 12.0}};
  r.min = 4;
  r.max = 12;
  EXPECT_EQ(color_bounds(view, r), (std::pair<double, double>{4, 12}));
  view.pinned_range = std::pair{-1.0, 250.0};
  EXPECT_EQ(color_bounds(view, r), (std::pair<double, double>{-1, 250}));
  // Pinned bounds need no result to apply.
  EXPECT_EQ(color_bounds(view, std::nullopt), (std::pair<double, double>{-1, 250}));
}

TEST(CategoricalColors, SectionsMaterialsNeutralAndUnassigned) {
  Model m;
  // A section without a colour of its own is coloured by its id, so the counter is set to make the
  // first id 9 and the expected colour definite.
  m.next_id = 9;
  const Id plain = add_section(m, {"A", RoundTube{20, 2}, std::nullopt, std::nullopt});
  const Id red = add_section(m, {"B", RoundBar{10}, Rgb{255, 0, 0}, std::nullopt});
  ASSERT_EQ(plain, 9u);
  expect_rgba(section_color(m, plain, false), {0xDB / 255.F, 0x99 / 255.F, 0x40 / 255.F, 1});
  EXPECT_EQ(section_color(m, red, true), (Rgba{1, 0, 0, 1}));
  // An id that the model does not hold gets the same colour as a segment with no section, as the
  // unassigned checks below show.
  expect_rgba(section_color(m, 999, true), {0.85F, 0.25F, 0.60F, 1});
  expect_rgba(section_color(m, 999, false), {0.70F, 0.14F, 0.44F, 1});
  expect_rgba(material_color(16), {0x5C / 255.F, 0x8A / 255.F, 0xDB / 255.F, 1});
  expect_rgba(material_color(7), {0x8C / 255.F, 0x94 / 255.F, 0xCC / 255.F, 1});
  expect_rgba(neutral_segment_color(true), {0.62F, 0.66F, 0.72F, 1});
  expect_rgba(neutral_segment_color(false), {0.49F, 0.51F, 0.58F, 1});
  expect_rgba(unassigned_segment_color(std::nullopt, true), {0.85F, 0.25F, 0.60F, 1});
  // A colour passed in replaces the default one; 51 / 255 gives 0.2.
  expect_rgba(unassigned_segment_color(Rgb{0, 51, 255}, false), {0, 0.2F, 1, 1});
}

/// Two segments: 10 with elements 0 and 1, 20 with element 2 (no result), 30 with no element.
struct RangeFixture {
  FeMesh mesh;
  CaseResult result;

  RangeFixture() {
    mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Each row holds the element's start and end along its segment, its two node indices and the
    // segment's id. Node 2 is shared by segments 10 and 20.
    mesh.elements = {{0, 0.5, 0, 1, 10}, {0.5, 1, 1, 2, 10}, {0, 1, 2, 3, 20}};
    mesh.segment_elements = {{10, {0, 1}}, {20, {2}}, {30, {}}};
    // Lengths of the first three components are 0, 5, 1 and 2. The nines in the second row must
    // not count: with them node 1 would give about 16.4 instead of 5.
    result.displacements = {
        {0, 0, 0, 0, 0, 0}, {3, 4, 0, 9, 9, 9}, {0, 0, 1, 0, 0, 0}, {0, 2, 0, 0, 0, 0}};
    // The third element keeps an empty result, which leaves segment 20 without stresses or energy.
    result.elements.resize(3);
    ElementResult a;
    ElementResult b;
    // Over the stations of the first element stress rises from 0 to 40 and the safety factor falls
    // from 50 to 46; the second element stays at 5 and 70, so the first one decides both extremes.
    for (std::size_t i = 0; i < 5; ++i) {
      a.stations[i].sigma_vm = 10.0 * static_cast<double>(i);
      a.stations[i].safety_factor = 50.0 - static_cast<double>(i);
      b.stations[i].sigma_vm = 5.0;
      b.stations[i].safety_factor = 70.0;
    }
    a.strain_energy = 2.0;
    b.strain_energy = 3.0;
    result.elements[0] = a;
    result.elements[1] = b;
  }
};

// A segment is represented by its largest stress or displacement, its smallest safety factor, or
// the sum of its elements' energies, here 2 + 3 = 5. The overall bounds are then taken across the
// segments that have a value.
TEST(ResultRange, PerSegmentExtremesOfEachQuantity) {
  RangeFixture f;
  struct Case {
    ColorMode mode;
    std::map<Id, double> values;
    double min, max;
  };
  const Case cases[] = {
      {ColorMode::VonMises, {{10, 40.0}}, 40, 40},
      {ColorMode::SafetyFactor, {{10, 46.0}}, 46, 46},
      // Displacement reads every element's end nodes, with or without stresses.
      {ColorMode::Displacement, {{10, 5.0}, {20, 2.0}}, 2, 5},
      {ColorMode::StrainEnergy, {{10, 5.0}}, 5, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.mode));
    const auto r = result_range(k.mode, &f.mesh, &f.result);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->values, k.values);
    EXPECT_EQ(r->min, k.min);
    EXPECT_EQ(r->max, k.max);
  }
  // Colourings that show no result quantity have no range, even with complete data.
  for (ColorMode mode : {ColorMode::Uniform, ColorMode::BySection, ColorMode::ByMaterial})
    EXPECT_FALSE(result_range(mode, &f.mesh, &f.result));
  EXPECT_FALSE(result_range(ColorMode::VonMises, nullptr, &f.result));
  EXPECT_FALSE(result_range(ColorMode::VonMises, &f.mesh, nullptr));

  // Through the scene inputs: the view's colour mode chooses.
  ViewState view;
  view.color_mode = ColorMode::Displacement;
  SceneInputs in;
  in.view = &view;
  in.mesh = &f.mesh;
  in.case_result = &f.result;
  EXPECT_EQ(result_range(in)->max, 5.0);
}

TEST(ResultRange, EmptyWhenNothingContributes) {
  RangeFixture f;
  // No element result at all: no stress range, no energy range; a mesh without elements gives
  // no displacement range either.
  f.result.elements.assign(3, std::nullopt);
  EXPECT_FALSE(result_range(ColorMode::VonMises, &f.mesh, &f.result));
  EXPECT_FALSE(result_range(ColorMode::StrainEnergy, &f.mesh, &f.result));
  FeMesh bare;
  bare.segment_elements = {{10, {}}};
  EXPECT_FALSE(result_range(ColorMode::Displacement, &bare, &f.result));
  // Rows shorter than the mesh (a result of another mesh) are skipped, not read past.
  RangeFixture g;
  // One element row and two displacement rows remain. Segment 10 still reaches 5 through node 1,
  // while segment 20 needs nodes 2 and 3 and drops out.
  g.result.elements.resize(1);
  g.result.displacements.resize(2);
  const auto r = result_range(ColorMode::Displacement, &g.mesh, &g.result);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->values, (std::map<Id, double>{{10, 5.0}}));
  EXPECT_EQ(result_range(ColorMode::VonMises, &g.mesh, &g.result)->values.size(), 1u);
}

TEST(ResultRange, NonFiniteValuesAreLeftOut) {
  RangeFixture f;
  f.result.elements[0]->stations[4].sigma_vm = k_nan;  // the segment's largest is now 30
  // The smallest factor is at station 4, so losing station 1 must leave 46 unchanged.
  f.result.elements[0]->stations[1].safety_factor = k_nan;
  // A sum with one infinite term is dropped whole; the finite 2 of the other element is not
  // reported as if it were the total.
  f.result.elements[1]->strain_energy = k_inf;
  // Segment 10 falls back to its other nodes, with lengths 0 and 1. Segment 20 does not touch node
  // 1 and keeps 2, which becomes the maximum.
  f.result.displacements[1] = {k_nan, 0, 0, 0, 0, 0};
  auto vm = result_range(ColorMode::VonMises, &f.mesh, &f.result);
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->values.at(10), 30.0);
  EXPECT_EQ(result_range(ColorMode::SafetyFactor, &f.mesh, &f.result)->values.at(10), 46.0);
  EXPECT_FALSE(result_range(ColorMode::StrainEnergy, &f.mesh, &f.result));
  const auto d = result_range(ColorMode::Displacement, &f.mesh, &f.result);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->values.at(10), 1.0);
  EXPECT_EQ(d->max, 2.0);
  // A segment with nothing but NaN gets no entry at all.
  for (Station& s : f.result.elements[0]->stations) s.sigma_vm = k_nan;
  for (Station& s : f.result.elements[1]->stations) s.sigma_vm = k_nan;
  EXPECT_FALSE(result_range(ColorMode::VonMises, &f.mesh, &f.result));
}

}  // namespace
}  // namespace talvorn::app
