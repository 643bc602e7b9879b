/*
 * Runs study_solve on small beam frames whose masses, deflections and stresses can be worked out
 * by hand, and checks the combinations it returns. A test builds a fixture, gives the model its
 * configurations, builds the mesh from that model, then passes model, mesh, load case ids and a
 * progress callback. Combination m switches off the configurations whose bits are set in m, so n
 * configurations, up to twelve, give 2^n results with the base at index 0. The worker count is
 * state shared between tests, so a test that depends on it sets it through a scope guard.
 */
#include "talvorn/core/solver/study.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include <fmt/format.h>

#include "solve_chain.hpp"
#include "talvorn/core/solver/parallel.hpp"

namespace talvorn {
namespace {

using testing::fixed;
using testing::Frame;

// Sets the worker count for one scope.
class ScopedWorkers {
 public:
  // The old count is read in the initialiser list, before the body overwrites it.
  explicit ScopedWorkers(std::size_t workers) : saved_(worker_count()) {
    set_worker_count(workers);
  }
  // Runs on any exit from the scope, including the early return of a failed ASSERT, so later tests
  // get the old count back.
  ~ScopedWorkers() { set_worker_count(saved_); }
  // A copy would restore the count a second time, at the end of its own scope.
  ScopedWorkers(const ScopedWorkers&) = delete;
  ScopedWorkers& operator=(const ScopedWorkers&) = delete;

 private:
  std::size_t saved_;
};

// Two identical cantilevers side by side between the same two nodes, so that removing one
// doubles the tip deflection and halves the mass: easy to work by hand.
struct TwinCantilever {
  Frame f;
  Id base, tip, left, right, load_case;
  TwinCantilever() {
    base = f.node(0, 0, 0);
    tip = f.node(1000, 0, 0);
    left = f.add_beam(base, tip, 2);
    right = f.add_beam(base, tip, 2);
    LoadCase lc;
    lc.name = "Flexion";
    // Only the base is held; the tip stays free to deflect under the load along z.
    lc.supports = {fixed(base)};
    lc.loads.push_back(NodalForce{tip, {0, 0, -200}});
    load_case = add_load_case(f.model, lc);
    // The one sensor sits on the loaded tip, so readings[0] is the tip deflection.
    f.model.sensors = {{"bout", tip}};
  }
};

TEST(Study, NoConfigurationGivesTheBaseOnly) {
  TwinCantilever t;
  const FeMesh mesh = build_fe_mesh(t.f.model);
  const StudyResults r = study_solve(t.f.model, mesh, {t.load_case}, no_progress());
  ASSERT_EQ(r.combinations.size(), 1u);
  const CombinationResult& base = r.combinations[0];
  EXPECT_EQ(base.name, "Base");
  EXPECT_EQ(base.mask, 0u);
  EXPECT_TRUE(base.deactivated.empty());
  // Exact equality: the base is its own reference, so the difference carries no rounding.
  EXPECT_EQ(base.mass, r.base_mass);
  EXPECT_EQ(base.delta_mass, 0.0);
  EXPECT_EQ(base.solved_count, 1u);
  EXPECT_EQ(r.cases, std::vector<std::string>{"Flexion"});
  EXPECT_EQ(r.sensors, std::vector<std::string>{"bout"});
}

TEST(Study, OneConfigurationWorkedByHand) {
  TwinCantilever t;
  t.f.model.configurations = {{"sans droite", {t.right}}};
  const FeMesh mesh = build_fe_mesh(t.f.model);
  const StudyResults r = study_solve(t.f.model, mesh, {t.load_case}, no_progress());
  ASSERT_EQ(r.combinations.size(), 2u);
  const auto& base = r.combinations[0];
  const auto& lighter = r.combinations[1];
  EXPECT_EQ(lighter.name, "sans droite");
  EXPECT_EQ(lighter.deactivated, std::set<Id>{t.right});

  const double a = t.f.props().a;
  // Area times the length of 1000 gives the volume; the last two factors turn it into kilograms.
  const double one_member_kg = a * 1000.0 * 7.85e-9 * 1000.0;
  testing::expect_rel(r.base_mass, 2 * one_member_kg);
  testing::expect_rel(lighter.mass, one_member_kg);
  // The change is signed, variant minus base: one member minus two leaves minus one.
  testing::expect_rel(lighter.delta_mass, -one_member_kg);

  // Tip deflection P L³ / (3 E I) per member: halved by the twin.
  const double single = 200.0 * 1e9 / (3 * 210000.0 * t.f.props().iy);
  ASSERT_EQ(base.cases.size(), 1u);
  // An unsolved case has no readings, so both must be solved before readings[0] is touched.
  ASSERT_TRUE(base.cases[0].solved && lighter.cases[0].solved);
  // The length of 1000 cubed is the 1e9 above. Two equal members share the 200 load, so the base
  // moves half as far as the variant.
  testing::expect_rel(base.cases[0].readings[0].displacement, single / 2);
  testing::expect_rel(lighter.cases[0].readings[0].displacement, single);
  testing::expect_rel(lighter.sensor_extremes[0].max_displacement, single);
  EXPECT_EQ(lighter.sensor_extremes[0].max_displacement_case, "Flexion");
  // The single member carries the whole load: twice the stress, half the safety factor.
  testing::expect_rel(lighter.max_von_mises, 2 * base.max_von_mises, 1e-6);
  testing::expect_rel(lighter.min_safety_factor, base.min_safety_factor / 2, 1e-6);
  EXPECT_EQ(lighter.max_von_mises_case, "Flexion");
  EXPECT_EQ(lighter.min_safety_case, "Flexion");
}

// Two members meeting at the tip: one pinned, one held in translation and about x and z. Together
// they are stable; either alone can swing about its base.
struct PinnedPair {
  Frame f;
  Id base, base2, tip, left, right, load_case;
  PinnedPair() {
    base = f.node(0, 0, 0);
    base2 = f.node(0, 0, 800);
    tip = f.node(1000, 0, 0);
    left = f.add_beam(base, tip, 2);
    right = f.add_beam(base2, tip, 2);
    LoadCase lc;
    lc.name = "Flexion";
    // Starts from a pin and also locks rotations 3 and 5, leaving only the one about y. Both bases
    // lie on the z axis, so without the lock on 5 the whole pair could turn about that line.
    Support held = testing::pinned(base);
    held.dof[3] = 0.0;
    held.dof[5] = 0.0;
    lc.supports = {held, testing::pinned(base2)};
    lc.loads.push_back(NodalForce{tip, {0, 0, -200}});
    load_case = add_load_case(f.model, lc);
    f.model.sensors = {{"bout", tip}};
  }
};

TEST(Study, NamesMasksProgressAndUnsolvedCases) {
  PinnedPair t;
  // A, B and C take mask bits 1, 2 and 4. B names a segment that does not exist: its id shows up
  // in the deactivated sets but changes nothing in the solve.
  t.f.model.configurations = {{"A", {t.left}}, {"B", {9999}}, {"C", {t.right}}};
  const FeMesh mesh = build_fe_mesh(t.f.model);
  // With one worker the reports come in order, and the callback can fill a plain vector without a
  // lock.
  ScopedWorkers one(1);
  std::vector<std::pair<std::string, float>> reports;
  const ProgressFn record = [&](const std::string& text, float f) { reports.emplace_back(text, f); };
  const StudyResults r = study_solve(t.f.model, mesh, {t.load_case, 77}, record);
  ASSERT_EQ(r.combinations.size(), 8u);
  EXPECT_EQ(r.configurations, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(r.cases, std::vector<std::string>{"Flexion"});
  // Id 77 matches no load case and is left out of cases. The known one has entry 0, its position
  // in each combination's list, where 77 follows at 1.
  EXPECT_EQ(r.case_entries, std::vector<std::size_t>{0});
  EXPECT_EQ(r.combinations[0].name, "Base");
  // 5 is 1 + 4, the bits of A and C.
  EXPECT_EQ(r.combinations[5].name, "A + C");
  EXPECT_EQ(r.combinations[7].name, "A + B + C");
  EXPECT_EQ(r.combinations[7].deactivated, (std::set<Id>{t.left, t.right, 9999}));
  ASSERT_EQ(reports.size(), 9u);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(reports[k].first, fmt::format("combinaison {}/8", k + 1));
    // The fraction counts the combinations before this one: 0 for the first, 7/8 for the eighth.
    // Eighths are exact in a float, so plain equality works.
    EXPECT_EQ(reports[k].second, static_cast<float>(k) / 8.0f);
  }
  EXPECT_EQ(reports[8], (std::pair<std::string, float>{"terminé", 1.0f}));

  for (const auto& c : r.combinations) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.cases.size(), 2u);
    // The unknown id is unsolved everywhere under its own name.
    EXPECT_EQ(c.cases[1].case_name, "cas 77");
    EXPECT_FALSE(c.cases[1].solved);
    // One member left alone on its pin is a mechanism; with none left the load goes nowhere,
    // which must not pass for a variant without stress.
    const bool mechanism = (c.mask & 5u) != 0u;
    // 5 masks the bits of A and C. Masks 0 and 2 keep both members and are solved; the other six
    // lose at least one.
    EXPECT_EQ(c.cases[0].solved, !mechanism);
    if (mechanism) {
      EXPECT_EQ(c.unsolved, (std::vector<std::string>{"Flexion", "cas 77"}));
      EXPECT_EQ(c.solved_count, 0u);
      // Zero here means that nothing was solved, for the safety factor too, so solved_count has to
      // be read before these extremes.
      EXPECT_EQ(c.max_von_mises, 0.0);
      EXPECT_EQ(c.min_safety_factor, 0.0);
      EXPECT_TRUE(c.max_von_mises_case.empty() && c.min_safety_case.empty());
      EXPECT_TRUE(c.cases[0].readings.empty());
      EXPECT_EQ(c.sensor_extremes[0], (SensorExtreme{"bout", "", "", 0, 0}));
    } else {
      EXPECT_EQ(c.unsolved, std::vector<std::string>{"cas 77"});
      EXPECT_EQ(c.solved_count, 1u);
    }
  }
}

TEST(Study, EmptyCaseListAndThirteenConfigurations) {
  TwinCantilever t;
  // Empty deactivation lists are enough here, since only names, masks and the number of
  // combinations matter.
  for (int i = 0; i < 13; ++i) t.f.model.configurations.push_back({fmt::format("K{}", i), {}});
  const FeMesh mesh = build_fe_mesh(t.f.model);
  const StudyResults r = study_solve(t.f.model, mesh, {}, no_progress());
  // Twelve configurations are used, giving 2^12 = 4096; the thirteenth, K12, appears in no name.
  ASSERT_EQ(r.combinations.size(), 4096u);
  EXPECT_EQ(r.configurations.size(), 12u);
  for (std::size_t m = 0; m < r.combinations.size(); ++m) {
    const auto& c = r.combinations[m];
    ASSERT_EQ(c.mask, m);
    EXPECT_TRUE(c.cases.empty() && c.unsolved.empty());
    EXPECT_EQ(c.solved_count, 0u);
    EXPECT_EQ(c.min_safety_factor, 0.0);
    EXPECT_EQ(c.name.find("K12"), std::string::npos);
  }
  // Mask 4095 sets all twelve bits, so its name ends with the three characters of K11.
  EXPECT_EQ(r.combinations[4095].name.find("K11"), r.combinations[4095].name.size() - 3);
}

TEST(Study, AVariantThatDropsTheLoadIsNotSolved) {
  // A bracket hangs from the tip and carries the load: the variant without it carries none.
  TwinCantilever t;
  const Id hook = t.f.node(1000, 0, -300);
  const Id bracket = t.f.add_beam(t.tip, hook, 2);
  // Moves the load from the tip to the hook, which only the bracket connects to the rest.
  t.f.model.cases.at(t.load_case).loads = {NodalForce{hook, {0, 0, -200}}};
  t.f.model.configurations = {{"sans potence", {bracket}}};
  const FeMesh mesh = build_fe_mesh(t.f.model);
  const StudyResults r = study_solve(t.f.model, mesh, {t.load_case}, no_progress());
  ASSERT_EQ(r.combinations.size(), 2u);
  EXPECT_EQ(r.combinations[0].solved_count, 1u);
  EXPECT_GT(r.combinations[0].max_von_mises, 0.0);
  EXPECT_EQ(r.combinations[1].solved_count, 0u);
  EXPECT_EQ(r.combinations[1].unsolved, std::vector<std::string>{"Flexion"});
  EXPECT_EQ(r.combinations[1].max_von_mises, 0.0);
  // The entry says why, and it is not memory.
  const StudyCaseResult& dropped = r.combinations[1].cases.at(0);
  EXPECT_FALSE(dropped.out_of_memory);
  // rfind from position 0 is a prefix test, so the message may go on after the force. 200 is the
  // length of the hook's load vector.
  EXPECT_EQ(dropped.failure.rfind("charge non reprise : 200.000 N", 0), 0u) << dropped.failure;
  EXPECT_TRUE(r.combinations[0].cases.at(0).failure.empty());
}

TEST(Study, SameResultsOnOneAndSeveralWorkers) {
  TwinCantilever t;
  t.f.model.configurations = {{"A", {t.left}}, {"C", {t.right}}};
  // The copy keeps the supports; only the name and the load direction change.
  LoadCase other = t.f.model.cases.at(t.load_case);
  other.name = "Latéral";
  other.loads = {NodalForce{t.tip, {0, 300, 0}}};
  const Id second = add_load_case(t.f.model, other);
  const FeMesh mesh = build_fe_mesh(t.f.model);
  StudyResults one, many;
  {
    ScopedWorkers workers(1);
    one = study_solve(t.f.model, mesh, {t.load_case, second}, no_progress());
  }
  {
    ScopedWorkers workers(4);
    // Four workers may report at the same time, so the callback guards its vector.
    std::mutex m;
    std::vector<std::string> texts;
    many = study_solve(t.f.model, mesh, {t.load_case, second}, [&](const std::string& s, float) {
      std::lock_guard lock(m);
      texts.push_back(s);
    });
    // The order of arrival depends on scheduling; sorting leaves just the set of texts to compare.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"combinaison 1/4", "combinaison 2/4", "combinaison 3/4",
                                               "combinaison 4/4", "terminé"}));
  }
  // Compares whole results with exact doubles, including the variant that has both members
  // removed.
  EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace talvorn
