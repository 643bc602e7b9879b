/*
 * Runs static analysis on small cantilevers and one larger frame, and checks the results, the
 * French messages, the progress reports and the reasons kept for unsolved cases. A test builds a
 * model and its load cases, meshes it, then passes the model, mesh and case ids to
 * `run_static_analysis`. The mesh has to be built after the last change to nodes or segments,
 * because an outdated mesh is refused; some tests break that order on purpose. Expected values
 * come from closed forms, from hand-counted degrees of freedom, or from `testing::solve_case`,
 * which solves one case directly. Worker and thread counts are shared settings, so the tests that
 * change them put them back.
 */
#include "talvorn/core/solver/static_analysis.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "solve_chain.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/parallel.hpp"
#include "talvorn/core/solver/study.hpp"

namespace talvorn {
namespace {

using testing::fixed;
using testing::Frame;
using testing::pinned;

// One progress call as it was received: the step's text and the fraction done, where 1.0 goes with
// "terminé".
struct Report {
  std::string text;
  float fraction;
};

// Records every progress report; safe from several threads.
struct Recorder {
  // Guards appends to `reports`. The tests read `reports` without the lock, so they do it only
  // after the analysis has returned.
  std::mutex m;
  std::vector<Report> reports;
  // The returned function captures `this`, so the recorder must outlive the run and stay at the
  // same address.
  ProgressFn fn() {
    return [this](const std::string& text, float f) {
      std::lock_guard lock(m);
      reports.push_back({text, f});
    };
  }
  // `rfind(prefix, 0)` can match only at position 0, which makes it a starts-with test; the
  // comparison then adds 1 or 0 to the count.
  std::size_t count_starting(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& r : reports) n += r.text.rfind(prefix, 0) == 0;
    return n;
  }
};

// A cantilever of two members along x with a tip load, plus load cases built by the tests.
struct Cantilever {
  // Owns the model that every id below refers to.
  Frame frame;
  Id base, mid, tip, s1, s2;
  // Two members of two elements each give 5 mesh nodes, hence 30 degrees of freedom. A fixed base
  // removes 6, which is the 24 free ones expected in many messages below. Changing the
  // subdivisions here changes those numbers.
  Cantilever() {
    base = frame.node(0, 0, 0);
    mid = frame.node(500, 0, 0);
    tip = frame.node(1000, 0, 0);
    s1 = frame.add_beam(base, mid, 2);
    s2 = frame.add_beam(mid, tip, 2);
  }
  // The tip force is in newtons and defaults to 100 N downwards. Loads or deactivated segments
  // beyond this are added afterwards through `model().cases.at(id)`.
  Id add_case(std::string name, std::vector<Support> supports, Vec3 tip_force = {0, 0, -100}) {
    LoadCase lc;
    lc.name = std::move(name);
    lc.supports = std::move(supports);
    lc.loads.push_back(NodalForce{tip, tip_force});
    return add_load_case(frame.model, lc);
  }
  Model& model() { return frame.model; }
};

// Builds the expected line from the result's own displacement and safety factor, so a match proves
// the wording, the rounding and `n_free`, not the physics. `at` throws if the case was not solved,
// so tests check the number of cases first where that matters.
std::string ok_message(const std::string& name, const StaticResults& r, Id id, std::size_t n_free) {
  const CaseResult& c = r.cases.at(id);
  return fmt::format("Cas « {} » : OK ({} ddl libres, |u|max = {:.3f} mm, SF min = {:.2f})", name,
                     n_free, c.max_displacement, c.min_safety_factor);
}

// The mesh is checked before anything else happens: the refusal leaves one message, no case and
// not even the first progress report.
TEST(StaticAnalysis, StaleMeshSolvesNothingAndReportsNoProgress) {
  Cantilever c;
  const Id lc = c.add_case("C1", {fixed(c.base)});
  const FeMesh mesh = build_fe_mesh(c.model());
  // A node that no segment uses is enough to make the mesh out of date.
  add_node(c.model(), {0, 0, 100});
  Recorder rec;
  const StaticResults r = run_static_analysis(c.model(), mesh, {lc}, rec.fn());
  EXPECT_TRUE(r.cases.empty());
  EXPECT_EQ(r.messages, std::vector<std::string>{"Maillage périmé — recalculer le maillage avant le calcul."});
  EXPECT_TRUE(rec.reports.empty());
}

TEST(StaticAnalysis, LoadThatNoActiveElementCarriesIsToldInTheCaseMessage) {
  Cantilever c;
  // The tip's only member is left out: its load reaches nothing.
  const Id cut = c.add_case("Coupé", {fixed(c.base)});
  // With the second member left out, only the base, the first member's inner node and `mid` remain
  // active: 3 nodes × 6 = 18 degrees of freedom, less 6 at the base, gives the 12 in the message
  // below.
  c.model().cases.at(cut).deactivated = {c.s2};
  // The moment's magnitude is √(3000² + 4000²) = 5000, a whole number, so the comparison below can
  // be exact.
  c.model().cases.at(cut).loads.push_back(NodalMoment{c.tip, {0, 3000, 4000}});
  const Id whole = c.add_case("Entier", {fixed(c.base)});
  const FeMesh mesh = build_fe_mesh(c.model());
  const StaticResults r = run_static_analysis(c.model(), mesh, {cut, whole}, no_progress());
  ASSERT_EQ(r.cases.size(), 2u);
  EXPECT_EQ(r.cases.at(cut).uncarried_force, 100.0);
  EXPECT_EQ(r.cases.at(cut).uncarried_moment, 5000.0);
  EXPECT_EQ(r.cases.at(whole).uncarried_force, 0.0);
  // The residual shows the same load.
  EXPECT_NEAR(r.cases.at(cut).residual_force[2], -100.0, 1e-9);
  // The warning leads the line: nothing in it reads "OK".
  const CaseResult& k = r.cases.at(cut);
  // Both cases share the same supports, yet each has its own active elements and its own count of
  // free degrees of freedom: 12 and 24.
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{
                fmt::format("Cas « Coupé » : ATTENTION, charge non reprise : 100.000 N et 5000.000 "
                            "N·mm sur des nœuds sans élément actif — calculé sans cette charge (12 "
                            "ddl libres, |u|max = {:.3f} mm, SF min = {:.2f})",
                            k.max_displacement, k.min_safety_factor),
                ok_message("Entier", r, whole, 24)}));
  EXPECT_EQ(r.messages[0].find("OK"), std::string::npos);

  // A model without segments carries nothing at all.
  Model empty;
  // The only node is also the support, so nothing is free and the case goes through without a
  // system to solve.
  const Id n = add_node(empty, {0, 0, 0});
  LoadCase lc;
  lc.name = "Vide";
  lc.supports = {fixed(n)};
  lc.loads = {NodalForce{n, {0, 0, -250}}};
  const Id id = add_load_case(empty, lc);
  const StaticResults e = run_static_analysis(empty, build_fe_mesh(empty), {id}, no_progress());
  // The two warnings are joined by " ; " in one line, the missing elements first. With no element
  // to measure, the safety factor is shown as 999.00.
  EXPECT_EQ(e.messages,
            std::vector<std::string>{"Cas « Vide » : ATTENTION, aucun élément actif dans ce cas — "
                                     "rien n'est calculé ; charge non reprise : 250.000 N et "
                                     "0.000 N·mm sur des nœuds sans élément actif — calculé sans "
                                     "cette charge (0 ddl libres, |u|max = 0.000 mm, SF min = "
                                     "999.00)"});
}

// Each row changes the plain cantilever in one way and lists the exact warnings expected, in
// order. `case_warnings` and the message line must agree, so that a result read without its
// message still tells the same thing.
TEST(StaticAnalysis, EachSolvedCaseCarriesWhatMakesItsFiguresMisleading) {
  const std::string nothing_active = "aucun élément actif dans ce cas — rien n'est calculé";
  const auto uncarried = [](double force) {
    return fmt::format("charge non reprise : {:.3f} N et 0.000 N·mm sur des nœuds sans élément "
                       "actif — calculé sans cette charge",
                       force);
  };
  // `make` may edit the model as well as the load case. It runs before the case is stored and the
  // mesh is built, so these rows never meet an outdated mesh.
  struct Row {
    const char* name;
    std::function<void(Cantilever&, LoadCase&)> make;
    std::vector<std::string> warnings;
    bool no_active_element;
  };
  const std::vector<Row> rows{
      {"normal case",
       [](Cantilever&, LoadCase&) {}, {}, false},
      {"load on a node that no segment touches",
       [](Cantilever& c, LoadCase& lc) {
         // The 100 N at the tip is still carried by the second member, so only the 300 N on the
         // loose node counts as not carried.
         const Id loose = c.frame.node(0, 800, 0);
         lc.loads.push_back(NodalForce{loose, {0, 0, -300}});
       },
       {uncarried(300.0)}, false},
      {"load on a node of a deactivated segment only",
       [](Cantilever& c, LoadCase& lc) { lc.deactivated = {c.s2}; },
       {uncarried(100.0)}, false},
      {"every segment deactivated",
       [](Cantilever& c, LoadCase& lc) { lc.deactivated = {c.s1, c.s2}; },
       {nothing_active, uncarried(100.0)}, true},
      {"every segment deactivated, self-weight only",
       [](Cantilever& c, LoadCase& lc) {
         // Once the nodal load is cleared, self-weight is all that is left. It belongs to
         // elements, and none is active, so it adds no "charge non reprise" warning.
         lc.deactivated = {c.s1, c.s2};
         lc.loads.clear();
         lc.self_weight = true;
       },
       {nothing_active}, true},
      {"every segment disabled",
       [](Cantilever& c, LoadCase&) {
         // Disabling acts on the model and deactivating acts on one case; with every segment out,
         // both must end in the same warnings.
         c.model().segments.at(c.s1).disabled = true;
         c.model().segments.at(c.s2).disabled = true;
       },
       {nothing_active, uncarried(100.0)}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cantilever c;
    LoadCase lc;
    lc.name = "C";
    lc.supports = {fixed(c.base)};
    lc.loads.push_back(NodalForce{c.tip, {0, 0, -100}});
    row.make(c, lc);
    const Id id = add_load_case(c.model(), lc);
    const StaticResults r =
        run_static_analysis(c.model(), build_fe_mesh(c.model()), {id}, no_progress());
    // Such a case is solved, and says what is wrong with it wherever it is read.
    ASSERT_EQ(r.cases.size(), 1u);
    const CaseResult& result = r.cases.at(id);
    EXPECT_EQ(result.no_active_element, row.no_active_element);
    EXPECT_EQ(case_warnings(result), row.warnings);
    ASSERT_EQ(r.messages.size(), 1u);
    // Only the start of the line is compared, up to the first warning. The full text, with several
    // warnings and the figures, is pinned in the test above.
    if (row.warnings.empty()) {
      EXPECT_EQ(r.messages[0].rfind("Cas « C » : OK (", 0), 0u) << r.messages[0];
    } else {
      EXPECT_EQ(r.messages[0].rfind("Cas « C » : ATTENTION, " + row.warnings[0], 0), 0u)
          << r.messages[0];
      EXPECT_EQ(r.messages[0].find("OK"), std::string::npos);
    }
    EXPECT_TRUE(r.out_of_memory.empty());
  }
}

// The revision number alone cannot be relied on: every edit here goes straight into the model's
// containers and the number is put back, so only a comparison of contents can find the difference.
// Static, modal and study runs must all refuse the mesh with a result or an error value, not an
// exception.
TEST(StaticAnalysis, MeshThatNoLongerMatchesTheModelIsRefusedWithoutThrowing) {
  struct Row {
    const char* name;
    std::function<void(Cantilever&)> edit;  // applied after the mesh is built, revision kept
  };
  const std::vector<Row> rows{
      {"segment deleted", [](Cantilever& c) { c.model().segments.erase(c.s2); }},
      {"segment added",
       [](Cantilever& c) {
         // A third member straight from `base` to `tip`, copied from `s1` so that it has a section
         // and a material. Nothing but its presence differs from the meshed model.
         Segment extra = c.model().segments.at(c.s1);
         extra.b = c.tip;
         c.model().segments.emplace(c.model().next_id++, extra);
       }},
      {"node moved", [](Cantilever& c) { c.model().nodes.at(c.tip).pos[2] = 50.0; }},
      {"node deleted", [](Cantilever& c) { c.model().nodes.erase(c.mid); }},
      {"subdivisions changed", [](Cantilever& c) { c.model().segments.at(c.s1).subdivisions = 5; }},
      {"ends swapped",
       [](Cantilever& c) {
         // The member keeps its place in space, but its direction is reversed, and that alone must
         // count as a mismatch.
         Segment& s = c.model().segments.at(c.s2);
         std::swap(s.a, s.b);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cantilever c;
    const Id lc = c.add_case("C1", {fixed(c.base)});
    const FeMesh mesh = build_fe_mesh(c.model());
    // Shows that the mesh was valid before the edit, so the later refusal is due to the edit
    // alone.
    EXPECT_TRUE(mesh_matches_model(c.model(), mesh));
    const auto revision = c.model().revision;
    row.edit(c);
    c.model().revision = revision;
    EXPECT_FALSE(mesh_matches_model(c.model(), mesh));
    const StaticResults r = run_static_analysis(c.model(), mesh, {lc}, no_progress());
    EXPECT_TRUE(r.cases.empty());
    const std::string stale = "Maillage périmé — recalculer le maillage avant le calcul.";
    EXPECT_EQ(r.messages, std::vector<std::string>{stale});
    const auto modal = modal_solve(c.model(), mesh, nullptr, 3, false, no_progress());
    ASSERT_FALSE(modal.has_value());
    EXPECT_EQ(modal.error(), SolveError{MeshOutOfDate{}});
    // A configuration without `s1` gives the study a variant to work on. It is added after the
    // static and modal checks, so it has no part in their refusal.
    c.model().configurations = {{"sans", {c.s1}}};
    const StudyResults study = study_solve(c.model(), mesh, {lc}, no_progress());
    EXPECT_EQ(study.messages, r.messages);
    for (const auto& combination : study.combinations) EXPECT_EQ(combination.solved_count, 0u);
  }
  // The mesh of another model with the same revision.
  Cantilever c, other;
  // The extra node sits at the same place as the base and touches no segment, so the two models
  // have the same members. With equal revisions as well, the refusal has to come from comparing
  // the nodes.
  other.frame.node(0, 0, 0);
  const Id lc = c.add_case("C1", {fixed(c.base)});
  other.model().revision = c.model().revision;
  const StaticResults r =
      run_static_analysis(c.model(), build_fe_mesh(other.model()), {lc}, no_progress());
  EXPECT_TRUE(r.cases.empty());
  EXPECT_EQ(r.messages.size(), 1u);
  // Preparation on its own names no segment either and does not throw.
  Model empty_of_segments = c.model();
  // The mesh still refers to segments that are gone. `prepare_elements` has to report this itself,
  // since here no caller has checked the mesh first.
  empty_of_segments.segments.clear();
  const auto prepared = prepare_elements(empty_of_segments, build_fe_mesh(c.model()));
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), SolveError{MeshOutOfDate{}});
}

// Three cases with equal supports form one group: one assembly, named after the group's first
// case, then one solve per case. That makes 1 preparation + 1 assembly + 3 solves + 1 end = 6
// reports.
TEST(StaticAnalysis, CasesSharingSupportsShareOneFactorisation) {
  Cantilever c;
  const Id a = c.add_case("A", {fixed(c.base)});
  const Id b = c.add_case("B", {fixed(c.base)}, {0, 50, 0});
  const Id d = c.add_case("D", {fixed(c.base)}, {10, 0, 0});
  const FeMesh mesh = build_fe_mesh(c.model());
  Recorder rec;
  const StaticResults r = run_static_analysis(c.model(), mesh, {a, b, d}, rec.fn());
  ASSERT_EQ(r.cases.size(), 3u);
  EXPECT_EQ(r.messages, (std::vector<std::string>{ok_message("A", r, a, 24), ok_message("B", r, b, 24),
                                                  ok_message("D", r, d, 24)}));
  ASSERT_EQ(rec.reports.size(), 6u);
  EXPECT_EQ(rec.reports[0].text, "préparation des éléments");
  EXPECT_EQ(rec.reports[0].fraction, 0.02f);
  EXPECT_EQ(rec.reports[1].text, "assemblage — A");
  EXPECT_EQ(rec.reports[1].fraction, 0.05f);
  EXPECT_EQ(rec.reports[2].text, "résolution — A");
  EXPECT_EQ(rec.reports[2].fraction, 0.05f);
  EXPECT_EQ(rec.reports[3].text, "résolution — B");
  // After preparation, progress runs from 0.05 to 1.0 by cases done: here 1 of 3, about 0.367, and
  // below 2 of 3, about 0.683. The expectation repeats the float arithmetic because the comparison
  // is exact.
  EXPECT_EQ(rec.reports[3].fraction, 0.05f + 0.95f * (1.0f / 3.0f));
  EXPECT_EQ(rec.reports[4].text, "résolution — D");
  EXPECT_EQ(rec.reports[4].fraction, 0.05f + 0.95f * (2.0f / 3.0f));
  EXPECT_EQ(rec.reports[5].text, "terminé");
  EXPECT_EQ(rec.reports[5].fraction, 1.0f);
  // Closed form of the cantilever tip deflection without shear: P L³ / 3 E I.
  const double ei = 210000.0 * c.frame.props().iy;
  // `node_u` reads only the mesh and the result, so the members between them stay empty; the order
  // follows the fields of `Solved`. The reference it returns points into this temporary, which
  // lasts until the call ends. With P = -100 N and L = 1000 mm, L³ is the 1e9 below.
  testing::expect_rel(testing::node_u({mesh, {}, {}, {}, {}, r.cases.at(a)}, c.tip)[2],
                      -100.0 * 1e9 / (3 * ei));
}

// Groups are made by comparing key texts, not by what the supports mean. Messages come out with
// unknown ids first, then group by group in key order, whatever the order of the request.
TEST(StaticAnalysis, GroupingFollowsTheKeyTextsInByteOrder) {
  Cantilever c;
  // The first support holds the three translations and the second the three rotations. Together
  // they fix the base fully, so both cases have 24 free degrees of freedom and differ only in
  // their key.
  Support base_pin = pinned(c.base);
  Support base_rot;
  base_rot.node = c.base;
  for (int k = 3; k < 6; ++k) base_rot.dof[k] = 0.0;
  // Same supports listed in another order: two groups. A case without supports: key [[],[]],
  // which sorts first.
  const Id ordered = c.add_case("ordre", {base_pin, base_rot});
  const Id swapped = c.add_case("inverse", {base_rot, base_pin});
  const Id none = c.add_case("libre", {});
  const FeMesh mesh = build_fe_mesh(c.model());
  Recorder rec;
  const StaticResults r =
      run_static_analysis(c.model(), mesh, {ordered, 999, swapped, none, ordered}, rec.fn());
  EXPECT_EQ(case_group_key(c.model().cases.at(none)), "[[],[]]");
  // Results are kept by id, so the case requested twice has one entry although it is solved and
  // reported twice.
  ASSERT_EQ(r.cases.size(), 2u);
  const auto key_ordered = case_group_key(c.model().cases.at(ordered));
  const auto key_swapped = case_group_key(c.model().cases.at(swapped));
  ASSERT_NE(key_ordered, key_swapped);
  std::vector<std::string> want{"Cas 999 inconnu — ignoré.", "Cas « libre » : aucun appui — ignoré."};
  // The requested-twice case is solved twice in its group: two OK messages.
  std::vector<std::string> ordered_msgs{ok_message("ordre", r, ordered, 24), ok_message("ordre", r, ordered, 24)};
  std::vector<std::string> swapped_msgs{ok_message("inverse", r, swapped, 24)};
  // Which of the two keys comes first is left to the key format; the test only requires that the
  // messages follow it.
  if (key_ordered < key_swapped) {
    want.insert(want.end(), ordered_msgs.begin(), ordered_msgs.end());
    want.insert(want.end(), swapped_msgs.begin(), swapped_msgs.end());
  } else {
    want.insert(want.end(), swapped_msgs.begin(), swapped_msgs.end());
    want.insert(want.end(), ordered_msgs.begin(), ordered_msgs.end());
  }
  EXPECT_EQ(r.messages, want);
  // Case total 4 (the repeated id counts twice; the unknown one not at all).
  EXPECT_EQ(rec.count_starting("assemblage — "), 2u);
  // Two solves for the repeated case and one for the swapped one. The case without supports is
  // dropped before any assembly or solve.
  EXPECT_EQ(rec.count_starting("résolution — "), 3u);
}

// An empty request and one with only unknown ids both run to the end: the elements are still
// prepared, and the last report is still "terminé".
TEST(StaticAnalysis, NothingToSolve) {
  Cantilever c;
  const FeMesh mesh = build_fe_mesh(c.model());
  for (const std::vector<Id>& ids : {std::vector<Id>{}, std::vector<Id>{77, 78}}) {
    Recorder rec;
    const StaticResults r = run_static_analysis(c.model(), mesh, ids, rec.fn());
    EXPECT_TRUE(r.cases.empty());
    std::vector<std::string> want;
    for (const Id id : ids) want.push_back(fmt::format("Cas {} inconnu — ignoré.", id));
    EXPECT_EQ(r.messages, want);
    ASSERT_EQ(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[0].fraction, 0.02f);
    EXPECT_EQ(rec.reports[1].text, "terminé");
  }
}

// Preparation covers the segments of the model before any case is looked at, so a missing section
// stops the whole run even if the only case leaves that segment out.
TEST(StaticAnalysis, PreparationErrorNamesTheSegmentEvenWhenDeactivated) {
  Cantilever c;
  LoadCase lc;
  lc.name = "C";
  lc.supports = {fixed(c.base)};
  lc.deactivated = {c.s2};
  const Id id = add_load_case(c.model(), lc);
  c.model().segments.at(c.s2).section.reset();
  const FeMesh mesh = build_fe_mesh(c.model());
  Recorder rec;
  const StaticResults r = run_static_analysis(c.model(), mesh, {id}, rec.fn());
  EXPECT_EQ(r.problem_segment, c.s2);
  // Compared twice: once through `solve_error_text`, to tie the message to the error, and once
  // spelled out below, so that a change of wording there is noticed.
  EXPECT_EQ(r.messages, std::vector<std::string>{"Erreur de préparation : " +
                                                 solve_error_text(MissingSection{c.s2})});
  EXPECT_EQ(r.messages[0], fmt::format("Erreur de préparation : Le segment {} n'a pas de section affectée", c.s2));
  EXPECT_TRUE(r.cases.empty());
  // The run stops after its first progress report, so a failed preparation never reaches
  // "terminé".
  EXPECT_EQ(rec.reports.size(), 1u);
}

TEST(StaticAnalysis, MechanismAndCaseWithoutFreeDof) {
  Cantilever c;
  // Pinned at the base only: the chain can spin about its own axis and about the base.
  const Id loose = c.add_case("lâche", {pinned(c.base)});
  // Every node fixed (one element per member): nothing free, solved without factorisation.
  c.model().segments.at(c.s1).subdivisions = 1;
  // With one element per member there are no inner nodes left to move, so fixing the three model
  // nodes fixes all 18 degrees of freedom.
  c.model().segments.at(c.s2).subdivisions = 1;
  const Id locked = c.add_case("bloqué", {fixed(c.base), fixed(c.mid), fixed(c.tip)});
  const FeMesh mesh = build_fe_mesh(c.model());
  const StaticResults r = run_static_analysis(c.model(), mesh, {loose, locked}, no_progress());
  ASSERT_EQ(r.cases.size(), 1u);
  ASSERT_TRUE(r.cases.contains(locked));
  EXPECT_EQ(r.cases.at(locked).max_displacement, 0.0);
  const std::string mech = solve_error_text(Mechanism{"lâche"});
  // The messages are searched rather than indexed, because the order of the two groups depends on
  // their keys.
  EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), mech), r.messages.end());
  EXPECT_NE(std::find(r.messages.begin(), r.messages.end(),
                      std::string("Cas « bloqué » : OK (0 ddl libres, |u|max = 0.000 mm, SF min = ") +
                          fmt::format("{:.2f})", r.cases.at(locked).min_safety_factor)),
            r.messages.end());
}

// Each requested case that does not solve keeps the solver's reason beside the solved ones, so
// that nothing of a partial run is left unsaid; an unknown id is no case of the model.
TEST(StaticAnalysis, UnsolvedCasesKeepTheirReason) {
  // One case for each outcome: solved, no support, mechanism and non-finite solution. The "nan"
  // case has the same supports as the sound one, so they share a group, and its failure must not
  // take the sound case with it.
  Cantilever c;
  const Id sound = c.add_case("sain", {fixed(c.base)});
  const Id bare = c.add_case("sans appui", {});
  const Id loose = c.add_case("lâche", {pinned(c.base)});
  const Id nan = c.add_case("nan", {fixed(c.base)}, {0, 0, std::nan("")});
  const FeMesh mesh = build_fe_mesh(c.model());
  const StaticResults r =
      run_static_analysis(c.model(), mesh, {sound, bare, loose, nan, 999}, no_progress());
  ASSERT_EQ(r.cases.size(), 1u);
  EXPECT_TRUE(r.cases.contains(sound));
  const std::map<Id, std::string> want{
      {bare, "aucun appui"},
      {loose, "structure mal contrainte (mécanisme) — vérifier les appuis et les segments "
              "désactivés"},
      {nan, "la résolution donne des valeurs non finies (vérifier les charges et les valeurs "
            "imposées)"},
  };
  EXPECT_EQ(r.unsolved, want);

  // A run that stops before any case: every requested case of the model, with that reason.
  Model edited = c.model();
  // Edits a copy, then meshes that copy, so the mesh is up to date and the missing section is the
  // only reason to stop.
  edited.segments.at(c.s2).section.reset();
  const FeMesh edited_mesh = build_fe_mesh(edited);
  const StaticResults failed = run_static_analysis(edited, edited_mesh, {sound, 999}, no_progress());
  EXPECT_EQ(failed.unsolved,
            (std::map<Id, std::string>{
                {sound, "erreur de préparation : " + solve_error_text(MissingSection{c.s2})}}));
  // The section is still missing, yet the reason given below is the outdated mesh: that check
  // comes before preparation, and also before the check for supports, as the case "sans appui"
  // shows.
  ++edited.revision;
  const StaticResults stale = run_static_analysis(edited, edited_mesh, {sound, bare}, no_progress());
  EXPECT_EQ(stale.unsolved.size(), 2u);
  EXPECT_EQ(stale.unsolved.at(bare), "maillage périmé — recalculer le maillage avant le calcul");
}

// A NaN load does not hinder the factorisation, which depends on stiffness and supports alone; it
// shows only in the solution. The case must then yield one message that names it, and no result.
TEST(StaticAnalysis, NonFiniteSolutionIsNeverReportedOk) {
  Cantilever c;
  const Id id = c.add_case("nan", {fixed(c.base)}, {0, 0, std::nan("")});
  const FeMesh mesh = build_fe_mesh(c.model());
  const StaticResults r = run_static_analysis(c.model(), mesh, {id}, no_progress());
  EXPECT_TRUE(r.cases.empty());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].find("OK"), std::string::npos);
  EXPECT_NE(r.messages[0].find("« nan »"), std::string::npos);
}

// Large enough for the order of the factorisation to be worked out beside the preparation (the
// first group) or the assembly (the others): every case comes out as the plain road gives it.
TEST(StaticAnalysis, LargeFramesSolveAsThePlainRoadDoes) {
  // 216 grid nodes and 540 beams with 5 inner nodes each make 2916 mesh nodes, or 17,496 degrees
  // of freedom. The 36 feet remove 216 when fixed and 108 when pinned, leaving 17,280 and 17,388,
  // both above the 15,000 checked below. Fewer beams or subdivisions could drop the test below
  // that size.
  Frame f;
  constexpr int side = 6;
  std::vector<Id> nodes;
  for (int k = 0; k < side; ++k)
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) nodes.push_back(f.node(400.0 * i, 400.0 * j, 400.0 * k));
  // x varies fastest, in the order the nodes were added: `at(1, 2, 3)` is entry (3 × 6 + 2) × 6 +
  // 1 = 121.
  const auto at = [&](int i, int j, int k) { return nodes[(k * side + j) * side + i]; };
  std::vector<Support> fixed_base, pinned_base;
  for (int k = 0; k < side; ++k)
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        if (i + 1 < side) f.add_beam(at(i, j, k), at(i + 1, j, k), 6);
        if (j + 1 < side) f.add_beam(at(i, j, k), at(i, j + 1, k), 6);
        if (k + 1 < side) f.add_beam(at(i, j, k), at(i, j, k + 1), 6);
        if (k == 0) {
          fixed_base.push_back(fixed(at(i, j, k)));
          pinned_base.push_back(pinned(at(i, j, k)));
        }
      }
  std::vector<Id> ids;
  for (const auto& [name, supports] : {std::pair{"encastré", fixed_base},
                                       std::pair{"articulé", pinned_base}}) {
    LoadCase lc;
    lc.name = name;
    lc.supports = supports;
    // Pushes the six nodes of one top edge sideways and down. Both cases carry the same loads, so
    // only their supports put them in different groups.
    for (int i = 0; i < side; ++i) lc.loads.push_back(NodalForce{at(i, side - 1, side - 1), {50, 0, -20}});
    ids.push_back(add_load_case(f.model, lc));
  }
  const FeMesh mesh = build_fe_mesh(f.model);
  const int threads_before = linear_algebra_threads();
  set_linear_algebra_threads(1);  // equal factors are then equal bit for bit
  const StaticResults r = run_static_analysis(f.model, mesh, ids, no_progress());
  ASSERT_EQ(r.cases.size(), 2u);
  for (const Id id : ids) {
    const LoadCase& lc = f.model.cases.at(id);
    SCOPED_TRACE(lc.name);
    const auto plain = testing::solve_case(f.model, lc);
    ASSERT_TRUE(plain);
    EXPECT_GE(plain->dofs.free_count, 15'000u);
    // Exact equality, with no tolerance: it relies on the single thread set above, which must stay
    // in force for both roads.
    EXPECT_EQ(r.cases.at(id).displacements, plain->result.displacements);
    EXPECT_EQ(r.cases.at(id).reactions, plain->result.reactions);
  }
  set_linear_algebra_threads(threads_before);
}

// Five groups can be shared out among the workers in different ways, but the messages,
// displacements and reactions must be identical each time, with no tolerance.
TEST(StaticAnalysis, SameOutcomeForEveryWorkerCountAndParallelismRestored) {
  Cantilever c;
  std::vector<Id> ids;
  for (int k = 0; k < 5; ++k) {
    Support s = fixed(c.base);
    s.dof[2] = 0.001 * k;  // distinct imposed settlements: one group each
    ids.push_back(c.add_case("G" + std::to_string(k), {s}, {0, 10.0 * k, -100}));
  }
  const FeMesh mesh = build_fe_mesh(c.model());
  const std::size_t workers_before = worker_count();
  const int threads_before = linear_algebra_threads();
  std::optional<StaticResults> reference;
  for (const char* value : {"1", "2", "8", " +8 ", "-3", "abc"}) {
    SCOPED_TRACE(value);
    // The texts go through `worker_count_from`, including one with spaces and a sign, a negative
    // number and a word. Whatever count each one gives, the run must solve all five cases.
    set_worker_count(worker_count_from(std::string_view(value)));
    StaticResults r = run_static_analysis(c.model(), mesh, ids, no_progress());
    EXPECT_EQ(r.cases.size(), 5u);
    if (!reference) {
      // The first run, with "1", becomes the reference. It is moved from `r`, so the loop goes on
      // without comparing.
      reference = std::move(r);
      continue;
    }
    EXPECT_EQ(r.messages, reference->messages);
    for (const auto& [id, res] : reference->cases) {
      EXPECT_EQ(r.cases.at(id).displacements, res.displacements);
      EXPECT_EQ(r.cases.at(id).reactions, res.reactions);
    }
    // A run may change the linear algebra thread count while it works, but must leave it as it
    // found it.
    EXPECT_EQ(linear_algebra_threads(), threads_before);
  }
  // The worker count outlives this test, so it is put back for the tests that follow.
  set_worker_count(workers_before);
}

}  // namespace
}  // namespace talvorn
