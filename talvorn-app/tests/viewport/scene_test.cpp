#include "viewport/render/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/beam_element.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "viewport/render/color_ramp.hpp"

namespace talvorn::app {
namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// Colours of the light palette, which the tests build with unless they say otherwise.
constexpr Rgba k_selection{0.12F, 0.23F, 0.54F, 1};
constexpr Rgba k_ghost{0.64F, 0.67F, 0.72F, 1};
constexpr Rgba k_inactive{0.72F, 0.74F, 0.79F, 1};
constexpr Rgba k_rigid{0.52F, 0.20F, 0.65F, 1};
constexpr Rgba k_overlap_first{0.78F, 0.38F, 0.02F, 1};
constexpr Rgba k_overlap_second{0.03F, 0.45F, 0.55F, 1};
constexpr Rgba k_joint{0.49F, 0.51F, 0.58F, 1};
constexpr Rgba k_mesh_marker{0.15F, 0.35F, 0.72F, 1};
constexpr Rgba k_support{0.07F, 0.48F, 0.31F, 1};
constexpr Rgba k_force{0.78F, 0.20F, 0.16F, 1};
constexpr Rgba k_moment{0.90F, 0.40F, 0.10F, 1};
constexpr Rgba k_neutral{0.49F, 0.51F, 0.58F, 1};
constexpr Rgba k_unassigned{0.70F, 0.14F, 0.44F, 1};

Vec3 to_double(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

double distance_to_axis(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const Vec3 ap{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double t = (ap[0] * d[0] + ap[1] * d[1] + ap[2] * d[2]) / len2;
  const Vec3 q{ap[0] - t * d[0], ap[1] - t * d[1], ap[2] - t * d[2]};
  return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
}

/// Every vertex of every list is finite; triangle normals are unit, line normals (0, 0, 1).
void expect_sound(const Scene& s) {
  for (const SceneVertex& v : s.tris) {
    for (float c : v.pos) ASSERT_TRUE(std::isfinite(c));
    const double n = std::hypot(v.normal[0], v.normal[1], v.normal[2]);
    ASSERT_NEAR(n, 1.0, 1e-5);
  }
  for (const VertexList* list : {&s.lines, &s.wire}) {
    ASSERT_EQ(list->size() % 2, 0u);
    for (const SceneVertex& v : *list) {
      for (float c : v.pos) ASSERT_TRUE(std::isfinite(c));
      ASSERT_EQ(v.normal, (std::array<float, 3>{0, 0, 1}));
    }
  }
  ASSERT_EQ(s.tris.size() % 3, 0u);
}

/// A model under construction with its view and the records a scene is built from.
struct Frame {
  Model model;
  ViewState view;
  std::optional<FeMesh> mesh;
  std::optional<StaticResults> results;
  Id steel = 0;
  std::optional<Id> case_id;

  Frame() { steel = add_material(model, {"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0}); }

  Id node(const Vec3& p) { return add_node(model, p); }
  Id segment(Id a, Id b, std::optional<SectionShape> shape, std::uint32_t subdivisions = 1) {
    const Id s = add_segment(model, a, b);
    Segment& seg = model.segments.at(s);
    seg.material = steel;
    seg.subdivisions = subdivisions;
    if (shape) seg.section = add_section(model, {"S", *shape, std::nullopt, std::nullopt});
    return s;
  }
  void meshed() { mesh = build_fe_mesh(model); }
  void solve() {
    meshed();
    results = run_static_analysis(model, *mesh, {*case_id}, no_progress());
    ASSERT_TRUE(results->cases.contains(*case_id)) << results->messages.back();
  }
  const CaseResult& result() const { return results->cases.at(*case_id); }

  SceneInputs inputs() const {
    SceneInputs in;
    in.model = &model;
    in.view = &view;
    in.mesh = mesh ? &*mesh : nullptr;
    in.case_result = results && case_id && results->cases.contains(*case_id)
                         ? &results->cases.at(*case_id)
                         : nullptr;
    return in;
  }
  Scene build(bool dark = false) const { return build_scene(inputs(), 7, dark); }
};

/// An L-shaped tube frame in the XZ plane, 1000 mm legs, each cut into `subdivisions`; the base is
/// fixed, a downward force acts at the tip. Segments: column, beam; a free joint sits inside.
struct Portal : Frame {
  Id base = 0, knee = 0, tip = 0, lone = 0, column = 0, beam = 0;
  explicit Portal(std::uint32_t subdivisions = 2) {
    base = node({0, 0, 0});
    knee = node({0, 0, 1000});
    tip = node({1000, 0, 1000});
    column = segment(base, knee, RoundTube{42.4, 2.5}, subdivisions);
    beam = segment(knee, tip, RoundTube{42.4, 2.5}, subdivisions);
    lone = node({500, 0, 500});
    LoadCase lc;
    lc.name = "Latéral";
    Support fixed;
    fixed.node = base;
    for (auto& d : fixed.dof) d = 0.0;
    lc.supports.push_back(fixed);
    lc.loads.push_back(NodalForce{tip, {0.0, 0.0, -500.0}});
    case_id = add_load_case(model, lc);
    view.active_case = case_id;
  }
};

TEST(Scene, ModelWithoutJointsIsEmpty) {
  Frame f;
  f.view.show_mesh = true;
  f.meshed();
  const Scene s = build_scene(f.inputs(), 41, false);
  EXPECT_TRUE(s.tris.empty());
  EXPECT_TRUE(s.lines.empty());
  EXPECT_TRUE(s.wire.empty());
  EXPECT_EQ(s.generation, 41u);
  // No model at all.
  EXPECT_TRUE(build_scene(SceneInputs{}, 3).tris.empty());
}

TEST(Scene, SolidSegmentFollowsItsSectionShape) {
  struct Case {
    const char* name;
    std::optional<SectionShape> shape;
    std::size_t vertices;
    double half_y;  // extent across local y (global Y for a beam along X), mm
    double half_z;  // extent across local z (global Z)
  };
  // Along X over 1000 mm: S = 1000, default radius 4 mm.
  const Case cases[] = {
      {"round tube", RoundTube{40, 3}, 48, 20, 20},
      {"round bar", RoundBar{16}, 48, 8, 8},
      {"rect bar", RectBar{30, 20}, 36, 10, 15},
      {"rect tube", RectTube{60, 40, 4}, 144, 20, 30},
      {"rect tube without inner height", RectTube{8, 40, 4}, 72, 20, 4},
      {"I beam", IBeam{100, 55, 4, 6}, 108, 27.5, 50},
      {"custom", Custom{section_properties(RoundTube{30, 3})}, 48, 0, 0},
      {"no section", std::nullopt, 48, 4, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Frame f;
    const Id a = f.node({0, 0, 0});
    const Id b = f.node({1000, 0, 0});
    f.segment(a, b, k.shape);
    const Scene s = f.build();
    expect_sound(s);
    ASSERT_EQ(s.tris.size(), k.vertices + 2 * 24);
    EXPECT_TRUE(s.lines.empty());
    EXPECT_TRUE(s.wire.empty());
    double y = 0, z = 0, r_min = 1e9, r_max = 0;
    for (std::size_t i = 0; i < k.vertices; ++i) {
      const Vec3 p = to_double(s.tris[i].pos);
      y = std::max(y, std::abs(p[1]));
      z = std::max(z, std::abs(p[2]));
      const double r = distance_to_axis(p, {0, 0, 0}, {1000, 0, 0});
      r_min = std::min(r_min, r);
      r_max = std::max(r_max, r);
      EXPECT_GE(p[0], -1e-3);
      EXPECT_LE(p[0], 1000 + 1e-3);
    }
    if (k.half_y > 0) {
      EXPECT_NEAR(y, k.half_y, 1e-4);
      EXPECT_NEAR(z, k.half_z, 1e-4);
    } else {
      // A custom section is a cylinder of radius max(sqrt(a / π), 1).
      const double want = std::sqrt(section_properties(RoundTube{30, 3}).a / std::numbers::pi);
      EXPECT_NEAR(r_min, want, 1e-4);
      EXPECT_NEAR(r_max, want, 1e-4);
    }
  }
}

TEST(Scene, BoxesFollowTheLocalFrame) {
  // A roll of 90° turns the section: the height now lies across global Y.
  Frame f;
  const Id a = f.node({0, 0, 0});
  const Id b = f.node({1000, 0, 0});
  const Id s = f.segment(a, b, RectBar{30, 20});
  f.model.segments.at(s).orientation = Roll{std::numbers::pi / 2};
  const Scene scene = f.build();
  double y = 0, z = 0;
  for (std::size_t i = 0; i < 36; ++i) {
    y = std::max(y, std::abs(static_cast<double>(scene.tris[i].pos[1])));
    z = std::max(z, std::abs(static_cast<double>(scene.tris[i].pos[2])));
  }
  EXPECT_NEAR(y, 15, 1e-4);
  EXPECT_NEAR(z, 10, 1e-4);
  // Flat faces: the six normals are ±e_y, ±e_z and ±axis, each on two triangles.
  const Mat3 frame = beam_local_frame({0, 0, 0}, {1000, 0, 0}, Roll{std::numbers::pi / 2});
  std::map<std::array<int, 3>, int> faces;
  for (std::size_t i = 0; i < 36; ++i) {
    const auto& n = scene.tris[i].normal;
    faces[{static_cast<int>(std::lround(n[0])), static_cast<int>(std::lround(n[1])),
           static_cast<int>(std::lround(n[2]))}]++;
  }
  EXPECT_EQ(faces.size(), 6u);
  for (const auto& [n, count] : faces) EXPECT_EQ(count, 6);
  EXPECT_EQ(faces.count({static_cast<int>(std::lround(frame[2][0])),
                         static_cast<int>(std::lround(frame[2][1])),
                         static_cast<int>(std::lround(frame[2][2]))}),
            1u);
}

/// Colours of each segment in id order, read from the wireframe display (two vertices each).
std::vector<Rgba> wire_colors(const Scene& s) {
  std::vector<Rgba> out;
  for (std::size_t i = 0; i < s.wire.size(); i += 2) {
    EXPECT_EQ(s.wire[i].color, s.wire[i + 1].color);
    out.push_back(s.wire[i].color);
  }
  return out;
}

TEST(Scene, UndeformedSegmentColoursFollowTheirPrecedence) {
  Frame f;
  std::vector<Id> n;
  for (int i = 0; i < 9; ++i) n.push_back(f.node({100.0 * i, 0, 0}));
  std::vector<Id> s;
  for (int i = 0; i < 8; ++i) s.push_back(f.segment(n[i], n[i + 1], RoundTube{20, 2}));
  f.model.sections.at(*f.model.segments.at(s[0]).section).color = Rgb{255, 0, 0};
  f.model.segments.at(s[1]).disabled = true;
  f.model.segments.at(s[2]).rigid = true;
  f.model.segments.at(s[2]).section.reset();  // rigid wins over unassigned
  f.model.segments.at(s[3]).section.reset();
  f.model.segments.at(s[4]).material = 999;  // names no material: unassigned
  LoadCase lc;
  lc.deactivated = {s[5]};
  f.case_id = add_load_case(f.model, lc);
  f.view.active_case = f.case_id;
  f.view.selected_segments = {s[6], s[7]};
  f.view.wireframe = true;

  const Rgba red{1, 0, 0, 1};
  const Rgba mat = material_color(f.steel);
  struct Case {
    ColorMode mode;
    std::optional<std::pair<Id, Id>> overlap;
    std::optional<Rgb> unassigned;
    std::vector<Rgba> want;
  };
  const Rgba sel = k_selection;
  const Rgba ina = k_inactive;
  const Rgba un = k_unassigned;
  const Case cases[] = {
      {ColorMode::Uniform, {}, {}, {k_neutral, ina, k_rigid, un, un, ina, sel, sel}},
      {ColorMode::BySection, {}, {}, {red, ina, k_rigid, un, un, ina, sel, sel}},
      {ColorMode::ByMaterial,
       {},
       Rgb{0, 0, 255},
       {mat, ina, k_rigid, {0, 0, 1, 1}, {0, 0, 1, 1}, ina, sel, sel}},
      // A result colouring without results: neutral.
      {ColorMode::VonMises, {}, {}, {k_neutral, ina, k_rigid, un, un, ina, sel, sel}},
      // The overlap pair comes first, even over the selection.
      {ColorMode::Uniform,
       std::pair{s[7], s[1]},
       {},
       {k_neutral, k_overlap_second, k_rigid, un, un, ina, sel, k_overlap_first}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.mode));
    f.view.color_mode = k.mode;
    SceneInputs in = f.inputs();
    in.overlap_pair = k.overlap;
    in.unassigned_color = k.unassigned;
    const Scene scene = build_scene(in, 1, false);
    EXPECT_TRUE(scene.tris.empty()) << "wireframe hides the joints";
    EXPECT_EQ(wire_colors(scene), k.want);
  }
  // Solid display colours the same way.
  f.view.wireframe = false;
  f.view.color_mode = ColorMode::Uniform;
  const Scene solid = f.build();
  EXPECT_EQ(solid.tris[0].color, k_neutral);
  EXPECT_EQ(solid.tris[48].color, k_inactive);
  // A dark palette takes the first colour of each pair.
  f.view.wireframe = true;
  const Scene dark = f.build(true);
  EXPECT_EQ(wire_colors(dark)[0], (Rgba{0.62F, 0.66F, 0.72F, 1}));
  EXPECT_EQ(wire_colors(dark)[6], (Rgba{0.36F, 0.52F, 0.91F, 1}));
}

TEST(Scene, ResultColouringOfTheUndeformedModel) {
  Portal f;
  f.solve();
  f.view.wireframe = true;
  f.view.deformed = false;
  for (ColorMode mode : {ColorMode::VonMises, ColorMode::SafetyFactor, ColorMode::Displacement,
                         ColorMode::StrainEnergy}) {
    SCOPED_TRACE(static_cast<int>(mode));
    f.view.color_mode = mode;
    const auto range = result_range(f.inputs());
    ASSERT_TRUE(range.has_value());
    ASSERT_EQ(range->values.size(), 2u);
    const auto [lo, hi] = color_bounds(f.view, range);
    const std::vector<Rgba> want{result_color_ramp(range->values.at(f.column), lo, hi, mode),
                                 result_color_ramp(range->values.at(f.beam), lo, hi, mode)};
    EXPECT_EQ(wire_colors(f.build()), want);
    EXPECT_NE(want[0], want[1]) << "the two legs carry different values";
  }
  // A pinned scale replaces the extremes.
  f.view.color_mode = ColorMode::VonMises;
  f.view.pinned_range = std::pair{0.0, 1e9};
  const auto range = result_range(f.inputs());
  EXPECT_EQ(wire_colors(f.build())[1],
            result_color_ramp(range->values.at(f.beam), 0, 1e9, ColorMode::VonMises));
}

TEST(Scene, JointsAndTheirVisibility) {
  Portal f;
  // A joint whose only segment is disabled is drawn inactive.
  const Id far = f.node({2000, 0, 1000});
  const Id off = f.segment(f.tip, far, RoundTube{20, 2});
  f.model.segments.at(off).disabled = true;
  struct Case {
    const char* name;
    std::set<Id> hidden;
    bool deformed;
    std::vector<Rgba> joints;  // in id order of the drawn ones
  };
  f.solve();
  const Rgba j = k_joint;
  const Case cases[] = {
      // The free joint and the end of the disabled segment are inactive.
      {"all", {}, false, {j, j, j, k_inactive, k_inactive}},
      // Hiding the beam and the disabled tail leaves the tip and the far joint with no shown
      // segment: both go, the free joint stays.
      {"hidden", {f.beam, off}, false, {j, j, k_inactive}},
      {"ghost", {}, true, {j, j, j, k_inactive, k_inactive}},
  };
  const double s = 0.005 * std::hypot(2000.0, 1000.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    f.view.hidden_segments = k.hidden;
    f.view.deformed = k.deformed;
    f.view.wireframe = true;  // segments out of the triangle list
    const Scene wire = f.build();
    EXPECT_TRUE(wire.tris.empty());
    f.view.wireframe = false;
    const Scene scene = f.build();
    expect_sound(scene);
    // Solid segments (48 each) come first, then the joints; on the ghost the joints open the
    // list and the deformed elements follow them.
    const std::size_t shown = f.model.segments.size() - k.hidden.size();
    const std::size_t first = k.deformed ? 0 : 48 * shown;
    ASSERT_GE(scene.tris.size(), first + 24 * k.joints.size());
    for (std::size_t i = 0; i < k.joints.size(); ++i) {
      const SceneVertex* v = &scene.tris[first + 24 * i];
      EXPECT_EQ(v->color, k.joints[i]) << "joint " << i;
      // Half-diagonal max(0.005 S, 2), halved on the ghost.
      double extent = 0;
      for (int q = 0; q < 24; ++q)
        extent = std::max(extent, std::abs(static_cast<double>(v[q].pos[1])));
      EXPECT_NEAR(extent, k.deformed ? s / 2 : s, 1e-4);
    }
  }
}

TEST(Scene, MeshMarkersAtElementStarts) {
  Portal f(3);
  f.view.show_mesh = true;
  f.view.hidden_segments = {f.beam};
  f.meshed();
  const Scene s = f.build();
  expect_sound(s);
  // Column (48) + joints base and knee and the lone one... the tip's only segment is hidden.
  const std::size_t joints = 3;
  ASSERT_EQ(s.tris.size(), 48 + 24 * joints + 24 * 3);
  const SceneVertex* markers = &s.tris[48 + 24 * joints];
  const double size = 1.4 * 42.4 / 2;
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(markers[24 * m].color, k_mesh_marker);
    double zmax = -1e9;
    for (int q = 0; q < 24; ++q)
      zmax = std::max(zmax, static_cast<double>(markers[24 * m + q].pos[2]));
    EXPECT_NEAR(zmax, 1000.0 * m / 3 + size, 1e-3);
  }
  // In wireframe the markers take a fixed size.
  f.view.wireframe = true;
  const Scene w = f.build();
  ASSERT_EQ(w.tris.size(), 24u * 3);
  double zmax = -1e9;
  for (int q = 0; q < 24; ++q) zmax = std::max(zmax, static_cast<double>(w.tris[q].pos[2]));
  EXPECT_NEAR(zmax, std::max(0.0035 * std::hypot(1000.0, 1000.0), 1.5), 1e-4);
}

TEST(Scene, SupportsAndLoadsOfTheActiveCase) {
  Portal f;
  LoadCase& lc = f.model.cases.at(*f.case_id);
  Support pinned;
  pinned.node = f.tip;
  pinned.dof[0] = pinned.dof[2] = 0.0;
  lc.supports.push_back(pinned);
  Support ghost_support;
  ghost_support.node = 9999;  // names no joint
  lc.supports.push_back(ghost_support);
  lc.loads.push_back(NodalMoment{f.knee, {0, 1e5, 0}});
  lc.loads.push_back(Distributed{f.beam, {0, 0, -100}, LoadFrame::Local});
  lc.loads.push_back(NodalForce{f.knee, {0, 0, 0}});  // no direction: no arrow
  lc.loads.push_back(NodalForce{4242, {1, 0, 0}});    // no joint
  lc.loads.push_back(Distributed{4343, {1, 0, 0}, LoadFrame::Global});
  f.view.hidden_segments = {f.beam};  // its loads are still drawn
  const Scene s = f.build();
  expect_sound(s);
  // Fixed support 20, pinned 16, force 6, moment 6, distributed 5 × 6.
  ASSERT_EQ(s.lines.size(), 20u + 16 + 6 + 6 + 30);
  const double c = 0.03 * std::hypot(1000.0, 1000.0);
  for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(s.lines[i].color, k_support);
  // The pyramid's apex is the joint, its base c below; the cross lies 1.25 c below.
  EXPECT_EQ(to_double(s.lines[0].pos), (Vec3{0, 0, 0}));
  EXPECT_NEAR(s.lines[1].pos[2], -c, 1e-4);
  EXPECT_NEAR(s.lines[16].pos[2], -1.25 * c, 1e-4);
  EXPECT_NEAR(s.lines[16].pos[0], -0.7 * c, 1e-4);
  EXPECT_EQ(to_double(s.lines[20].pos), (Vec3{1000, 0, 1000}));
  EXPECT_NEAR(s.lines[21].pos[2], 1000 - c, 1e-3) << "the pinned tip has no cross";
  // Force at the tip: shaft from 2c above (the force points down) to the tip.
  const SceneVertex* force = &s.lines[36];
  EXPECT_EQ(force[0].color, k_force);
  EXPECT_NEAR(force[0].pos[2], 1000 + 2 * c, 1e-3);
  EXPECT_EQ(to_double(force[1].pos), (Vec3{1000, 0, 1000}));
  EXPECT_EQ(to_double(force[2].pos), (Vec3{1000, 0, 1000}));
  EXPECT_NEAR(force[3].pos[2], 1000 + 0.5 * c, 1e-3);  // head strokes h = L / 4 back
  // Half as wide as long, across d × X for a vertical arrow.
  EXPECT_NEAR(std::abs(force[3].pos[1]), 0.25 * c, 1e-3);
  EXPECT_NEAR(force[5].pos[1], -force[3].pos[1], 1e-4);
  const SceneVertex* moment = &s.lines[42];
  EXPECT_EQ(moment[0].color, k_moment);
  EXPECT_NEAR(moment[0].pos[1], -1.5 * c, 1e-3);
  // Distributed: tips at the quarter points of the beam, whatever the load's frame.
  for (int k = 0; k < 5; ++k) {
    const SceneVertex* arrow = &s.lines[48 + 6 * k];
    EXPECT_EQ(arrow[0].color, k_force);
    EXPECT_EQ(to_double(arrow[1].pos), (Vec3{250.0 * k, 0, 1000}));
    EXPECT_NEAR(arrow[0].pos[2], 1000 + c, 1e-3);
  }
  // No active case: no glyphs.
  f.view.active_case = 12345;
  EXPECT_TRUE(f.build().lines.empty());
}

TEST(Scene, StaticDeformedShape) {
  Portal f(2);
  const Id dead = f.segment(f.tip, f.node({1000, 0, 0}), RoundTube{42.4, 2.5}, 2);
  f.model.segments.at(dead).disabled = true;
  f.solve();
  f.view.deformed = true;
  f.view.color_mode = ColorMode::VonMises;
  const double size = std::hypot(1000.0, 1000.0);
  const CaseResult& r = f.result();
  const FeMesh& mesh = *f.mesh;

  // Ghost on: thin grey lines of the undeformed segments, half-size joints, supports and loads,
  // then the four active elements as tubes.
  Scene s = f.build();
  expect_sound(s);
  ASSERT_EQ(s.lines.size(), 2u * 3 + 20 + 6);
  EXPECT_EQ(s.lines[0].color, k_ghost);
  EXPECT_TRUE(s.wire.empty());
  ASSERT_EQ(s.tris.size(), 24u * 5 + 48 * 4);
  const auto range = result_range(f.inputs());
  ASSERT_TRUE(range);
  const SceneVertex* elements = &s.tris[24 * 5];
  for (std::size_t e = 0; e < 4; ++e) {
    double vm = 0;
    for (const Station& st : r.elements[e]->stations) vm = std::max(vm, st.sigma_vm);
    EXPECT_EQ(elements[48 * e].color,
              result_color_ramp(vm, range->min, range->max, ColorMode::VonMises))
        << "element " << e;
  }

  // Wireframe: one wire line per element at node + scale · u, the largest drawn as S / 10.
  f.view.wireframe = true;
  f.view.ghost = false;
  s = f.build();
  EXPECT_TRUE(s.tris.empty()) << "no joints without the ghost";
  ASSERT_EQ(s.lines.size(), 20u + 6) << "only supports and loads";
  ASSERT_EQ(s.wire.size(), 2u * 4);
  const double scale = 0.1 * size / r.max_displacement;
  double largest = 0;
  for (std::size_t e = 0; e < 4; ++e) {
    const MeshElement& el = mesh.elements[e];
    for (int end = 0; end < 2; ++end) {
      const std::size_t n = end == 0 ? el.n1 : el.n2;
      const Vec3 p = to_double(s.wire[2 * e + end].pos);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], mesh.nodes[n][k] + scale * r.displacements[n][k], 1e-3);
      largest = std::max(largest, std::hypot(p[0] - mesh.nodes[n][0], p[1] - mesh.nodes[n][1],
                                             p[2] - mesh.nodes[n][2]));
    }
  }
  EXPECT_NEAR(largest, 0.1 * size, 1e-3);

  // The phase breathes from undeformed (0) to full (0.5); an imposed scale replaces the automatic.
  struct Phase {
    std::optional<double> phase;
    std::optional<double> imposed;
    double factor;
  };
  for (const Phase& p : {Phase{0.0, {}, 0.0}, Phase{0.5, {}, scale}, Phase{0.25, {}, scale / 2},
                         Phase{{}, 3.0, 3.0}, Phase{0.5, 3.0, 3.0}}) {
    SCOPED_TRACE(p.phase.value_or(-1));
    f.view.deformation_scale = p.imposed;
    SceneInputs in = f.inputs();
    in.phase = p.phase;
    const Scene ps = build_scene(in, 1, false);
    const MeshElement& last = mesh.elements[3];
    EXPECT_NEAR(ps.wire[7].pos[2], mesh.nodes[last.n2][2] + p.factor * r.displacements[last.n2][2],
                1e-3);
  }
  f.view.deformation_scale.reset();

  // Uniform colouring: all selection blue; a selected segment is blue in every colouring.
  f.view.color_mode = ColorMode::Uniform;
  for (const Rgba& c : wire_colors(f.build())) EXPECT_EQ(c, k_selection);
  f.view.color_mode = ColorMode::Displacement;
  f.view.selected_segments = {f.beam};
  const auto colors = wire_colors(f.build());
  EXPECT_NE(colors[0], k_selection);
  EXPECT_EQ(colors[2], k_selection);
  EXPECT_EQ(colors[3], k_selection);
  f.view.selected_segments.clear();
  // By section or material on the deformed shape.
  f.view.color_mode = ColorMode::ByMaterial;
  for (const Rgba& c : wire_colors(f.build())) EXPECT_EQ(c, material_color(f.steel));
  f.view.color_mode = ColorMode::StrainEnergy;
  const auto energy = segment_strain_energy(r.elements, mesh);
  const auto er = result_range(f.inputs());
  EXPECT_EQ(wire_colors(f.build())[3],
            result_color_ramp(energy.at(f.beam), er->min, er->max, ColorMode::StrainEnergy));

  // A hidden segment's elements go; without results (or mesh) the model is drawn undeformed.
  f.view.hidden_segments = {f.column};
  EXPECT_EQ(f.build().wire.size(), 4u);
  f.view.hidden_segments.clear();
  SceneInputs stale = f.inputs();
  stale.case_result = nullptr;
  const Scene undeformed = build_scene(stale, 1, false);
  EXPECT_EQ(undeformed.wire.size(), 2u * 3) << "the three segments at full size";
  for (const Rgba& c : wire_colors(undeformed)) EXPECT_NE(c, k_ghost);
}

TEST(Scene, ModeShapeTakesPrecedence) {
  Portal f(2);
  f.solve();
  const auto modal =
      modal_solve(f.model, *f.mesh, &f.model.cases.at(*f.case_id), 2, false, no_progress());
  ASSERT_TRUE(modal.has_value());
  const ModeShape& shape = modal->shapes[0];
  f.view.deformed = true;
  f.view.color_mode = ColorMode::VonMises;
  f.view.wireframe = true;
  f.view.ghost = false;
  const double size = std::hypot(1000.0, 1000.0);
  struct Case {
    std::optional<double> phase;
    double amplitude;
  };
  for (const Case& k :
       {Case{{}, 0.1 * size}, Case{0.25, 0.1 * size}, Case{0.0, 0.0}, Case{0.75, -0.1 * size}}) {
    SCOPED_TRACE(k.phase.value_or(-1));
    SceneInputs in = f.inputs();
    in.mode_shape = &shape;
    in.phase = k.phase;
    const Scene s = build_scene(in, 1, false);
    expect_sound(s);
    ASSERT_EQ(s.wire.size(), 2u * 4);
    for (const Rgba& c : wire_colors(s)) EXPECT_EQ(c, k_selection);
    double largest = 0;
    for (std::size_t e = 0; e < 4; ++e) {
      const std::size_t n = f.mesh->elements[e].n2;
      const Vec3 p = to_double(s.wire[2 * e + 1].pos);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], f.mesh->nodes[n][c] + k.amplitude * shape[n][c], 1e-2);
      largest = std::max(largest, std::abs(p[0] - f.mesh->nodes[n][0]));
    }
  }
  // Solid: the elements as tubes, no joints without the ghost; a mode shape needs only the mesh.
  f.view.wireframe = false;
  SceneInputs in = f.inputs();
  in.mode_shape = &shape;
  in.case_result = nullptr;
  const Scene s = build_scene(in, 1, false);
  EXPECT_EQ(s.tris.size(), 48u * 4);
  for (const SceneVertex& v : s.tris) ASSERT_EQ(v.color, k_selection);
  // A shape shorter than the mesh skips the elements it does not cover.
  ModeShape cut(shape.begin(), shape.begin() + 3);
  in.mode_shape = &cut;
  expect_sound(build_scene(in, 1, false));
}

TEST(Scene, HiddenAndSelectedSegmentsAndLocalAxes) {
  Portal f;
  f.view.selected_segments = {f.column, f.beam};
  f.view.hidden_segments = {f.beam};
  const Scene s = f.build();
  expect_sound(s);
  // Only the column, blue, with its three local axes from its midpoint, 3 r_d long.
  ASSERT_EQ(s.lines.size(), 6u + 20 + 6);
  EXPECT_EQ(s.tris[0].color, k_selection);
  const Mat3 frame = beam_local_frame({0, 0, 0}, {0, 0, 1000}, Auto{});
  const std::array<Rgba, 3> axis_colors{
      {{0.90F, 0.10F, 0.10F, 1}, {0.10F, 0.80F, 0.10F, 1}, {0.15F, 0.35F, 0.95F, 1}}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(to_double(s.lines[2 * k].pos), (Vec3{0, 0, 500}));
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(s.lines[2 * k + 1].pos[c], (c == 2 ? 500 : 0) + 3 * 21.2 * frame[k][c], 1e-3);
    EXPECT_EQ(s.lines[2 * k].color, axis_colors[k]);
  }
  // Every segment shows its axes when asked; hidden ones still do not.
  f.view.selected_segments.clear();
  f.view.local_axes = true;
  EXPECT_EQ(f.build().lines.size(), 6u + 20 + 6);
  f.view.hidden_segments.clear();
  EXPECT_EQ(f.build().lines.size(), 12u + 20 + 6);
}

bool same_vertices(const VertexList& a, const VertexList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const SceneVertex& x, const SceneVertex& y) {
                      return x.pos == y.pos && x.normal == y.normal && x.color == y.color;
                    });
}

std::size_t count_color(const Scene& s, const Rgba& c) {
  std::size_t n = 0;
  for (const VertexList* list : {&s.tris, &s.lines, &s.wire})
    for (const SceneVertex& v : *list) n += v.color == c;
  return n;
}

// A scene built without the selection (a capture's) is the scene of the same model with nothing
// selected, in every display: a selected segment takes the colour its field gives it, on the
// undeformed and on the deformed shape, and brings no local axes; the axes the view shows for
// every segment stay.
TEST(Scene, WithoutTheSelectionASelectedSegmentTakesItsFieldColours) {
  Portal f(2);
  f.solve();
  struct Case {
    const char* name;
    ColorMode mode;
    bool deformed, wireframe, ghost, local_axes;
  };
  const Case cases[] = {
      {"von Mises undeformed", ColorMode::VonMises, false, false, true, false},
      {"von Mises deformed, ghost", ColorMode::VonMises, true, true, true, false},
      {"displacement deformed", ColorMode::Displacement, true, false, false, false},
      {"safety factor undeformed", ColorMode::SafetyFactor, false, true, true, false},
      {"by section, local axes", ColorMode::BySection, false, false, true, true},
  };
  for (const bool dark : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (dark ? ", dark" : ", light"));
      f.view.color_mode = k.mode;
      f.view.deformed = k.deformed;
      f.view.wireframe = k.wireframe;
      f.view.ghost = k.ghost;
      f.view.local_axes = k.local_axes;
      f.view.selected_segments.clear();
      const Scene nothing_selected = f.build(dark);
      f.view.selected_segments = {f.beam};
      const Scene live = f.build(dark);
      SceneInputs in = f.inputs();
      in.show_selection = false;
      const Scene captured = build_scene(in, 7, dark);
      const Rgba blue = selection_color(dark);
      EXPECT_GT(count_color(live, blue), 0u) << "the live view shows the selection";
      EXPECT_EQ(count_color(captured, blue), 0u);
      EXPECT_TRUE(same_vertices(captured.tris, nothing_selected.tris));
      EXPECT_TRUE(same_vertices(captured.lines, nothing_selected.lines));
      EXPECT_TRUE(same_vertices(captured.wire, nothing_selected.wire));
      if (!k.local_axes && !k.deformed) {
        EXPECT_EQ(live.lines.size(), captured.lines.size() + 6) << "the selection's axes";
      }
    }
  }
  EXPECT_EQ(selection_color(false), k_selection);
}

TEST(Scene, SegmentWithCoincidentJointsDrawsNothingAndBreaksNothing) {
  Frame f;
  const Id a = f.node({10, 20, 30});
  const Id b = f.node({10, 20, 30});
  const Id c = f.node({500, 20, 30});
  const Id zero = f.segment(a, b, RectTube{40, 30, 3});
  const Id round = f.segment(b, b, RoundTube{20, 2});
  f.segment(b, c, RoundTube{20, 2});
  f.view.selected_segments = {zero, round};
  f.view.show_mesh = true;
  f.meshed();
  const Scene solid = f.build();
  expect_sound(solid);
  // Only the real segment's tube, the three joints and the mesh markers of the three segments.
  EXPECT_EQ(solid.tris.size(), 48u + 3 * 24 + 3 * 24);
  EXPECT_EQ(solid.lines.size(), 12u) << "local axes of the two selected ones";
  f.view.wireframe = true;
  const Scene wire = f.build();
  expect_sound(wire);
  ASSERT_EQ(wire.wire.size(), 6u);
  EXPECT_EQ(wire.wire[0].pos, wire.wire[1].pos);
  // Deformed by a made-up result over the same mesh: still finite.
  CaseResult r;
  r.displacements.assign(f.mesh->nodes.size(), {1, 0, 0, 0, 0, 0});
  r.max_displacement = 1;
  for (std::size_t e = 0; e < f.mesh->elements.size(); ++e)
    r.elements.emplace_back(ElementResult{});
  f.view.deformed = true;
  f.view.wireframe = false;
  SceneInputs in = f.inputs();
  in.case_result = &r;
  expect_sound(build_scene(in, 1, false));
}

TEST(Scene, NonFiniteResultsStayLocal) {
  Portal f(2);
  f.solve();
  CaseResult r = f.result();
  const FeMesh& mesh = *f.mesh;
  // One station of element 0 is NaN, element 1 is NaN throughout, node n2 of element 3 is NaN,
  // and so is the recorded largest displacement.
  r.elements[0]->stations[2].sigma_vm = k_nan;
  for (Station& st : r.elements[1]->stations) st.sigma_vm = k_nan;
  r.displacements[mesh.elements[3].n2] = {k_nan, 0, 0, 0, 0, 0};
  r.max_displacement = k_nan;
  f.view.deformed = true;
  f.view.wireframe = true;
  f.view.ghost = false;
  f.view.color_mode = ColorMode::VonMises;
  SceneInputs in = f.inputs();
  in.case_result = &r;
  const Scene s = build_scene(in, 1, false);
  expect_sound(s);
  ASSERT_EQ(s.wire.size(), 2u * 3) << "the element on the broken node is left out";
  const auto colors = wire_colors(s);
  EXPECT_EQ(colors[1], k_selection) << "no finite value: the no-value colour";
  EXPECT_NE(colors[0], colors[2]) << "the scale still spreads over the finite values";
  // The automatic scale comes from the finite displacements.
  double largest = 0;
  for (std::size_t e = 0; e < 3; ++e)
    for (int end = 0; end < 2; ++end) {
      const std::size_t n = end == 0 ? mesh.elements[e].n1 : mesh.elements[e].n2;
      const Vec3 p = to_double(s.wire[2 * e + end].pos);
      largest = std::max(largest, std::hypot(p[0] - mesh.nodes[n][0], p[1] - mesh.nodes[n][1],
                                             p[2] - mesh.nodes[n][2]));
    }
  EXPECT_GT(largest, 0.01 * std::hypot(1000.0, 1000.0));
  EXPECT_LE(largest, 0.1 * std::hypot(1000.0, 1000.0) + 1e-3);
  // The undeformed model in the same colouring: the column keeps its finite maximum.
  f.view.deformed = false;
  const Scene u = build_scene(in, 1, false);
  expect_sound(u);
  for (const Rgba& c : wire_colors(u))
    for (float ch : c) EXPECT_TRUE(std::isfinite(ch));
}

TEST(Scene, ListsAreReservedOnce) {
  Portal f(4);
  f.solve();
  f.view.deformed = true;
  f.view.show_mesh = true;
  f.view.local_axes = true;
  for (bool wire : {false, true}) {
    f.view.wireframe = wire;
    const Scene s = f.build();
    EXPECT_LE(s.tris.size(), s.tris.capacity());
    // Reserved up front and never grown: capacity is what was asked for, not a doubling.
    EXPECT_LE(s.tris.capacity(), s.tris.size() + 48 * 8 + 24 * 4);
    EXPECT_LE(s.lines.capacity(), s.lines.size() + 64);
  }
}

}  // namespace
}  // namespace talvorn::app
