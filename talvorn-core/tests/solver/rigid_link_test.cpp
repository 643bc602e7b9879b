// Rigid links beside finely meshed members: the substitute must stay stiff enough to act as rigid
// and soft enough for the factorisation, whatever the element counts around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "solve_chain.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/solve_error.hpp"
#include "talvorn/core/solver/static_analysis.hpp"

namespace talvorn::testing {
namespace {

constexpr double k_member = 100.0;  // mm, the IPE 100 stub fixed at the origin
constexpr double k_link = 2000.0;   // mm, the rigid link at its end
constexpr double k_load = 1000.0;   // N along global z at the link's far end

// An IPE 100 member of `elements` elements along x, fixed at the origin, then a rigid link
// continuing along x (`across` false) or turning along y (`across` true).
struct LinkedStub {
  Frame f{IBeam{100, 55, 4.1, 5.7}, false};
  Id base, joint, tip, member, link, load_case;
  LinkedStub(std::uint32_t elements, bool across, std::uint32_t link_elements = 1) {
    base = f.node(0, 0, 0);
    joint = f.node(k_member, 0, 0);
    tip = across ? f.node(k_member, k_link, 0) : f.node(k_member + k_link, 0, 0);
    member = f.add_beam(base, joint, elements);
    link = f.add_beam(joint, tip, link_elements);
    f.model.segments.at(link).rigid = true;
    f.model.segments.at(link).section.reset();
    f.model.segments.at(link).material.reset();
    LoadCase lc;
    lc.name = "Bout";
    lc.supports = {fixed(base)};
    lc.loads.push_back(NodalForce{tip, {0, 0, k_load}});
    load_case = add_load_case(f.model, lc);
  }

  // Vertical deflection of the tip when the link is perfectly rigid (Euler-Bernoulli member).
  double rigid_tip_deflection(bool across) const {
    const SectionProperties p = f.props();
    const double ei = 210000.0 * p.iy, gj = f.g() * p.j;
    const double P = k_load, Ls = k_member, L = k_link;
    if (across) return P * Ls * Ls * Ls / (3 * ei) + P * L * L * Ls / gj;
    const double M = P * L;  // the link's moment at the member's end
    const double w = P * Ls * Ls * Ls / (3 * ei) + M * Ls * Ls / (2 * ei);
    const double theta = P * Ls * Ls / (2 * ei) + M * Ls / ei;
    return w + theta * L;
  }
};

TEST(RigidLink, BesideAFinelyMeshedMemberSolvesToTheRigidLimit) {
  for (const bool across : {false, true}) {
    for (const std::uint32_t elements : {1u, 10u, 150u, 300u, 500u, 700u, 1000u}) {
      for (const std::uint32_t link_elements : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{}, member in {} elements, link in {}",
                                 across ? "link across" : "link along", elements, link_elements));
        LinkedStub s(elements, across, link_elements);
        const StaticResults r = run_static_analysis(s.f.model, build_fe_mesh(s.f.model),
                                                    {s.load_case}, no_progress());
        ASSERT_EQ(r.cases.size(), 1u) << r.messages.back();
        const CaseResult& c = r.cases.at(s.load_case);
        const FeMesh mesh = build_fe_mesh(s.f.model);
        const double uz = c.displacements[mesh.node_index.at(s.tip)][2];
        expect_rel(uz, s.rigid_tip_deflection(across), 1e-4);

        // The link still reports the forces it carries: the whole load as shear, and at its
        // joint end the moment of the load about the joint.
        const auto& first = mesh.segment_elements.at(s.link).front();
        const Station& at_joint = c.elements[first]->stations.front();
        expect_rel(std::hypot(at_joint.vy, at_joint.vz), k_load, 1e-4);
        expect_rel(std::hypot(at_joint.my, at_joint.mz), k_load * k_link, 1e-4);
        EXPECT_EQ(at_joint.sigma_vm, 0.0);
        // Equilibrium holds to rounding, which the stiffness of the finest elements (some
        // 1e15 N/mm at 0.1 mm) times the displacements' last bits brings to about 1e-3.
        expect_small(std::hypot(c.residual_force[0], c.residual_force[1], c.residual_force[2]),
                     k_load, 5e-3);
      }
    }
  }
}

TEST(RigidLink, ResultsApproachTheRigidLimitAsTheSubstituteStiffens) {
  // The cap on the substitute, relative to the elements around it, is what decides how rigid
  // the link is beside a fine mesh: each tenfold raise must bring the tip closer to the limit.
  LinkedStub s(300, false);
  const FeMesh mesh = build_fe_mesh(s.f.model);
  const double want = s.rigid_tip_deflection(false);
  const LoadCase& lc = s.f.model.cases.at(s.load_case);
  double previous = INFINITY;
  for (const double ratio : {1e1, 1e2, 1e3, 1e4, 1e5, 1e6}) {
    SCOPED_TRACE(ratio);
    const auto prepared = prepare_elements(s.f.model, mesh, ratio);
    ASSERT_TRUE(prepared.has_value());
    const std::vector<bool> activity = element_activity(s.f.model, mesh, lc);
    const DofMap dofs = number_dofs(mesh, lc, activity);
    const AssembledStiffness k = assemble_stiffness(mesh, *prepared, activity, dofs);
    const CaseLoads loads = case_load_vector(s.f.model, mesh, *prepared, activity, lc);
    const auto factor = factor_sparse_spd(dofs.free_count, k.triplets);
    ASSERT_TRUE(factor.has_value());
    std::vector<double> rhs(dofs.free_count, 0.0);
    for (std::size_t d = 0; d < dofs.slots.size(); ++d)
      if (dofs.slots[d].kind == DofKind::Free) rhs[dofs.slots[d].index] = loads.forces[d];
    const auto x = solve_with_factor(*factor, rhs);
    ASSERT_TRUE(x.has_value());
    const double uz = (*x)[dofs.slots[6 * mesh.node_index.at(s.tip) + 2].index];
    const double error = std::fabs(uz - want) / want;
    EXPECT_LT(error, previous);
    previous = error;
  }
  EXPECT_LT(previous, 1e-6);
}

TEST(RigidLink, RealMechanismsAreStillRefused) {
  // The same frames held by a single pin, or with a second link floating free, can move.
  for (const std::uint32_t elements : {1u, 300u, 1000u}) {
    SCOPED_TRACE(elements);
    {
      LinkedStub s(elements, true);
      s.f.model.cases.at(s.load_case).supports = {pinned(s.base)};
      const StaticResults r = run_static_analysis(s.f.model, build_fe_mesh(s.f.model),
                                                  {s.load_case}, no_progress());
      EXPECT_TRUE(r.cases.empty());
      EXPECT_EQ(r.messages, std::vector<std::string>{solve_error_text(Mechanism{"Bout"})});
    }
    {
      LinkedStub s(elements, false);
      const Id far = s.f.node(5000, 0, 0), farther = s.f.node(5000, 0, 1000);
      const Id loose = s.f.add_beam(far, farther, elements);
      const Id loose_link = s.f.add_beam(farther, s.f.node(5000, 1000, 1000), 1);
      s.f.model.segments.at(loose_link).rigid = true;
      (void)loose;
      const StaticResults r = run_static_analysis(s.f.model, build_fe_mesh(s.f.model),
                                                  {s.load_case}, no_progress());
      EXPECT_TRUE(r.cases.empty());
    }
  }
}

// The stiffness of a link's substitute is no measure of the frame's frequencies: beside a short
// member it outweighs all the rest of K by far. Both methods must still find the modes of a tube
// carried by the link, and the sparse one must find them however finely the member is meshed
// (its tiny elements then outweigh the tube's stiffness in the same way).
TEST(RigidLink, ModalMethodsAgreeOnATubeCarriedByTheLink) {
  auto carried = [](std::uint32_t elements, bool across) {
    auto s = std::make_unique<LinkedStub>(elements, across);
    s->f.add_beam(s->tip, s->f.node(k_member, across ? k_link : 0, 600), 6);
    return s;
  };
  auto modes = [](const LinkedStub& s, bool sparse) {
    const FeMesh mesh = build_fe_mesh(s.f.model);
    auto r = modal_solve(s.f.model, mesh, &s.f.model.cases.at(s.load_case), 6, sparse,
                         no_progress());
    if (!r) {
      ADD_FAILURE() << solve_error_text(r.error());
      return ModalResults{};
    }
    EXPECT_EQ(r->frequencies.size(), 6u);
    return *r;
  };
  for (const bool across : {false, true}) {
    for (const std::uint32_t elements : {1u, 10u}) {
      SCOPED_TRACE(fmt::format("{}, member in {} elements", across ? "link across" : "link along",
                               elements));
      const auto s = carried(elements, across);
      const ModalResults dense = modes(*s, false), sparse = modes(*s, true);
      EXPECT_TRUE(sparse.converged);
      EXPECT_TRUE(sparse.messages.empty());
      for (std::size_t i = 0; i < std::min(dense.frequencies.size(), sparse.frequencies.size());
           ++i)
        expect_rel(sparse.frequencies[i], dense.frequencies[i], 1e-6);
    }
    // A member in 300 elements of a third of a millimetre: the frequencies move by less than the
    // finer mesh accounts for (the member's own twist, some 7e-4) from those of 10 elements.
    SCOPED_TRACE(fmt::format("{}, member in 300 elements", across ? "link across" : "link along"));
    const ModalResults fine = modes(*carried(300, across), true);
    const ModalResults coarse = modes(*carried(10, across), false);
    for (std::size_t i = 0; i < std::min(fine.frequencies.size(), coarse.frequencies.size()); ++i)
      expect_rel(fine.frequencies[i], coarse.frequencies[i], 1.5e-3);
  }
}

// A clamped tube of 1000 mm along x with a rigid arm across its free end (along y), loaded by
// 100 N along z at the arm's tip: the tube bends under the load and twists under its moment
// F·a, and the arm only carries them, so the tip moves by F·L³/(3·E·I) + F·a²·L/(G·J).
struct TubeWithArm {
  static constexpr double k_tube = 1000.0, k_force = 100.0;
  Frame f{RoundTube{42.4, 2.5}, false};
  double arm_length;
  Id base, end, tip, tube, arm, load_case;
  TubeWithArm(double a, std::uint32_t tube_elements, std::uint32_t arm_elements)
      : arm_length(a) {
    base = f.node(0, 0, 0);
    end = f.node(k_tube, 0, 0);
    tip = f.node(k_tube, a, 0);
    tube = f.add_beam(base, end, tube_elements);
    arm = f.add_beam(end, tip, arm_elements);
    f.model.segments.at(arm).rigid = true;
    LoadCase lc;
    lc.name = "Bout";
    lc.supports = {fixed(base)};
    lc.loads.push_back(NodalForce{tip, {0, 0, k_force}});
    load_case = add_load_case(f.model, lc);
  }
  double closed_form() const {
    const SectionProperties p = f.props();
    const double L = k_tube, a = arm_length, F = k_force;
    return F * L * L * L / (3 * 210000.0 * p.iy) + F * a * a * L / (f.g() * p.j);
  }
};

// However finely the arm is cut, and however finely the tube beside it, the arm is as rigid as
// in one element: the tip meets the closed form, the factorisation sees no mechanism, the
// structure is in equilibrium and the arm carries the load at every station.
TEST(RigidLink, ArmStaysRigidWhateverItsElementCount) {
  ModelSettings fine;
  fine.mesh_size = 5.0;  // the tube in 200 elements of 5 mm
  for (const bool fine_tube : {false, true}) {
    for (const double a : {100.0, 500.0, 2000.0}) {
      std::vector<std::uint32_t> counts{1, 4, 16, 64};
      // The meshing rule cuts the arm as finely as the tube.
      if (fine_tube) counts.push_back(subdivisions_for_length(fine, a));
      for (const std::uint32_t n : counts) {
        const std::uint32_t tube_elements =
            fine_tube ? subdivisions_for_length(fine, TubeWithArm::k_tube) : 4;
        SCOPED_TRACE(fmt::format("arm of {} mm in {} elements, tube in {}", a, n, tube_elements));
        TubeWithArm s(a, tube_elements, n);
        const FeMesh mesh = build_fe_mesh(s.f.model);
        const StaticResults r = run_static_analysis(s.f.model, mesh, {s.load_case}, no_progress());
        ASSERT_EQ(r.cases.size(), 1u) << r.messages.back();
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].rfind("Cas « Bout » : OK (", 0), 0u) << r.messages[0];
        const CaseResult& c = r.cases.at(s.load_case);
        expect_rel(c.displacements[mesh.node_index.at(s.tip)][2], s.closed_form(), 1e-4);

        const double F = TubeWithArm::k_force;
        expect_small(std::hypot(c.residual_force[0], c.residual_force[1], c.residual_force[2]), F,
                     1e-4);
        expect_small(std::hypot(c.residual_moment[0], c.residual_moment[1], c.residual_moment[2]),
                     F * (a + TubeWithArm::k_tube), 1e-4);
        // Along the arm: the whole load as shear, and its moment about each station.
        for (const std::size_t e : mesh.segment_elements.at(s.arm)) {
          const Vec3& p = mesh.nodes[mesh.elements[e].n1];
          for (const Station& st : c.elements[e]->stations) {
            expect_rel(std::hypot(st.vy, st.vz), F, 1e-4);
            const double lever = a - p[1] - st.x;
            EXPECT_NEAR(std::hypot(st.my, st.mz), F * lever, F * a * 1e-4);
            EXPECT_EQ(st.sigma_vm, 0.0);
          }
        }
      }
    }
  }
}

// Every element of a rigid segment takes one section, sized from the segment, so that the deck and
// the analyses see one substitute per segment, without mass; a chain's does not depend on how
// many elements it has.
TEST(RigidLink, EveryElementOfASegmentTakesTheSegmentsSubstitute) {
  const auto substitute = [](std::uint32_t n) {
    TubeWithArm s(500.0, 4, n);
    const FeMesh mesh = build_fe_mesh(s.f.model);
    const auto prepared = prepare_elements(s.f.model, mesh);
    EXPECT_TRUE(prepared.has_value());
    std::vector<SectionProperties> out;
    if (!prepared) return out;
    for (const std::size_t e : mesh.segment_elements.at(s.arm)) {
      const ElementData& d = *(*prepared)[e];
      EXPECT_TRUE(d.rigid);
      EXPECT_EQ(d.m_global, Mat12{});
      EXPECT_DOUBLE_EQ(d.length, 500.0 / n);
      out.push_back(d.props);
    }
    return out;
  };
  // One element alone is rigid in shear; a chain is a Timoshenko beam.
  const SectionProperties one = substitute(1).at(0);
  EXPECT_EQ(one.asy, 0.0);
  const SectionProperties chain = substitute(2).at(0);
  EXPECT_GT(chain.asy, 0.0);
  for (const std::uint32_t n : {2u, 7u, 64u}) {
    SCOPED_TRACE(n);
    const std::vector<SectionProperties> props = substitute(n);
    ASSERT_EQ(props.size(), n);
    for (const SectionProperties& p : props) EXPECT_EQ(p, chain);
  }
}

// Two parallel cantilevers whose tips a rigid link joins: the link is massless and as stiff in
// any number of elements, so the frame's frequencies do not move with that number.
TEST(RigidLink, FrequenciesDoNotMoveWithTheLinksElementCount) {
  const auto frequencies = [](std::uint32_t n, bool sparse) {
    Frame f{RoundTube{42.4, 2.5}, false};
    const Id a = f.node(0, 0, 0), b = f.node(500, 0, 0);
    const Id ta = f.node(0, 0, 1000), tb = f.node(500, 0, 1000);
    f.add_beam(a, ta, 8);
    f.add_beam(b, tb, 8);
    f.model.segments.at(f.add_beam(ta, tb, n)).rigid = true;
    LoadCase lc;
    lc.name = "Pieds";
    lc.supports = {fixed(a), fixed(b)};
    const Id id = add_load_case(f.model, lc);
    const FeMesh mesh = build_fe_mesh(f.model);
    auto r = modal_solve(f.model, mesh, &f.model.cases.at(id), 6, sparse, no_progress());
    if (!r) {
      ADD_FAILURE() << solve_error_text(r.error());
      return std::vector<double>{};
    }
    return r->frequencies;
  };
  // One element is rigid in shear and a chain is not, which moves the frequencies by a few
  // parts in a million; the chains' are the same to rounding.
  for (const bool sparse : {false, true}) {
    const std::vector<double> one = frequencies(1, sparse), two = frequencies(2, sparse);
    ASSERT_EQ(one.size(), 6u);
    for (const std::uint32_t n : {2u, 4u, 16u, 64u}) {
      SCOPED_TRACE(fmt::format("{} method, link in {} elements", sparse ? "sparse" : "dense", n));
      const std::vector<double> got = frequencies(n, sparse);
      ASSERT_EQ(got.size(), one.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        expect_rel(got[i], one[i], 1e-5);
        expect_rel(got[i], two[i], 1e-6);
      }
    }
  }
}

// What another program needs to model the rigid links as solved: the substitute sections of the
// structure the analysis solves, even when the model holds segments it would refuse.
TEST(RigidLink, SubstituteSectionsAreThoseOfTheSolvedStructure) {
  const auto substitutes_of = [](const Model& model, const FeMesh& mesh) {
    std::vector<std::optional<SectionProperties>> out(mesh.elements.size());
    const auto prepared = prepare_elements(model, mesh);
    EXPECT_TRUE(prepared.has_value());
    if (!prepared) return out;
    for (std::size_t i = 0; i < out.size(); ++i)
      if ((*prepared)[i] && (*prepared)[i]->rigid) out[i] = (*prepared)[i]->props;
    return out;
  };
  LinkedStub s(10, true, 3);
  Model& m = s.f.model;
  {
    const FeMesh mesh = build_fe_mesh(m);
    const auto subs = rigid_substitute_sections(m, mesh);
    EXPECT_EQ(subs, substitutes_of(m, mesh));
    EXPECT_EQ(std::count_if(subs.begin(), subs.end(), [](const auto& p) { return p.has_value(); }),
              3);
  }
  // A segment without section and one shorter than the tolerance are refused by the analysis:
  // the substitutes are those of the frame without them.
  const Id bare = s.f.add_beam(s.tip, s.f.node(k_member, k_link, 500), 2);
  m.segments.at(bare).section.reset();
  const Id stub = s.f.add_beam(s.base, s.f.node(0, 0, 0.01), 1);
  // A second rigid link too short to be placed gets no substitute; the first keeps its own.
  const Id nub = s.f.add_beam(s.joint, s.f.node(k_member, 0, 0.01), 1);
  m.segments.at(nub).rigid = true;
  const FeMesh mesh = build_fe_mesh(m);
  ASSERT_FALSE(prepare_elements(m, mesh).has_value());
  Model solved = m;
  for (const Id id : {bare, stub, nub}) solved.segments.at(id).disabled = true;
  const auto subs = rigid_substitute_sections(m, mesh);
  EXPECT_EQ(subs, substitutes_of(solved, mesh));
  for (const std::size_t i : mesh.segment_elements.at(s.link)) EXPECT_TRUE(subs[i]);
  for (const std::size_t i : mesh.segment_elements.at(nub)) EXPECT_FALSE(subs[i]);

  // Without rigid segments there is nothing to substitute.
  m.segments.at(s.link).rigid = false;
  m.segments.at(nub).rigid = false;
  const auto none = rigid_substitute_sections(m, mesh);
  EXPECT_TRUE(std::none_of(none.begin(), none.end(), [](const auto& p) { return p.has_value(); }));
  const Material sub = rigid_substitute_material();
  EXPECT_EQ(sub.e / (2 * (1 + sub.nu)), 80769.23076923077);
  EXPECT_EQ(sub.density, 0.0);
}

}  // namespace
}  // namespace talvorn::testing
