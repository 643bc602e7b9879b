// Values no analysis can use (a null of the project file reads as NaN) stop every run with a
// message naming the segment, instead of a mechanism or a reassuring safety factor.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "solve_chain.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/solve_error.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn::testing {
namespace {

// NaN compares false with every number, itself included, so a check written as "value <= 0 is
// refused" lets it through. The cases called null use it to prove that missing values are tested
// for on their own.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Selects both the error alternative and the opening of the message that a case must produce. The
// test treats whatever is neither Usable nor BadMaterial as a section error, so a further
// enumerator needs its own branch there.
enum class Want { Usable, BadMaterial, BadSection };

// The reason is looked up as a substring of the error text. An empty one is found in every string,
// so a refused case that keeps the default would check only the kind of error and the segment.
struct ValueCase {
  const char* name;
  std::function<void(Material&, Section&)> edit;
  Want want;
  const char* reason = "";
};

// A set of properties accepted as it stands, so that a case changing one field fails for that
// field alone. The values agree with each other: j is iy + iz = 1.2e5 and wt is wy + wz = 5600. As
// circular is true, the bending moduli are required.
SectionProperties custom_props() {
  SectionProperties p;
  p.a = 300.0;
  p.iy = p.iz = 6e4;
  p.j = 1.2e5;
  p.asy = p.asz = 150.0;
  p.wy = p.wz = 2800.0;
  p.wt = 5600.0;
  p.circular = true;
  return p;
}

TEST(SegmentChecks, UnusableMaterialsAndSectionsAreRefusedNamingTheSegment) {
  // Limits are probed on both sides. A 40 mm tube with a 20 mm wall is usable because the wall
  // equals the radius, while 30 mm in a 42.4 mm tube exceeds 21.2 mm. For the I-beam, 100 − 2·60
  // leaves a web of -20 mm.
  const ValueCase cases[] = {
      {"library values", [](Material&, Section&) {}, Want::Usable},
      {"nu 0.5 and density 0 are physical",
       [](Material& m, Section&) {
         // The upper end of the range for nu is included and the lower end is not: 0.5 passes
         // here, whereas -1 is refused further down. Density differs from E and fy in that zero is
         // allowed.
         m.nu = 0.5;
         m.density = 0.0;
       },
       Want::Usable},
      {"a tube whose wall reaches the centre is a bar",
       [](Material&, Section& s) { s.shape = RoundTube{40, 20}; }, Want::Usable},
      {"E null", [](Material& m, Section&) { m.e = k_nan; }, Want::BadMaterial,
       "E absent ou non numérique"},
      {"E zero", [](Material& m, Section&) { m.e = 0.0; }, Want::BadMaterial,
       "E = 0 MPa (nombre positif attendu)"},
      {"E negative", [](Material& m, Section&) { m.e = -210000.0; }, Want::BadMaterial,
       "E = -210000 MPa"},
      {"E infinite", [](Material& m, Section&) { m.e = k_inf; }, Want::BadMaterial,
       "(nombre fini attendu)"},
      {"nu null", [](Material& m, Section&) { m.nu = k_nan; }, Want::BadMaterial,
       "coefficient de Poisson nu absent ou non numérique"},
      {"nu above one half", [](Material& m, Section&) { m.nu = 0.7; }, Want::BadMaterial,
       "nu = 0.7 (entre -1 et 0.5 attendu)"},
      {"nu minus one", [](Material& m, Section&) { m.nu = -1.0; }, Want::BadMaterial,
       "entre -1 et 0.5"},
      {"density null", [](Material& m, Section&) { m.density = k_nan; }, Want::BadMaterial,
       "masse volumique absent"},
      {"density negative", [](Material& m, Section&) { m.density = -7.85e-9; },
       Want::BadMaterial, "(nombre positif ou nul attendu)"},
      {"fy null", [](Material& m, Section&) { m.fy = k_nan; }, Want::BadMaterial,
       "limite élastique fy absent ou non numérique"},
      {"fy zero", [](Material& m, Section&) { m.fy = 0.0; }, Want::BadMaterial,
       "fy = 0 MPa"},
      {"tube diameter null", [](Material&, Section& s) { s.shape = RoundTube{k_nan, 2.5}; },
       Want::BadSection, "d absent ou non numérique"},
      {"tube wall thicker than the radius",
       [](Material&, Section& s) { s.shape = RoundTube{42.4, 30}; }, Want::BadSection,
       "épaisseur t = 30 mm plus grande que le rayon (21.2 mm)"},
      {"bar of zero diameter", [](Material&, Section& s) { s.shape = RoundBar{0}; },
       Want::BadSection, "d = 0 mm"},
      {"rectangular tube wall beyond half a side",
       [](Material&, Section& s) { s.shape = RectTube{40, 80, 25}; }, Want::BadSection,
       "plus grande que la moitié du petit côté (20 mm)"},
      {"rectangle of negative width", [](Material&, Section& s) { s.shape = RectBar{40, -8}; },
       Want::BadSection, "b = -8 mm"},
      {"I-beam flanges taller than the beam",
       [](Material&, Section& s) { s.shape = IBeam{100, 55, 4.1, 60}; }, Want::BadSection,
       "âme de hauteur négative (h − 2·tf = -20 mm)"},
      {"I-beam web wider than the flanges",
       [](Material&, Section& s) { s.shape = IBeam{100, 55, 60, 5.7}; }, Want::BadSection,
       "âme tw = 60 mm plus large que les ailes"},
      {"I-beam web null", [](Material&, Section& s) { s.shape = IBeam{100, 55, k_nan, 5.7}; },
       Want::BadSection, "tw absent"},
      {"custom section as entered", [](Material&, Section& s) { s.shape = Custom{custom_props()}; },
       Want::Usable},
      {"custom area null",
       [](Material&, Section& s) {
         Custom c{custom_props()};
         c.props.a = k_nan;
         s.shape = c;
       },
       Want::BadSection, "a absent ou non numérique"},
      {"custom torsion constant zero",
       [](Material&, Section& s) {
         // Zero is refused for a custom torsion constant just as a negative value would be, since
         // a property of this kind has to be strictly positive.
         Custom c{custom_props()};
         c.props.j = 0.0;
         s.shape = c;
       },
       Want::BadSection, "j = 0 mm⁴"},
      {"custom negative shear area",
       [](Material&, Section& s) {
         Custom c{custom_props()};
         c.props.asz = -1.0;
         s.shape = c;
       },
       Want::BadSection, "asz = -1 mm²"},
      {"round custom without its bending modulus",
       [](Material&, Section& s) {
         Custom c{custom_props()};
         // The modulus is needed here because custom_props() declares the section circular. The
         // same zero is accepted two cases below, where stress points take the place of the
         // moduli.
         c.props.wy = 0.0;
         s.shape = c;
       },
       Want::BadSection, "wy = 0 mm³"},
      {"custom with stress points needs no moduli",
       [](Material&, Section& s) {
         Custom c{custom_props()};
         c.props.circular = false;
         // Both bending moduli are cleared, so the case passes only if the checks leave them alone
         // once the section is not circular and has stress points.
         c.props.wy = c.props.wz = 0.0;
         c.props.stress_points = {{10, 10}, {-10, -10}};
         s.shape = c;
       },
       Want::Usable},
      {"custom stress point null",
       [](Material&, Section& s) {
         Custom c{custom_props()};
         c.props.circular = false;
         // The first point is sound and the second has one missing coordinate, so every point must
         // be examined and not just the first. The moduli keep their valid values, which leaves
         // the coordinate as the only possible cause.
         c.props.stress_points = {{10, 10}, {k_nan, -10}};
         s.shape = c;
       },
       Want::BadSection, "point de contrainte"},
      {"dimensions too large for the properties",
       [](Material&, Section& s) { s.shape = RoundBar{1e100}; }, Want::BadSection,
       "propriétés de section non finies"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame for each case keeps the records added by one case out of the next.
    Frame f;
    const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), d = f.node(1000, 500, 0);
    f.add_beam(a, b, 2);
    // The faulty segment comes second so that an error blaming the first segment it meets, or a
    // default id, would not pass.
    const Id bad = f.add_beam(b, d, 2);
    // The faulty records belong to the second segment only.
    Material material = f.model.materials.at(f.steel);
    // Material and section are copies. Editing the frame's own records instead would also spoil
    // the first segment, and the id reported would no longer prove anything.
    Section section = f.model.sections.at(f.section);
    material.name = "Acier douteux";
    section.name = "Profil douteux";
    c.edit(material, section);
    f.model.segments.at(bad).material = add_material(f.model, material);
    f.model.segments.at(bad).section = add_section(f.model, section);

    // Preparing the elements is enough to trigger the checks, so these cases need no supports or
    // loads.
    const auto got = prepare_elements(f.model, build_fe_mesh(f.model));
    if (c.want == Want::Usable) {
      // GoogleTest evaluates the streamed text only when the expectation fails, so error() is not
      // read from a result that holds a value.
      EXPECT_TRUE(got.has_value()) << solve_error_text(got.error());
      continue;
    }
    // This has to be an ASSERT because the lines below read error(). A failure ends the whole
    // test, and the remaining cases are then not run.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(solve_error_segment(got.error()), bad);
    const std::string text = solve_error_text(got.error());
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    if (c.want == Want::BadMaterial) {
      ASSERT_TRUE(std::holds_alternative<InvalidMaterial>(got.error())) << text;
      const std::string head =
          fmt::format("Le segment {} a un matériau invalide (« Acier douteux ») : ", bad);
      // Calling rfind with position 0 can match only at the very start, so a result of 0 means
      // that the text begins with this head. The invalid record is thus quoted by its own name
      // along with the segment id.
      EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    } else {
      ASSERT_TRUE(std::holds_alternative<InvalidSection>(got.error())) << text;
      const std::string head =
          fmt::format("Le segment {} a une section invalide (« Profil douteux ») : ", bad);
      EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    }
  }
}

// Values that are each finite but out of any scale overflow (or vanish) in the element's
// stiffness: the run names the segment and the value instead of calling the frame a mechanism.
TEST(SegmentChecks, StiffnessOutOfScaleNamesTheSegmentAndTheValue) {
  struct Row {
    const char* name;
    std::function<void(Model&, Segment&, Material&, Section&)> edit;
    const char* value;  // empty: the segment is usable
  };
  // Each value passes a test for being finite and positive, so only the computed stiffness can
  // reveal the problem. In the product case, 1e160 · 1e155 = 1e315 exceeds the largest double,
  // about 1.8e308, although both factors are representable. E is the value the message must quote
  // there.
  const Row rows[] = {
      {"stiff but representable",
       [](Model&, Segment&, Material& m, Section&) { m.e = 1e12; }, ""},
      {"E of 1e308", [](Model&, Segment&, Material& m, Section&) { m.e = 1e308; },
       "E = 1e+308 MPa"},
      {"second moment of 1e308",
       [](Model&, Segment&, Material&, Section& s) {
         SectionProperties p = custom_props();
         // Finite by itself, but multiplying it by a modulus of 2 MPa or more already overflows a
         // double.
         p.iy = 1e308;
         s.shape = Custom{p};
       },
       "Iy = 1e+308 mm⁴"},
      {"modulus times inertia overflows",
       [](Model&, Segment&, Material& m, Section& s) {
         m.e = 1e160;
         SectionProperties p = custom_props();
         p.iz = 1e155;
         s.shape = Custom{p};
       },
       "E = 1e+160 MPa"},
      {"section area so small the axial term vanishes",
       [](Model&, Segment&, Material&, Section& s) {
         SectionProperties p = custom_props();
         // A subnormal double: it lies below the smallest normal value, about 2.2e-308, yet it is
         // still greater than zero, so a check on the sign of the area accepts it.
         p.a = 1e-315;
         s.shape = Custom{p};
       },
       "A = 1e-315 mm²"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Frame f;
    const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 0, 800);
    f.add_beam(a, b, 2);
    const Id bad = f.add_beam(b, c, 2);
    Material material = f.model.materials.at(f.steel);
    Section section = f.model.sections.at(f.section);
    // The edit runs before the two ids are assigned below. A row that set the segment's material
    // or section directly would have its change overwritten.
    row.edit(f.model, f.model.segments.at(bad), material, section);
    f.model.segments.at(bad).material = add_material(f.model, material);
    f.model.segments.at(bad).section = add_section(f.model, section);
    LoadCase lc;
    lc.name = "C";
    // The support and the load make the frame solvable, which the usable row needs in order to
    // reach its OK message.
    lc.supports = {fixed(a)};
    lc.loads = {NodalForce{c, {0, 100, 0}}};
    const Id id = add_load_case(f.model, lc);
    const FeMesh mesh = build_fe_mesh(f.model);
    // The full static run is used here, not just the preparation, because the user sees its
    // message and that message carries the prefix about preparation.
    const StaticResults r = run_static_analysis(f.model, mesh, {id}, [](const std::string&, float) {});
    // One message is expected either way: the line for the solved case, or the error that stopped
    // the run before any case.
    ASSERT_EQ(r.messages.size(), 1u);
    if (*row.value == '\0') {
      EXPECT_EQ(r.messages[0].rfind("Cas « C » : OK", 0), 0u) << r.messages[0];
      continue;
    }
    EXPECT_EQ(r.problem_segment, bad);
    const std::string head = fmt::format(
        "Erreur de préparation : Le segment {} a une rigidité non représentable : ", bad);
    EXPECT_EQ(r.messages[0].rfind(head, 0), 0u) << r.messages[0];
    EXPECT_NE(r.messages[0].find(row.value), std::string::npos) << r.messages[0];
    EXPECT_EQ(r.messages[0].find("mécanisme"), std::string::npos);
  }
}

// The same broken material is given to a rigid segment and to a disabled one. If either were
// checked against its record, the missing E would make the preparation fail, so plain success is
// the whole proof. The first beam keeps the sound material and still yields ordinary elements.
TEST(SegmentChecks, RigidAndDisabledSegmentsDoNotConsultTheirRecords) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 300, 0);
  f.add_beam(a, b, 2);
  Material broken = f.model.materials.at(f.steel);
  broken.e = k_nan;
  const Id m = add_material(f.model, broken);
  const Id rigid = f.add_beam(b, c, 1);
  f.model.segments.at(rigid).rigid = true;
  f.model.segments.at(rigid).material = m;
  const Id off = f.add_beam(a, c, 1);
  f.model.segments.at(off).disabled = true;
  f.model.segments.at(off).material = m;
  EXPECT_TRUE(prepare_elements(f.model, build_fe_mesh(f.model)).has_value());
}

TEST(SegmentChecks, OrientationsAndCoordinatesThatAreNotFiniteAreReported) {
  struct Row {
    const char* name;
    std::function<void(Model&, Segment&)> edit;
    const char* reason;  // empty: the segment is usable
  };
  // Two kinds of fault are mixed: values that are not finite, and finite ones that go wrong when
  // used. For the vector (0, 1e200, 1e200), each square would be 1e400, which overflows to
  // infinity, so no local frame can be derived. A coordinate of 1e150 still has a representable
  // square, and it is the limit of 1e12 mm that refuses it.
  const Row rows[] = {
      {"reference vector", [](Model&, Segment& s) { s.orientation = RefVector{{0, 1, 0}}; }, ""},
      // Parallel to the beam: the automatic frame stands in, as for any vector without a
      // usable normal part.
      {"reference vector along the beam",
       [](Model&, Segment& s) { s.orientation = RefVector{{5, 0, 0}}; }, ""},
      {"infinite reference vector",
       [](Model&, Segment& s) { s.orientation = RefVector{{0, k_inf, 1}}; },
       "vecteur de référence non fini (0, inf, 1)"},
      {"reference vector null",
       [](Model&, Segment& s) { s.orientation = RefVector{{k_nan, 0, 1}}; },
       "vecteur de référence non fini (nan, 0, 1)"},
      {"reference vector too large to square",
       [](Model&, Segment& s) { s.orientation = RefVector{{0, 1e200, 1e200}}; },
       "repère local indéterminé"},
      {"roll null", [](Model&, Segment& s) { s.orientation = Roll{k_nan}; },
       "angle de rotation non fini (nan)"},
      {"infinite end coordinate",
       [](Model& m, Segment& s) { m.nodes.at(s.b).pos[1] = k_inf; },
       "coordonnées non finies au nœud"},
      {"end coordinate null", [](Model& m, Segment& s) { m.nodes.at(s.b).pos[2] = k_nan; },
       "coordonnées non finies au nœud"},
      // Finite but out of any scale: named here, and the sound segment before it is not called
      // too short for a model a light-year wide.
      {"end coordinate of 1e308", [](Model& m, Segment& s) { m.nodes.at(s.b).pos[0] = -1e308; },
       "coordonnée hors d'échelle au nœud 5 (x = -1e+308 mm, au plus 1000000000000 mm)"},
      {"end coordinate of 1e150", [](Model& m, Segment& s) { m.nodes.at(s.b).pos[1] = 1e150; },
       "coordonnée hors d'échelle au nœud 5 (y = 1e+150 mm"},
  };
  // Every row has the same outcome for a beam and for a rigid segment. Being rigid spares a
  // segment the checks on its material, as the test above shows, but not those on its geometry.
  for (const bool rigid : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (rigid ? " (rigid)" : ""));
      Frame f;
      // Node c is the end b of the second segment, which the rows modify, and two of them quote it
      // as node 5. If the frame handed out ids in another order, those expected texts would have
      // to follow.
      const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 0, 800);
      f.add_beam(a, b, 2);
      const Id s = f.add_beam(b, c, 2);
      f.model.segments.at(s).rigid = rigid;
      row.edit(f.model, f.model.segments.at(s));
      const auto got = prepare_elements(f.model, build_fe_mesh(f.model));
      if (*row.reason == '\0') {
        EXPECT_TRUE(got.has_value()) << solve_error_text(got.error());
        continue;
      }
      ASSERT_FALSE(got.has_value());
      ASSERT_TRUE(std::holds_alternative<InvalidGeometry>(got.error()))
          << solve_error_text(got.error());
      EXPECT_EQ(solve_error_segment(got.error()), s);
      const std::string text = solve_error_text(got.error());
      EXPECT_EQ(text.rfind(fmt::format("Le segment {} a une géométrie invalide : ", s), 0), 0u);
      EXPECT_NE(text.find(row.reason), std::string::npos) << text;
    }
  }
}

// A mesh large enough that its elements are computed on several threads: the error reported is
// still that of the lowest faulty segment, whether found by the checks or while computing the
// elements, and the elements are those of a run on one thread.
TEST(SegmentChecks, LargeMeshesReportTheLowestFaultySegment) {
  enum class Fault { None, Frame, Material };
  struct Row {
    const char* name;
    Fault early, late;  // faults of the 10th and of the 50th of 60 segments
    // Position in the list of segments, counted from zero, not a segment id. The value 60 is one
    // past the last position and so cannot stand for a real segment.
    std::size_t want;   // index of the segment reported; 60: none
  };
  const Row rows[] = {
      {"none", Fault::None, Fault::None, 60},
      {"a frame, then a material", Fault::Frame, Fault::Material, 10},
      {"a material, then a frame", Fault::Material, Fault::Frame, 10},
      {"two frames", Fault::Frame, Fault::Frame, 10},
      {"a late frame", Fault::None, Fault::Frame, 50},
  };
  // The thread count is shared state outside the model, so the value found here is put back once
  // both runs are done.
  const int threads_before = linear_algebra_threads();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Frame f;
    std::vector<Id> segments;
    Id last = f.node(0, 0, 0);
    for (int i = 0; i < 60; ++i) {
      // The y coordinate cycles through 0, 100 and 200 mm, so neighbouring segments do not all
      // point the same way. Elements stored in the wrong slot would then show up as different
      // global matrices.
      const Id next = f.node(1000.0 * (i + 1), 100.0 * (i % 3), 0);
      segments.push_back(f.add_beam(last, next, 100));
      last = next;
    }
    // Gives one segment a fault that the geometry error must report, or a material id meant to
    // match no record. With Fault::None the segment is left as it is.
    const auto spoil = [&](std::size_t at, Fault fault) {
      Segment& seg = f.model.segments.at(segments[at]);
      if (fault == Fault::Frame) seg.orientation = RefVector{{0, 1e200, 1e200}};
      if (fault == Fault::Material) seg.material = 9999;
    };
    spoil(10, row.early);
    spoil(50, row.late);
    const FeMesh mesh = build_fe_mesh(f.model);
    set_linear_algebra_threads(4);
    const auto shared = prepare_elements(f.model, mesh);
    set_linear_algebra_threads(1);
    const auto alone = prepare_elements(f.model, mesh);
    // Restored before the first ASSERT, because a failed one returns from the function and would
    // leave the following tests running on one thread.
    set_linear_algebra_threads(threads_before);
    if (row.want == 60) {
      ASSERT_TRUE(shared.has_value()) << solve_error_text(shared.error());
      ASSERT_TRUE(alone.has_value());
      ASSERT_EQ(shared->size(), alone->size());
      for (std::size_t e = 0; e < shared->size(); ++e) {
        // An entry may be empty, so both are tested before being dereferenced.
        ASSERT_TRUE((*shared)[e] && (*alone)[e]);
        // Exact equality is intended: sharing the work between threads must not change even the
        // last bit of a matrix.
        EXPECT_EQ((*shared)[e]->k_global, (*alone)[e]->k_global);
        EXPECT_EQ((*shared)[e]->m_global, (*alone)[e]->m_global);
      }
      continue;
    }
    for (const auto* got : {&shared, &alone}) {
      ASSERT_FALSE(got->has_value());
      EXPECT_EQ(solve_error_segment(got->error()), segments[row.want]);
      // Picks the fault of the segment that should be reported. For "a material, then a frame"
      // that is the early one, a material, so the error must not be a geometry error even though a
      // frame fault exists further on.
      const bool frame = (row.want == 10 ? row.early : row.late) == Fault::Frame;
      EXPECT_EQ(std::holds_alternative<InvalidGeometry>(got->error()), frame)
          << solve_error_text(got->error());
    }
  }
}

// A portal of 3 m columns and a 4 m beam whose first column ends in a short segment of `stub`
// mm, the beam starting at its far end.
struct StubbedPortal {
  Frame f;
  Id stub_segment = 0, load_case = 0;
  explicit StubbedPortal(double stub) {
    // Node b2 is offset along x, in line with the beam, so the stub shortens the beam and leaves
    // the 4000 mm span between the columns unchanged.
    const Id a = f.node(0, 0, 0), b = f.node(0, 0, 3000), b2 = f.node(stub, 0, 3000);
    const Id c = f.node(4000, 0, 3000), d = f.node(4000, 0, 0);
    f.add_beam(a, b, 4);
    stub_segment = f.add_beam(b, b2, 1);
    f.add_beam(b2, c, 4);
    f.add_beam(d, c, 4);
    LoadCase lc;
    lc.name = "Vent";
    lc.supports = {fixed(a), fixed(d)};
    // The force acts on the column side of the stub, so whatever share the second column carries
    // has to pass through the short segment.
    lc.loads.push_back(NodalForce{b, {1000, 0, 0}});
    load_case = add_load_case(f.model, lc);
  }
};

TEST(SegmentChecks, SegmentsShorterThanTheToleranceAreRefusedByEveryAnalysis) {
  // The rows show which tolerance rules. With the weld tolerance at zero, 0.6 mm passes and 0.4 mm
  // fails against 0.5 mm. A stub of 0.55 mm is longer than that, yet it is refused when the weld
  // tolerance is 0.6 mm, so a tolerance that is set replaces the one taken from the diagonal.
  struct Row {
    double stub;           // mm
    double weld;           // mm
    double shortest;       // mm, 0 when the stub is accepted
  };
  // The portal's diagonal is 5000 mm: 1e-4 of it stands in for a zero weld tolerance.
  const Row rows[] = {{1.0, 0.5, 0.0},  {0.01, 0.5, 0.5}, {0.001, 0.5, 0.5}, {1e-6, 0.5, 0.5},
                      {0.6, 0.0, 0.0},  {0.4, 0.0, 0.5},  {0.01, 0.0, 0.5},  {1e-6, 0.0, 0.5},
                      {0.7, 0.6, 0.0},  {0.55, 0.6, 0.6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("stub {} mm, weld tolerance {} mm", row.stub, row.weld));
    StubbedPortal p(row.stub);
    p.f.model.settings.weld_tolerance = row.weld;
    const FeMesh mesh = build_fe_mesh(p.f.model);
    const StaticResults r = run_static_analysis(p.f.model, mesh, {p.load_case}, no_progress());
    // Comparing doubles exactly is sound here, since the value is a literal from the table and not
    // a computed one.
    if (row.shortest == 0.0) {
      EXPECT_EQ(r.cases.size(), 1u) << r.messages.back();
      continue;
    }
    EXPECT_TRUE(r.cases.empty());
    EXPECT_EQ(r.problem_segment, p.stub_segment);
    ASSERT_EQ(r.messages.size(), 1u);
    const SolveError want = SegmentTooShort{p.stub_segment, row.stub, row.shortest};
    const auto prepared = prepare_elements(p.f.model, mesh);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(std::get<SegmentTooShort>(prepared.error()).tolerance, row.shortest);
    // The margin is relative to the stub, so a length of 1e-6 mm is checked as strictly as one of
    // 0.4 mm.
    EXPECT_NEAR(std::get<SegmentTooShort>(prepared.error()).length, row.stub, 1e-9 * row.stub);
    // Both values of the flag are run, since a refusal made in only one of the two modal paths
    // would leave the other to solve the short segment.
    for (const bool sparse : {false, true}) {
      const auto modal = modal_solve(p.f.model, mesh, nullptr, 4, sparse, no_progress());
      ASSERT_FALSE(modal.has_value());
      EXPECT_TRUE(std::holds_alternative<SegmentTooShort>(modal.error()));
    }
  }
  // Text and segment id are both obtained from the error alone, with no model at hand.
  EXPECT_EQ(solve_error_text(SegmentTooShort{12, 0.01, 0.5}),
            "Le segment 12 est trop court (0.01 mm, sous la tolérance de 0.5 mm) — fusionner ses "
            "nœuds");
  EXPECT_EQ(solve_error_segment(SegmentTooShort{12, 0.01, 0.5}), Id{12});
}

TEST(SegmentChecks, AMeshTooLargeForMemoryIsRefusedBeforeAnythingIsAllocated) {
  // A damaged file asking for ten thousand elements on each of 300 segments: three million.
  Frame f;
  std::vector<Id> nodes;
  // One node more than there are segments: 301 nodes for a chain of 300.
  for (int i = 0; i <= 300; ++i) nodes.push_back(f.node(1000.0 * i, 0, 0));
  for (int i = 0; i < 300; ++i) f.add_beam(nodes[i], nodes[i + 1], k_max_subdivisions);
  LoadCase lc;
  lc.name = "Lourd";
  lc.supports = {fixed(nodes.front())};
  lc.loads.push_back(NodalForce{nodes.back(), {0, 0, -10}});
  const Id id = add_load_case(f.model, lc);

  const FeMesh mesh = build_fe_mesh(f.model);
  // The refused mesh keeps the count it would have had, 300 · 10,000, so the message can state it
  // although no element was created.
  EXPECT_EQ(mesh.refused_elements, 3'000'000u);
  EXPECT_TRUE(mesh.elements.empty());
  // Only the nodes of the model remain, and each segment keeps its entry. This is what lets the
  // refused mesh still match its model in the check below.
  EXPECT_EQ(mesh.nodes.size(), 301u);
  EXPECT_EQ(mesh.segment_elements.size(), 300u);
  EXPECT_TRUE(mesh_matches_model(f.model, mesh));

  // The limit may depend on the machine, so the test bounds it and formats the expected message
  // with the actual value instead of a fixed number.
  const std::size_t limit = analysis_element_limit();
  EXPECT_LE(limit, k_max_mesh_elements);
  EXPECT_GE(limit, 100'000u);  // every machine that runs this holds a large frame
  const std::string want = fmt::format(
      "Erreur de préparation : Maillage trop grand : 3000000 éléments pour au plus {} — réduire "
      "les subdivisions des segments",
      limit);
  const StaticResults r = run_static_analysis(f.model, mesh, {id}, no_progress());
  EXPECT_TRUE(r.cases.empty());
  // The size comes from all segments together, so no single one is named.
  EXPECT_EQ(r.problem_segment, std::nullopt);
  EXPECT_EQ(r.messages, std::vector<std::string>{want});
  const auto modal = modal_solve(f.model, mesh, nullptr, 4, true, no_progress());
  ASSERT_FALSE(modal.has_value());
  EXPECT_EQ(modal.error(), (SolveError{MeshTooLarge{3'000'000u, limit}}));
  f.model.configurations = {{"sans", {}}};
  EXPECT_EQ(study_solve(f.model, mesh, {id}, no_progress()).messages,
            std::vector<std::string>{want});

  // Cut less finely, the same model meshes as usual.
  for (auto& [sid, seg] : f.model.segments) seg.subdivisions = 10;
  const FeMesh fine = build_fe_mesh(f.model);
  // Zero is the sign that the mesh was not refused: 300 segments of 10 elements give the 3000
  // counted below.
  EXPECT_EQ(fine.refused_elements, 0u);
  EXPECT_EQ(fine.elements.size(), 3000u);
}

// A cantilever stressed far beyond its yield strength, with that strength left empty in the
// file: every analysis must refuse it rather than call it safe.
struct OverstressedCantilever {
  Frame f;
  Id base, tip, beam, load_case;
  OverstressedCantilever() {
    base = f.node(0, 0, 0);
    tip = f.node(2000, 0, 0);
    beam = f.add_beam(base, tip, 4);
    LoadCase lc;
    lc.name = "Surcharge";
    lc.supports = {fixed(base)};
    // At 2000 mm from the support, this force produces a bending moment of 2500 · 2000 = 5,000,000
    // N·mm at the base.
    lc.loads.push_back(NodalForce{tip, {0, 0, -2500}});
    load_case = add_load_case(f.model, lc);
    f.model.sensors = {{"bout", tip}};
  }
};

TEST(SegmentChecks, EveryRunRefusesAnEmptyYieldStrength) {
  OverstressedCantilever oc;
  // With the yield strength set, the beam is reported overstressed.
  {
    // This first run proves that the model really is overstressed. Without it, the refusals below
    // would not show that a misleading safety factor was avoided.
    const StaticResults r = run_static_analysis(oc.f.model, build_fe_mesh(oc.f.model),
                                                {oc.load_case}, no_progress());
    ASSERT_EQ(r.cases.size(), 1u);
    EXPECT_GT(r.cases.at(oc.load_case).max_von_mises, 1000.0);
    EXPECT_LT(r.cases.at(oc.load_case).min_safety_factor, 1.0);
  }
  // The frame's own material is edited in place, because the beam refers to it. The rest of the
  // model stays as it was in the run that succeeded.
  oc.f.model.materials.at(oc.f.steel).fy = k_nan;
  const FeMesh mesh = build_fe_mesh(oc.f.model);
  const std::string want =
      fmt::format("Erreur de préparation : Le segment {} a un matériau invalide (« Acier ») : "
                  "limite élastique fy absent ou non numérique",
                  oc.beam);

  const StaticResults r = run_static_analysis(oc.f.model, mesh, {oc.load_case}, no_progress());
  EXPECT_TRUE(r.cases.empty());
  EXPECT_EQ(r.problem_segment, oc.beam);
  // The whole list is compared, so the error must be the only message, with no result or warning
  // beside it.
  EXPECT_EQ(r.messages, std::vector<std::string>{want});

  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    const auto modal = modal_solve(oc.f.model, mesh, nullptr, 4, sparse, no_progress());
    ASSERT_FALSE(modal.has_value());
    EXPECT_TRUE(std::holds_alternative<InvalidMaterial>(modal.error()));
  }

  oc.f.model.configurations = {{"sans", {}}};
  const StudyResults study = study_solve(oc.f.model, mesh, {oc.load_case}, no_progress());
  EXPECT_EQ(study.problem_segment, oc.beam);
  EXPECT_EQ(study.messages, std::vector<std::string>{want});
  // A refused study still lists its combinations, two for the one configuration given. Each
  // reports nothing solved and names the load case as unsolved, so the gap is visible in the
  // results.
  ASSERT_EQ(study.combinations.size(), 2u);
  for (const CombinationResult& c : study.combinations) {
    EXPECT_EQ(c.solved_count, 0u);
    EXPECT_EQ(c.unsolved, std::vector<std::string>{"Surcharge"});
  }
}

TEST(SegmentChecks, ZeroStiffnessGivesAnErrorNotRigidBodyModes) {
  OverstressedCantilever oc;
  oc.f.model.settings.shear_deformation = false;
  // With E at zero the beam resists nothing while its mass remains, so an eigenvalue solver could
  // return modes of zero frequency that look like a free body. An error naming the beam is
  // required from both solver paths.
  oc.f.model.materials.at(oc.f.steel).e = 0.0;
  const FeMesh mesh = build_fe_mesh(oc.f.model);
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    const auto modal = modal_solve(oc.f.model, mesh, nullptr, 6, sparse, no_progress());
    ASSERT_FALSE(modal.has_value());
    EXPECT_EQ(solve_error_segment(modal.error()), oc.beam);
  }
}

}  // namespace
}  // namespace talvorn::testing
