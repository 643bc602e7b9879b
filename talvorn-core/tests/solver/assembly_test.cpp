/*
 * Runs small models, many of them frames with steel beams, through the steps before a linear solve
 * and checks each step's output against worked values or a second calculation. A model is meshed
 * by build_fe_mesh, then prepare_elements gives per-element data or the first fault,
 * element_activity applies a load case, number_dofs sorts the unknowns into slots and
 * assemble_stiffness turns all of that into triplets. Results are indexed by mesh element or node,
 * so the later steps need the same mesh that the elements were prepared from. The remaining tests
 * check what is built on the slots: the node groups for ordering the factor and the search for
 * motions the supports leave free.
 */
#include "talvorn/core/solver/assembly.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "solve_chain.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn::testing {
namespace {

// Each case starts from a fresh L-shaped frame of two segments with two subdivisions each, breaks
// it through its edit and states the one error that must come back. Where an edit plants two
// faults, the expected value fixes the priority: lower segment first, then section before material
// on the same segment.
TEST(PrepareElements, ErrorsNameTheLowestFaultySegment) {
  struct Case {
    const char* name;
    // The edit is a callback because the segment ids exist only once the loop has built the frame.
    // It changes the model before meshing, so the mesh is built from the faulty model.
    std::function<void(Frame&, Id s1, Id s2)> edit;
    // An empty value means that preparation must succeed despite the edit.
    std::optional<SolveError> want;
  };
  const Case cases[] = {
      {"all fine", [](Frame&, Id, Id) {}, std::nullopt},
      {"no section", [](Frame& f, Id s1, Id) { f.model.segments.at(s1).section.reset(); },
       MissingSection{0}},
      {"deleted section", [](Frame& f, Id s1, Id) { f.model.segments.at(s1).section = 9999; },
       MissingSection{0}},
      {"no material", [](Frame& f, Id, Id s2) { f.model.segments.at(s2).material.reset(); },
       MissingMaterial{1}},
      {"section's linked material does not count",
       [](Frame& f, Id, Id s2) {
         // The section gets a material while the segment loses its own. MissingMaterial is still
         // expected, so the material has to come from the segment and the section's link is no
         // fallback.
         f.model.sections.at(f.section).material = f.steel;
         f.model.segments.at(s2).material.reset();
       },
       MissingMaterial{1}},
      {"lower segment wins: material of 1 before section of 2",
       [](Frame& f, Id s1, Id s2) {
         f.model.segments.at(s1).material.reset();
         f.model.segments.at(s2).section.reset();
       },
       MissingMaterial{0}},
      {"section reported before material on one segment",
       [](Frame& f, Id s1, Id) {
         f.model.segments.at(s1).material.reset();
         f.model.segments.at(s1).section.reset();
       },
       MissingSection{0}},
      {"disabled segment needs nothing",
       [](Frame& f, Id s1, Id) {
         auto& s = f.model.segments.at(s1);
         s.disabled = true;
         s.section.reset();
         s.material.reset();
       },
       std::nullopt},
      {"rigid segment needs nothing",
       [](Frame& f, Id s1, Id) {
         auto& s = f.model.segments.at(s1);
         s.rigid = true;
         s.section.reset();
         s.material.reset();
       },
       std::nullopt},
      {"coincident end nodes",
       [](Frame& f, Id, Id s2) {
         // The two nodes stay distinct and only their positions coincide, so the fault has to be
         // found from geometry and not by comparing node ids.
         auto& s = f.model.segments.at(s2);
         f.model.nodes.at(s.b).pos = f.model.nodes.at(s.a).pos;
       },
       ZeroLengthSegment{1}},
      {"segment closed on one node",
       [](Frame& f, Id s1, Id) {
         auto& s = f.model.segments.at(s1);
         // Both ends are the same node and the segment is still split in three. The error is
         // expected once for the segment, whatever the number of elements it was to be cut into.
         s.b = s.a;
         s.subdivisions = 3;
       },
       ZeroLengthSegment{0}},
      {"rigid segment of zero length",
       [](Frame& f, Id s1, Id) {
         auto& s = f.model.segments.at(s1);
         // Being rigid waives the section and the material, as an earlier case shows, but not the
         // length: the substitute's stiffness is a target turned into section values over a
         // length.
         s.rigid = true;
         s.b = s.a;
       },
       ZeroLengthSegment{0}},
      {"missing end node", [](Frame& f, Id, Id s2) { f.model.segments.at(s2).b = 4242; },
       MissingEndNode{1}},
      {"disabled segment with a missing end node",
       [](Frame& f, Id, Id s2) {
         f.model.segments.at(s2).b = 4242;
         f.model.segments.at(s2).disabled = true;
       },
       std::nullopt},
      {"billions of subdivisions",
       [](Frame& f, Id s1, Id) { f.model.segments.at(s1).subdivisions = 3'000'000'000u; },
       TooManySubdivisions{0, 3'000'000'000u}},
      {"subdivisions at the limit",
       [](Frame& f, Id s1, Id) { f.model.segments.at(s1).subdivisions = k_max_subdivisions; },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), d = f.node(1000, 500, 0);
    const Id s1 = f.add_beam(a, b, 2);
    const Id s2 = f.add_beam(b, d, 2);
    c.edit(f, s1, s2);
    // build_fe_mesh hands back a mesh and no error, so a missing node or three billion
    // subdivisions must get through it and be reported by prepare_elements.
    const FeMesh mesh = build_fe_mesh(f.model);
    const auto got = prepare_elements(f.model, mesh);
    if (!c.want) {
      EXPECT_TRUE(got.has_value());
      continue;
    }
    ASSERT_FALSE(got.has_value());
    // Segment ids in the table are 0 for s1 and 1 for s2.
    SolveError want = *c.want;
    // The table is const and shared, so the ids are patched in a copy. The visitor reaches
    // whichever error type is held, and the requires test leaves alone a type without a segment
    // field. MissingMaterial{1}, for instance, becomes MissingMaterial{s2} before the comparison.
    std::visit(
        [&](auto& e) {
          if constexpr (requires { e.segment; }) e.segment = e.segment == 0 ? s1 : s2;
        },
        want);
    EXPECT_EQ(got.error(), want) << solve_error_text(got.error());
    EXPECT_EQ(solve_error_segment(got.error()), solve_error_segment(want));
  }
}

// A mesh large enough for its segments to be checked in runs on several threads: the error
// still names the lowest faulty segment, whichever run finds it, and a sound mesh gives the
// elements a single thread gives, a rigid segment's substitute included.
TEST(PrepareElements, ChecksInRunsNameTheLowestFaultySegment) {
  Frame f;
  std::vector<Id> nodes, segments;
  // The y offset climbs by 10 for six steps and then falls back by 60, so neighbouring elements
  // can differ in direction and length. An element stored in another one's place can then show up
  // in the comparison of k_global.
  for (int i = 0; i <= 6000; ++i) nodes.push_back(f.node(100.0 * i, 10.0 * (i % 7), 0));
  // Each segment gives one element here, which is why segment 3100 can be looked up below as
  // element 3100.
  for (int i = 0; i < 6000; ++i) segments.push_back(f.add_beam(nodes[i], nodes[i + 1]));
  f.model.segments.at(segments[3100]).rigid = true;
  // The thread count is a global setting, so the old value is kept for the last line of the test
  // to put back.
  const int before = linear_algebra_threads();
  set_linear_algebra_threads(1);
  const auto one = prepare_elements(f.model, build_fe_mesh(f.model));
  set_linear_algebra_threads(4);
  const auto many = prepare_elements(f.model, build_fe_mesh(f.model));
  ASSERT_TRUE(one && many);
  ASSERT_EQ(many->size(), one->size());
  for (std::size_t e = 0; e < one->size(); ++e) {
    ASSERT_TRUE((*one)[e] && (*many)[e]);
    const ElementData &a = *(*one)[e], &b = *(*many)[e];
    // Exact equality is intended: splitting the work must not change a single bit of an element,
    // so no tolerance is allowed.
    EXPECT_TRUE(a.rigid == b.rigid && a.props == b.props && a.k_global == b.k_global &&
                a.m_global == b.m_global && a.k_local == b.k_local)
        << "element " << e;
  }
  EXPECT_TRUE((*many)[3100]->rigid);
  // Faults in the first and the last run, then two in the last run alone.
  f.model.segments.at(segments[5000]).section.reset();
  f.model.segments.at(segments[4000]).material.reset();
  f.model.segments.at(segments[1000]).material.reset();
  for (const auto& [fixed, want] :
       {std::pair{-1, SolveError{MissingMaterial{segments[1000]}}},
        std::pair{1000, SolveError{MissingMaterial{segments[4000]}}}}) {
    // The model keeps its faults from one pass to the next. In the first pass, marked by -1,
    // segments 1000, 4000 and 5000 are all faulty and 1000 must win. The second pass repairs 1000,
    // and 4000 must then win over 5000 although its fault is a material and the other a section.
    if (fixed >= 0) f.model.segments.at(segments[fixed]).material = f.steel;
    const auto got = prepare_elements(f.model, build_fe_mesh(f.model));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), want) << solve_error_text(got.error());
  }
  set_linear_algebra_threads(before);
}

// Pins the user-facing French texts word for word, accents and punctuation included, so any change
// of wording has to be made here too. Large numbers are written plainly, without digit grouping.
TEST(PrepareElements, ErrorTexts) {
  EXPECT_EQ(solve_error_text(MissingSection{7}), "Le segment 7 n'a pas de section affectée");
  EXPECT_EQ(solve_error_text(MissingMaterial{3}), "Le segment 3 n'a pas de matériau affecté");
  EXPECT_EQ(solve_error_text(Mechanism{"Cas 1"}),
            "Structure mal contrainte (mécanisme) dans le cas « Cas 1 » — vérifier les appuis et "
            "les segments désactivés");
  EXPECT_EQ(solve_error_text(MeshOutOfDate{}),
            "Le maillage ne correspond pas à la révision du modèle");
  EXPECT_EQ(solve_error_text(ModalFailed{"x"}), "Analyse modale : x");
  EXPECT_EQ(solve_error_text(TooManySubdivisions{4, 3'000'000'000u}),
            "Le segment 4 a trop de subdivisions (3000000000, au plus 10000)");
  // A mechanism carries the name of a load case and belongs to no segment, so there is nothing to
  // point at. The next line is the opposite case, where the id is handed back.
  EXPECT_EQ(solve_error_segment(Mechanism{"a"}), std::nullopt);
  EXPECT_EQ(solve_error_segment(MissingEndNode{12}), Id{12});
}

TEST(PrepareElements, OrdinaryElementData) {
  Frame f(RoundTube{42.4, 2.5}, true);
  const Id a = f.node(0, 0, 0), b = f.node(0, 600, 0);
  f.add_beam(a, b, 3, Roll{0.2});
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = prepare_elements(f.model, mesh);
  ASSERT_TRUE(prepared);
  ASSERT_EQ(prepared->size(), 3u);
  // The segment of 600 is cut in three, so each element is 200 long. Element 1 is the middle one,
  // whose two ends are both nodes made by the subdivision.
  const ElementData& d = *(*prepared)[1];
  EXPECT_DOUBLE_EQ(d.length, 200.0);
  EXPECT_FALSE(d.rigid);
  EXPECT_EQ(d.material, element_material(f.model.materials.at(f.steel)));
  EXPECT_EQ(d.props, f.props());
  EXPECT_EQ(d.frame, beam_local_frame(mesh.nodes[mesh.elements[1].n1],
                                      mesh.nodes[mesh.elements[1].n2], Roll{0.2}));
  const SectionProperties p = f.props();
  // The shear modulus follows from E / (2 (1 + ν)) with ν = 0.3, hence the divisor 2.6 and about
  // 80769. Sections and moduli must be passed exactly as the preparation does, since the matrices
  // below are compared without tolerance.
  const BeamProps bp{210000.0, 210000.0 / 2.6, p.a, p.iy, p.iz, p.j, p.asy, p.asz};
  EXPECT_EQ(d.k_local, beam_stiffness_matrix(bp, 200.0, true));
  EXPECT_EQ(d.k_global, beam_to_global(d.k_local, d.frame));
  EXPECT_EQ(d.m_global,
            beam_to_global(beam_mass_matrix(p.a, p.iy, p.iz, p.j, 7.85e-9, 200.0), d.frame));
}

// The static analyses leave the mass out; nothing else of the preparation may change with it,
// the rigid substitutes (sized from the elements around them) included.
TEST(PrepareElements, SkippingTheMassLeavesEverythingElse) {
  Frame f(RoundTube{42.4, 2.5}, true);
  const Id a = f.node(0, 0, 0), b = f.node(0, 600, 0), c = f.node(400, 600, 300);
  f.add_beam(a, b, 3, Roll{0.2});
  // The rigid segment sits between two ordinary ones, so its substitute depends on their stiffness
  // and would change if skipping the mass disturbed that sizing.
  f.model.segments.at(f.add_beam(b, c, 2)).rigid = true;
  f.add_beam(c, a, 2);
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto full = prepare_elements(f.model, mesh);
  const auto stiff = prepare_elements(f.model, mesh, ElementMass::Skipped);
  ASSERT_TRUE(full);
  ASSERT_TRUE(stiff);
  ASSERT_EQ(stiff->size(), full->size());
  // Guards against an empty comparison: if the full preparation also gave zero masses, the check
  // that the skipped ones are zero would prove nothing.
  bool some_mass = false;
  for (std::size_t i = 0; i < full->size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE((*full)[i] && (*stiff)[i]);
    const ElementData &d = *(*full)[i], &s = *(*stiff)[i];
    EXPECT_EQ(s.m_global, Mat12{});
    some_mass = some_mass || d.m_global != Mat12{};
    EXPECT_EQ(s.props, d.props);
    EXPECT_EQ(s.material, d.material);
    EXPECT_EQ(s.k_local, d.k_local);
    EXPECT_EQ(s.k_global, d.k_global);
    EXPECT_EQ(s.frame, d.frame);
    EXPECT_EQ(s.length, d.length);
    EXPECT_EQ(s.rigid, d.rigid);
  }
  EXPECT_TRUE(some_mass);
}

// A rigid segment is replaced by a very stiff beam. The blocks check the stiffness it aims at when
// it is alone, when it is subdivided, and when an ordinary element sets the scale.
TEST(PrepareElements, RigidSubstituteTargets) {
  // Only rigid elements: the fixed targets.
  {
    Model m;
    const Id a = add_node(m, {0, 0, 0}), b = add_node(m, {50, 0, 0});
    const Id s = add_segment(m, a, b);
    m.segments.at(s).rigid = true;
    m.segments.at(s).subdivisions = 1;
    const FeMesh mesh = build_fe_mesh(m);
    const auto prepared = prepare_elements(m, mesh);
    ASSERT_TRUE(prepared);
    const ElementData& d = *(*prepared)[0];
    EXPECT_TRUE(d.rigid);
    EXPECT_EQ(d.material, (ElementMaterial{210000.0, 0.3, 0.0, 1e9}));
    // E·A/L is the axial term, so the target 2.1e9 over a length of 50 means an area of 2.1e9 · 50
    // / 210000 = 500000. The next two lines are the targets across the beam and in torsion.
    EXPECT_DOUBLE_EQ(d.k_local[0][0], 2.1e9);
    EXPECT_DOUBLE_EQ(d.k_local[1][1], 2.1e6);
    EXPECT_DOUBLE_EQ(d.k_local[3][3], 1.6e12);
    EXPECT_EQ(d.m_global, Mat12{});
    // With a zero shear area the beam has no shear flexibility, so a single element meets the
    // transverse target by bending alone.
    EXPECT_EQ(d.props.asy, 0.0);
  }
  // The same segment in four elements: the targets are the segment's, and each element of a
  // quarter of its length is four times as stiff axially and in torsion. Across, the chain is a
  // Timoshenko beam whose shear is as stiff as its bending over the segment, with twice the
  // inertia, so that the segment keeps the target with its ends held square.
  {
    Model m;
    const Id a = add_node(m, {0, 0, 0}), b = add_node(m, {50, 0, 0});
    const Id s = add_segment(m, a, b);
    m.segments.at(s).rigid = true;
    m.segments.at(s).subdivisions = 4;
    const FeMesh mesh = build_fe_mesh(m);
    const auto prepared = prepare_elements(m, mesh);
    ASSERT_TRUE(prepared);
    const double e = 210000.0, g = 210000.0 / 2.6, L = 50.0;
    for (const std::size_t i : mesh.segment_elements.at(s)) {
      SCOPED_TRACE(i);
      const ElementData& d = *(*prepared)[i];
      EXPECT_TRUE(d.rigid);
      // Four springs in series, each four times as stiff, add up to the segment's target: 8.4e9 /
      // 4 = 2.1e9. Torsion on the next line works the same way.
      EXPECT_DOUBLE_EQ(d.k_local[0][0], 4 * 2.1e9);
      EXPECT_DOUBLE_EQ(d.k_local[3][3], 4 * 1.6e12);
      // Gives an inertia of about 208333, for which 12·E·I/L³ is 4.2e6, twice the target. The
      // shear area below makes the shear ratio 12·E·I/(G·As·L²) equal to 1, and dividing by 1 + 1
      // brings the segment back to 2.1e6.
      EXPECT_DOUBLE_EQ(d.props.iy, 2 * 2.1e6 * L * L * L / (12 * e));
      // With the values above this comes to a shear area of 2600. L is the length of the whole
      // segment, not of one element, because the ratio has to hold over the chain.
      EXPECT_DOUBLE_EQ(d.props.asy, 12 * e * d.props.iy / (g * L * L));
      EXPECT_EQ(d.props.iz, d.props.iy);
      EXPECT_EQ(d.props.asz, d.props.asy);
      EXPECT_EQ(d.m_global, Mat12{});
    }
  }
  // An ordinary element with E·A/L = 210000 next to a rigid one of length 50.
  {
    SectionProperties p;
    p.a = 100.0;
    p.iy = p.iz = 1000.0;
    p.j = 2000.0;
    p.wy = p.wz = 100.0;
    Frame f(Custom{p});
    const Id a = f.node(0, 0, 0), b = f.node(100, 0, 0), c = f.node(100, 50, 0);
    f.add_beam(a, b, 1);
    const Id r = f.add_beam(b, c, 1);
    f.model.segments.at(r).rigid = true;
    const FeMesh mesh = build_fe_mesh(f.model);
    const auto prepared = prepare_elements(f.model, mesh);
    ASSERT_TRUE(prepared);
    // Both segments have one element, so index 1 is the rigid one.
    const ElementData& d = *(*prepared)[1];
    // The axial target is 10000 times the neighbour's 210000, that is 2.1e9. Over the rigid length
    // of 50 this needs an area of 2.1e9 · 50 / 210000 = 500000.
    EXPECT_DOUBLE_EQ(d.props.a, 500000.0);
    EXPECT_DOUBLE_EQ(d.k_local[0][0], 10000.0 * 210000.0);
    // The neighbour's E·I/L³ is 210000 · 1000 / 100³ = 210, and 10000 times that is 2.1e6. The
    // factor 12 of a beam's transverse term is not part of the scale.
    EXPECT_DOUBLE_EQ(d.k_local[1][1], 10000.0 * 210000.0 * 1000.0 / 1e6);
    EXPECT_DOUBLE_EQ(d.k_local[3][3], 10000.0 * (210000.0 / 2.6) * 2000.0 / 100.0);
  }
}

// Follows three nodes in a row through numbering and assembly: A is held, B is free, and C touches
// only the deactivated segment. Slots come in sixes per node, so the 18 slots are A's, then B's,
// then C's.
TEST(NumberDofs, SupportsActivityAndOverwrites) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(2000, 0, 0);
  f.add_beam(a, b, 1);
  const Id s2 = f.add_beam(b, c, 1);
  LoadCase lc;
  lc.supports = {fixed(a), fixed(c)};
  lc.deactivated = {s2};
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = prepare_elements(f.model, mesh);
  ASSERT_TRUE(prepared);
  const auto act = element_activity(f.model, mesh, lc);
  EXPECT_EQ(act, (std::vector<bool>{true, false}));
  DofMap map = number_dofs(mesh, lc, act);
  EXPECT_EQ(map.free_count, 6u);
  for (int d = 0; d < 6; ++d) {
    EXPECT_EQ(map.slots[d], DofSlot::prescribed(0.0));
    EXPECT_EQ(map.slots[6 + d], DofSlot::free(static_cast<std::size_t>(d)));
    EXPECT_EQ(map.slots[12 + d], DofSlot::idle()) << "a support on an unused node does nothing";
  }
  AssembledStiffness k = assemble_stiffness(mesh, *prepared, act, map);
  // Only B has free unknowns, so its 6 × 6 block is all that is left. The count of 36 also shows
  // that zero entries and both triangles are listed by default.
  EXPECT_EQ(k.triplets.size(), 36u);
  EXPECT_TRUE(k.prescribed_forces.empty());

  // ux imposed as 2 mm at A: six pairs, one per free row of B, zero entries included.
  lc.supports[0].dof[0] = 2.0;
  // The imposed value is stored in the slots, so the map has to be made again after a support
  // changes; assembling with the old one would still use 0.
  map = number_dofs(mesh, lc, act);
  k = assemble_stiffness(mesh, *prepared, act, map);
  ASSERT_EQ(k.prescribed_forces.size(), 6u);
  const Mat12& kg = (*prepared)[0]->k_global;
  for (std::size_t r = 0; r < 6; ++r) {
    EXPECT_EQ(k.prescribed_forces[r].first, r);
    // The known displacement moves to the right-hand side as minus its column times its value. B
    // is the element's second node, so its rows start at 6, and column 0 is ux at A.
    EXPECT_EQ(k.prescribed_forces[r].second, -kg[6 + r][0] * 2.0);
  }

  // Two supports on one node: a later one overwrites what it sets, keeps the rest.
  Support s1;
  s1.node = a;
  s1.dof[0] = 0.0;
  s1.dof[1] = 0.0;
  Support s2b;
  s2b.node = a;
  s2b.dof[1] = 1.0;
  lc.supports = {s1, s2b};
  map = number_dofs(mesh, lc, act);
  EXPECT_EQ(map.slots[0], DofSlot::prescribed(0.0));
  EXPECT_EQ(map.slots[1], DofSlot::prescribed(1.0));
  EXPECT_EQ(map.slots[2].kind, DofKind::Free);
  // A and B have 12 slots in use, and two of them are prescribed. C stays idle because its segment
  // is still deactivated, which leaves 10.
  EXPECT_EQ(map.free_count, 10u);
}

// The upper-triangle list is the full list less its entries below the diagonal, in the same
// order, so the factor (which reads the upper triangle) and every solution are bit for bit the
// same; the forces of imposed values are unchanged.
TEST(AssembleStiffness, UpperTriangleListGivesTheSameSolution) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 800, 0),
           d = f.node(0, 800, 600);
  f.add_beam(a, b, 3);
  f.add_beam(b, c, 2);
  f.add_beam(c, d, 4);
  f.add_beam(d, a, 1);
  f.add_beam(a, c, 2);
  LoadCase lc;
  lc.supports = {fixed(a), pinned(c)};
  lc.supports[1].dof[2] = -1.5;  // an imposed settlement gives prescribed forces
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = prepare_elements(f.model, mesh, ElementMass::Skipped);
  ASSERT_TRUE(prepared);
  const auto act = element_activity(f.model, mesh, lc);
  const DofMap map = number_dofs(mesh, lc, act);
  const AssembledStiffness full = assemble_stiffness(mesh, *prepared, act, map);
  const AssembledStiffness upper =
      assemble_stiffness(mesh, *prepared, act, map, AssembledTriangles::Upper);
  std::vector<Triplet> kept;
  for (const Triplet& t : full.triplets)
    if (t.row <= t.col) kept.push_back(t);
  // Makes sure that something was dropped, otherwise the equality below would hold for a list that
  // was never reduced.
  EXPECT_LT(kept.size(), full.triplets.size());
  EXPECT_EQ(upper.triplets, kept);
  EXPECT_EQ(upper.prescribed_forces, full.prescribed_forces);
  EXPECT_FALSE(upper.prescribed_forces.empty());

  std::vector<double> rhs(map.free_count);
  // A fixed formula gives a varied right-hand side that is the same in each run.
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] = std::sin(1.0 + static_cast<double>(i));
  const auto f_full = factor_sparse_spd(map.free_count, full.triplets);
  const auto f_upper = factor_sparse_spd(map.free_count, upper.triplets);
  ASSERT_TRUE(f_full && f_upper);
  EXPECT_EQ(*solve_with_factor(*f_upper, rhs), *solve_with_factor(*f_full, rhs));
}

// The groups are the nodes' free unknowns, and the groups' graph is exactly the pattern of the
// assembled stiffness seen group by group: a coupling it lacked would order the factor for another
// matrix. A numbering that is not node by node gives no groups.
TEST(StiffnessGroups, NodesAndTheirCouplings) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1000, 0, 0), c = f.node(1000, 800, 0),
           d = f.node(0, 800, 600), e = f.node(0, 0, 900);
  f.add_beam(a, b, 3);
  f.add_beam(b, c, 2);
  f.add_beam(c, d, 4);
  f.add_beam(a, c, 2);
  const Id off = f.add_beam(d, e, 2);
  LoadCase lc;
  lc.supports = {fixed(a), pinned(c)};
  lc.deactivated = {off};
  const FeMesh mesh = build_fe_mesh(f.model);
  const auto prepared = prepare_elements(f.model, mesh, ElementMass::Skipped);
  ASSERT_TRUE(prepared);
  const auto act = element_activity(f.model, mesh, lc);
  const DofMap map = number_dofs(mesh, lc, act);
  const GroupedPattern grouped = stiffness_groups(mesh, act, map);

  // a is fixed and e and the deactivated segment's interior unused: no group; c keeps three.
  std::vector<std::int64_t> want_starts{0};
  std::vector<std::size_t> group_of(map.free_count);
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
    std::int64_t count = 0;
    for (int dof = 0; dof < 6; ++dof) {
      const DofSlot& slot = map.slots[6 * k + dof];
      if (slot.kind == DofKind::Free) {
        // A group's start is pushed only after its node is finished, so the size less one is the
        // number of the group being filled. Nodes without a free unknown push nothing, and the
        // group numbers stay consecutive.
        group_of[slot.index] = want_starts.size() - 1;
        ++count;
      }
    }
    if (count > 0) want_starts.push_back(want_starts.back() + count);
    if (k == mesh.node_index.at(c)) {
      EXPECT_EQ(count, 3);
    }
  }
  EXPECT_EQ(grouped.group_starts, want_starts);
  ASSERT_EQ(grouped.groups.n, want_starts.size() - 1);

  // Sets of (row group, column group) pairs, so the many triplets between two nodes collapse into
  // one coupling. Coupled comes from the assembled upper triangle and listed from the graph, and
  // they must match both ways.
  std::set<std::pair<std::size_t, std::size_t>> coupled, listed;
  for (const Triplet& t :
       assemble_stiffness(mesh, *prepared, act, map, AssembledTriangles::Upper).triplets)
    coupled.insert({group_of[t.row], group_of[t.col]});
  const SparsePattern& graph = grouped.groups;
  // The graph is stored by columns: the rows of column g run from column_starts[g] up to
  // column_starts[g + 1], which takes one more start than there are columns.
  ASSERT_EQ(graph.column_starts.size(), graph.n + 1);
  for (std::size_t g = 0; g < graph.n; ++g) {
    EXPECT_TRUE(std::is_sorted(graph.rows.begin() + graph.column_starts[g],
                               graph.rows.begin() + graph.column_starts[g + 1]));
    for (auto r = graph.column_starts[g]; r < graph.column_starts[g + 1]; ++r)
      listed.insert({static_cast<std::size_t>(graph.rows[static_cast<std::size_t>(r)]), g});
  }
  EXPECT_EQ(listed, coupled);

  // Turning index i into n - 1 - i keeps a valid numbering but makes it run downwards within each
  // node, so the groups can no longer be ranges of rising indices and an empty result is expected.
  DofMap reversed = map;
  for (DofSlot& slot : reversed.slots)
    if (slot.kind == DofKind::Free) slot.index = map.free_count - 1 - slot.index;
  EXPECT_TRUE(stiffness_groups(mesh, act, reversed).group_starts.empty());
}

// An element is switched off either by the model's disabled flag or by the load case's deactivated
// list. A rigid segment still counts as active.
TEST(ElementActivity, DisabledDeactivatedAndRigid) {
  Frame f;
  const Id a = f.node(0, 0, 0), b = f.node(1, 0, 0), c = f.node(2, 0, 0), d = f.node(3, 0, 0);
  const Id s1 = f.add_beam(a, b), s2 = f.add_beam(b, c), s3 = f.add_beam(c, d);
  f.model.segments.at(s1).disabled = true;
  f.model.segments.at(s2).rigid = true;
  LoadCase lc;
  lc.deactivated = {s3};
  const FeMesh mesh = build_fe_mesh(f.model);
  EXPECT_EQ(element_activity(f.model, mesh, lc), (std::vector<bool>{false, true, false}));
}

TEST(FreeRigidMotion, SupportsThatLeaveAMotionFree) {
  // A 3 × 3 × 2 grid frame (one part) and a separate floating beam, under several supports.
  Frame f;
  std::vector<Id> ids;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k) ids.push_back(f.node(500.0 * i, 500.0 * j, 400.0 * k + 7 * i));
  // Undoes the order in which the nodes were pushed, k fastest and i slowest: at(2, 1, 1) is entry
  // (2·3 + 1)·2 + 1 = 15 of the 18.
  auto at = [&](int i, int j, int k) { return ids[(i * 3 + j) * 2 + k]; };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k) {
        if (i + 1 < 3) f.add_beam(at(i, j, k), at(i + 1, j, k));
        if (j + 1 < 3) f.add_beam(at(i, j, k), at(i, j + 1, k));
        if (k + 1 < 2) f.add_beam(at(i, j, k), at(i, j, k + 1));
      }
  const Id e = f.node(5000, 0, 0), g = f.node(6000, 0, 0);
  const Id loose = f.add_beam(e, g);
  const FeMesh mesh = build_fe_mesh(f.model);

  struct Case {
    const char* name;
    std::vector<Support> supports;
    bool loose_active;
    bool free;
  };
  // Holds the three rotations of one node and no translation, so the frame can still slide as a
  // whole.
  Support rot_only;
  rot_only.node = at(0, 0, 0);
  rot_only.dof = {std::nullopt, std::nullopt, std::nullopt, 0.0, 0.0, 0.0};
  const Case cases[] = {
      {"one fixed node", {fixed(at(0, 0, 0))}, false, false},
      {"three pins not on a line",
       {pinned(at(0, 0, 0)), pinned(at(2, 0, 0)), pinned(at(0, 2, 0))},
       false,
       false},
      {"pins on one line",
       {pinned(at(0, 0, 0)), pinned(at(1, 0, 0)), pinned(at(2, 0, 0))},
       false,
       true},
      {"rotations only", {rot_only}, false, true},
      {"no support", {}, false, true},
      {"loose beam without support", {fixed(at(0, 0, 0))}, true, true},
      {"loose beam fixed too", {fixed(at(0, 0, 0)), fixed(e)}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCase lc;
    lc.supports = c.supports;
    // Deactivating the loose beam leaves its nodes unused, so its lack of supports does not count
    // as a free motion. When it stays active, one unsupported part is enough for the answer to be
    // true.
    if (!c.loose_active) lc.deactivated = {loose};
    const auto act = element_activity(f.model, mesh, lc);
    const DofMap map = number_dofs(mesh, lc, act);
    EXPECT_EQ(has_free_rigid_motion(mesh, act, map), c.free);
  }
}

}  // namespace
}  // namespace talvorn::testing
