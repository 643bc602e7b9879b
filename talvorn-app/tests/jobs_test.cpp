/*
 * Exercises the background solve, study and modal analysis through the application state, checking
 * the status line, the stored results and the view. A job test starts work through
 * `app->job_scope()`, may change the state while the job is pending, then calls `run_jobs()` to
 * bring the outcome in before it looks at anything. Where an outcome has to be controlled, a
 * function in `app->jobs.analyses` is replaced before the start. The job channel is also tested
 * alone, without the fixture.
 */
#include "jobs/jobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "jobs/job_status.hpp"
#include "panels/chrome.hpp"
#include "test_support.hpp"
#include "commands/undo.hpp"

namespace talvorn::app {
namespace {

using testing::add_cantilever;
using testing::AppFixture;
using testing::Cantilever;

class Jobs : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    // Flag 1 gives English and 0 French. The tests compare whole status lines, so each starts from
    // English and switches by itself where it checks French.
    set_language_flag(1);
  }

  /// A 1 m cantilever along x in the new project's steel tube, loaded at its tip; returns the
  /// case id.
  Id cantilever(double force = -100.0) {
    // Lengths are in millimetres and forces in newtons: 1000.0 is the 1 m of the member, and the
    // default -100.0 is what a warning later reports as 100.000 N.
    const Cantilever c = add_cantilever(app->doc.model, "Poids", 1000.0, force);
    segment = c.segment;
    return c.load_case;
  }

  // The member made by the latest `cantilever()` call, and 0 before it. Tests use it to break,
  // hide or select that member.
  Id segment = 0;

  /// Builds the grid of the memory test (one element a member), solves it under the address-space limit, prints the
  /// status line and exits: 0 when the job ended and the model, the results view and the
  /// (empty) results are as a failed solve leaves them.
  [[noreturn]] void solve_grid_short_of_memory() {
    // Runs only in the child process of a death test: it lowers a limit of the whole process and
    // never returns.
    Model& m = app->doc.model;
    constexpr int side = 40;
    constexpr int layers = 12;
    std::vector<Id> joints;
    for (int z = 0; z < layers; ++z)
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          joints.push_back(add_node(m, {500.0 * x, 500.0 * y, 500.0 * z}));
    // Joints were pushed with x running fastest, then y, then z, and the index must follow that
    // order: `at(3, 2, 1)` is (1 * 40 + 2) * 40 + 3 = 1683.
    const auto at = [&](int x, int y, int z) { return joints[(z * side + y) * side + x]; };
    const auto member = [&](Id a, Id b) {
      const Id s = add_segment(m, a, b);
      m.segments.at(s).section = 2;
      m.segments.at(s).material = 1;
      m.segments.at(s).subdivisions = 1;
    };
    LoadCase lc;
    lc.name = "Latéral";
    for (int z = 0; z < layers; ++z)
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          // Each joint connects only towards its higher neighbours, so no member is built twice
          // and the far faces stay in range. This gives 39 * 40 * 12 = 18720 members along x, as
          // many along y, and 40 * 40 * 11 = 17600 along z, 55040 in all.
          if (x + 1 < side) member(at(x, y, z), at(x + 1, y, z));
          if (y + 1 < side) member(at(x, y, z), at(x, y + 1, z));
          if (z + 1 < layers) member(at(x, y, z), at(x, y, z + 1));
          if (z == 0) {
            Support fixed;
            fixed.node = at(x, y, z);
            // Zero in each entry holds the joint completely; the 40 * 40 = 1600 joints of the
            // bottom layer get such a support.
            for (auto& d : fixed.dof) d = 0.0;
            lc.supports.push_back(fixed);
          }
          // The top layer, z = 11, carries the load: 1600 joints pushed sideways, with no vertical
          // part.
          if (z + 1 == layers) lc.loads.push_back(NodalForce{at(x, y, z), {100, 50, 0}});
        }
    add_load_case(m, lc);
    // Copied once the grid is complete, so the comparison at the end shows whether the failed
    // solve altered the model.
    const Model before = m;
    (void)refresh_mesh(app->doc);
    rlimit limit{};
    // The mesh is already built at this point, so its memory counts in `mapped_bytes()` and the
    // 0.8e9 bytes on top are what the solve has left. Setting the limit earlier could make the
    // preparation of the test fail instead of the solve.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped_bytes() + 0.8e9);
    setrlimit(RLIMIT_AS, &limit);
    solve_checked_cases(app->job_scope(), checked_case_ids(m));
    const bool ended = run_jobs();
    // The death test matches its patterns against what the child writes to stderr, so the status
    // has to go there.
    std::fprintf(stderr, "status: %s\n", app->status.c_str());
    std::fflush(stderr);
    // A failed solve still stores a results object, but one with no cases; a missing object counts
    // as a failure here, just as a changed model does.
    const bool kept = app->doc.model == before && app->doc.results &&
                      app->doc.results->cases.empty() && !app->viewport.view.deformed;
    // `_Exit` ends the process without running destructors or exit handlers, so no teardown takes
    // place under the tight memory limit or alters the exit code.
    std::_Exit(ended && kept ? 0 : 1);
  }

  // Bytes this process has mapped now.
  static double mapped_bytes() {
    // The first number in this file is the total mapped size in pages, counted here as 4096 bytes
    // each. It measures address space, the quantity that `RLIMIT_AS` bounds, and not resident
    // memory.
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0;
    statm >> pages;
    return pages * 4096.0;
  }
};

TEST_F(Jobs, SolveRunsToCompletionAndEntersTheResultsView) {
  const Id c = cantilever();
  // A colouring that is not a result colouring, so that the switch to `VonMises` and the saving of
  // the earlier mode can both be seen afterwards.
  app->viewport.view.color_mode = ColorMode::BySection;
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  // These checks come before `run_jobs()`: the start itself announces the solve, opens the
  // receiver and the progress record, and brings the mesh to the model's revision.
  EXPECT_EQ(app->status, "Solving 1 cases…");
  EXPECT_TRUE(app->jobs.solve_rx);
  ASSERT_TRUE(app->jobs.progress);
  ASSERT_TRUE(app->doc.mesh);
  EXPECT_EQ(app->doc.mesh->revision, app->doc.model.revision);
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status, "Solve finished: 1 cases solved.");
  ASSERT_TRUE(app->doc.results);
  EXPECT_TRUE(app->doc.results->cases.contains(c));
  EXPECT_TRUE(results_current(app->doc));
  // The progress record goes away with the job, so its presence means that work is still pending.
  EXPECT_FALSE(app->jobs.progress);
  EXPECT_EQ(app->viewport.view.active_case, std::optional<Id>(c));
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::VonMises);
  EXPECT_EQ(app->viewport.view.saved_color_mode, ColorMode::BySection);
  EXPECT_TRUE(app->viewport.view.deformed);
  // While it ran, each silent frame asked for a repaint in 50 ms.
  for (auto delay : platform->repaints()) EXPECT_EQ(delay.count(), 50);
}

TEST_F(Jobs, ResultsOfAModelEditedMeanwhileAreStale) {
  cantilever();
  // Taken before the start, because the results must carry the revision they were computed from
  // and not the one current when they arrive.
  const std::uint64_t solved = app->doc.model.revision;
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  // The edit falls between the start and the arrival of the results. They are still stored, but
  // `results_current()` is false because the model has moved on.
  push_undo(app->edit());
  add_node(app->doc.model, {0, 500, 0});
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.results);
  EXPECT_EQ(app->doc.results_revision, solved);
  EXPECT_FALSE(results_current(app->doc));
}

TEST_F(Jobs, SolvedCasesWithWarningsSayThemInTheStatus) {
  const Id sound = cantilever();
  // A second case whose load sits on a joint that no member touches: solved, without that load.
  LoadCase loose = app->doc.model.cases.at(sound);
  loose.name = "Dans le vide";
  const Id far = add_node(app->doc.model, {0, 2000, 0});
  // The load of 250 N without a moment is what the expected warning prints as 250.000 N and 0.000
  // N·mm.
  loose.loads = {NodalForce{far, {0, 0, -250}}};
  const Id dropped = add_load_case(app->doc.model, loose);
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.results);
  ASSERT_EQ(app->doc.results->cases.size(), 2u);
  EXPECT_TRUE(app->doc.results->cases.contains(dropped));
  // A warned case still counts as solved, hence 2. The warning text stays French inside the
  // English line; only the words around it follow the language flag.
  EXPECT_EQ(app->status,
            "Solve finished: 2 cases solved — Cas « Dans le vide » : ATTENTION, charge non "
            "reprise : 250.000 N et 0.000 N·mm sur des nœuds sans élément actif — calculé sans "
            "cette charge.");
  EXPECT_EQ(app->doc.solve_report, app->status);

  // Every member left out of the sound case too: two warned cases, the first said, the other
  // counted; in French.
  set_language_flag(0);
  // Deactivating its only member leaves the first case with no active element, so its 100 N load
  // is dropped too. The other case keeps its own warning, which makes the "+1".
  app->doc.model.cases.at(sound).deactivated = {segment};
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status,
            "Calcul terminé : 2 cas résolus — Cas « Poids » : ATTENTION, aucun élément actif dans "
            "ce cas — rien n'est calculé ; charge non reprise : 100.000 N et 0.000 N·mm sur des "
            "nœuds sans élément actif — calculé sans cette charge (+1 cas avec avertissement).");

  // Nothing solved: no report for the status bar to mark.
  app->doc.model.cases.at(sound).supports.clear();
  // With the supports gone from both cases nothing can be solved. The report left by the previous
  // solve must then be emptied, or it would describe results that no longer exist.
  app->doc.model.cases.at(dropped).supports.clear();
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status.rfind("Calcul échoué : ", 0), 0u) << app->status;
  EXPECT_TRUE(app->doc.solve_report.empty());
}

// A solve that leaves a checked case unsolved names it, with the solver's reason, after the
// count of the solved cases; the results keep it for the pane and the report.
TEST_F(Jobs, UnsolvedCasesAreNamedInTheStatusWithTheirReason) {
  const Id sound = cantilever();
  LoadCase bare = app->doc.model.cases.at(sound);
  bare.name = "Appuis retirés";
  // Without supports this case cannot be solved, while the sound one can: one solve gives both a
  // result and a reason.
  bare.supports.clear();
  const Id removed = add_load_case(app->doc.model, bare);
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.results);
  EXPECT_EQ(app->doc.results->unsolved, (std::map<Id, std::string>{{removed, "aucun appui"}}));
  EXPECT_EQ(app->status, "Solve finished: 1 cases solved — Case “Appuis retirés” not solved: "
                         "aucun appui.");
  EXPECT_TRUE(shown_status(app->panel_scope()).warning);
  set_language_flag(0);
  // The line is built from the model and the results at each call, so the same results read in
  // either language without a new solve.
  EXPECT_EQ(solve_finished_status(app->doc.model, *app->doc.results),
            "Calcul terminé : 1 cas résolus — Cas « Appuis retirés » non résolu : aucun appui.");

  // The first in full, the others counted; the warnings of solved cases follow.
  StaticResults results = *app->doc.results;
  // An id above `removed` sorts after it in the map, so the real case remains the one named in
  // full. The invented id has no case in the model and serves only to be counted.
  results.unsolved[removed + 100] = "structure mal contrainte (mécanisme)";
  results.cases.at(sound).no_active_element = true;
  const struct {
    std::uint8_t language;
    // How many unsolved cases follow the one that is named. One and two are both tried because the
    // French wording changes with the number: "autre cas non résolu", then "autres cas non
    // résolus".
    std::size_t more;
    const char* status;
  } rows[] = {
      {1, 1, "Solve finished: 1 cases solved — Case “Appuis retirés” not solved: aucun appui "
             "(+1 more not solved) — Cas « Poids » : ATTENTION, aucun élément actif dans ce cas — "
             "rien n'est calculé."},
      {0, 1, "Calcul terminé : 1 cas résolus — Cas « Appuis retirés » non résolu : aucun appui "
             "(+1 autre cas non résolu) — Cas « Poids » : ATTENTION, aucun élément actif dans ce "
             "cas — rien n'est calculé."},
      {1, 2, "Solve finished: 1 cases solved — Case “Appuis retirés” not solved: aucun appui "
             "(+2 more not solved) — Cas « Poids » : ATTENTION, aucun élément actif dans ce cas — "
             "rien n'est calculé."},
      {0, 2, "Calcul terminé : 1 cas résolus — Cas « Appuis retirés » non résolu : aucun appui "
             "(+2 autres cas non résolus) — Cas « Poids » : ATTENTION, aucun élément actif dans "
             "ce cas — rien n'est calculé."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    set_language_flag(row.language);
    // The extra entry stays in `results` for the later rows, so the rows with one more must come
    // before those with two.
    if (row.more == 2) results.unsolved[removed + 200] = "aucun appui";
    EXPECT_EQ(solve_finished_status(app->doc.model, results), row.status);
  }
}

TEST_F(Jobs, StudyShortOfMemorySaysMemoryInItsStatus) {
  cantilever();
  struct Row {
    const char* name;
    // Per combination: the entries, memory (true) or not, that did not solve.
    std::vector<std::vector<bool>> unsolved;
    const char* ending_en;
    const char* ending_fr;
  };
  const std::string shortage = "mémoire insuffisante pour la factorisation du cas « Poids » : 813 "
                               "Mo demandés";
  // The ending counts combinations by cause. In the second row, `{false}` counts as a mechanism,
  // `{true}` as a memory shortage, and the empty one, fully solved, in neither: 1 and 1. The
  // shortage message is quoted once, even when three combinations share it.
  const Row rows[] = {
      {"every case short of memory", {{true}, {true}, {true}},
       " — 3 with cases not solved for lack of memory (mémoire insuffisante pour la "
       "factorisation du cas « Poids » : 813 Mo demandés).",
       " — 3 avec des cas non résolus faute de mémoire (mémoire insuffisante pour la "
       "factorisation du cas « Poids » : 813 Mo demandés)."},
      {"memory and mechanisms", {{false}, {true}, {}},
       " — 1 with unsolved cases (mechanism), 1 with cases not solved for lack of memory "
       "(mémoire insuffisante pour la factorisation du cas « Poids » : 813 Mo demandés).",
       " — 1 avec des cas non résolus (mécanisme), 1 avec des cas non résolus faute de mémoire "
       "(mémoire insuffisante pour la factorisation du cas « Poids » : 813 Mo demandés)."},
      {"mechanisms only", {{false}, {}, {false}},
       " — 2 with unsolved cases (mechanism).", " — 2 avec des cas non résolus (mécanisme)."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StudyResults study;
    for (const std::vector<bool>& entries : row.unsolved) {
      CombinationResult& c = study.combinations.emplace_back();
      // Each combination also holds a solved case, so the ending has to pass over solved entries
      // and not take the first one for the cause.
      c.cases.emplace_back().solved = true;
      for (const bool memory : entries) {
        StudyCaseResult& entry = c.cases.emplace_back();
        entry.case_name = "Poids";
        entry.out_of_memory = memory;
        // Only a memory shortage gets a failure text here; an unsolved entry without the flag is
        // reported as a mechanism.
        if (memory) entry.failure = shortage;
        c.unsolved.push_back("Poids");
      }
    }
    set_language_flag(1);
    EXPECT_EQ(study_unsolved_ending(study), row.ending_en);
    set_language_flag(0);
    EXPECT_EQ(study_unsolved_ending(study), row.ending_fr);
    // The word for a mechanism must be absent only when memory explains all the unsolved cases, so
    // that a shortage is never blamed on the structure.
    EXPECT_EQ(study_unsolved_ending(study).find("(mécanisme)") != std::string::npos,
              std::string(row.name) != "every case short of memory");
  }
  // The finished study's status line ends that way.
  set_language_flag(1);
  app->jobs.analyses.study = [shortage](const Model&, const FeMesh&, const std::vector<Id>&,
                                        const ProgressFn&, std::stop_token) {
    StudyResults r;
    CombinationResult& c = r.combinations.emplace_back();
    StudyCaseResult& entry = c.cases.emplace_back();
    entry.out_of_memory = true;
    entry.failure = shortage;
    c.unsolved = {"Poids"};
    return r;
  };
  run_study(app->job_scope());
  // Without a start time the status leaves out the elapsed seconds, which makes an exact
  // comparison possible. It has to be cleared after the start, which sets it, and before
  // `run_jobs()` writes the line.
  app->jobs.study_started.reset();
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status,
            "Study finished: 1 combinations — 1 with cases not solved for lack of memory (" +
                shortage + ").");
}

TEST_F(Jobs, StartsThatAreIgnoredOrRefused) {
  // No checked case: the solve says so, the study says nothing.
  solve_checked_cases(app->job_scope(), {});
  EXPECT_EQ(app->status, "No cases checked — nothing to solve.");
  EXPECT_FALSE(app->jobs.solve_rx || app->jobs.progress);
  // A marker text: if it is still there after the call, the study wrote no status at all.
  app->status = "avant";
  run_study(app->job_scope());
  EXPECT_EQ(app->status, "avant");
  EXPECT_FALSE(app->jobs.study_rx || app->jobs.progress || app->jobs.study_started);

  // A second solve in the same frame is ignored; a study may run beside it.
  std::atomic<int> solves{0};
  app->jobs.analyses.static_analysis = [&](const Model&, const FeMesh&, const std::vector<Id>&,
                                           const ProgressFn&, std::stop_token) {
    ++solves;
    return StaticResults{};
  };
  app->jobs.analyses.study = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                const ProgressFn&, std::stop_token) { return StudyResults{}; };
  const Id c = cantilever();
  solve_checked_cases(app->job_scope(), {c});
  // Held to compare identity: an ignored start must leave this very record in place and not put a
  // fresh one there.
  const SharedJobProgress first = app->jobs.progress;
  solve_checked_cases(app->job_scope(), {c});
  EXPECT_EQ(app->jobs.progress, first);
  run_study(app->job_scope());
  EXPECT_NE(app->jobs.progress, first);  // the progress line follows the latest job
  EXPECT_TRUE(app->jobs.study_rx);
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(solves.load(), 1);
}

TEST_F(Jobs, InterruptedJobsAreReportedAndFreeTheirKind) {
  cantilever();
  app->jobs.analyses.static_analysis = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                          const ProgressFn&, std::stop_token) -> StaticResults {
    throw std::runtime_error("panne");
  };
  // Throws an `int`, which no handler for `std::exception` would catch; the job must end in the
  // same orderly way whatever is thrown.
  app->jobs.analyses.study = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                const ProgressFn&, std::stop_token) -> StudyResults { throw 42; };
  app->jobs.analyses.modal = [](const Model&, const FeMesh&, const LoadCase*, std::size_t, bool,
                                const ProgressFn&, std::stop_token) -> ModalOutcome {
    throw std::logic_error("invariant");
  };
  struct Case {
    std::function<void()> start;
    const char* status;
  };
  // Each kind has one fixed message, and the text of the exception, such as "panne", does not
  // reach the status.
  const Case cases[] = {
      {[&] { solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model)); },
       "The solve failed (thread interrupted)."},
      {[&] { run_study(app->job_scope()); }, "The study failed (thread interrupted)."},
      {[&] { run_modal_analysis(app->job_scope()); },
       "The modal analysis failed (thread interrupted)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    c.start();
    // Confirms that the start was accepted; otherwise the checks below could pass on a job that
    // never existed.
    ASSERT_TRUE(job_running(app->jobs));
    ASSERT_TRUE(run_jobs());
    EXPECT_EQ(app->status, c.status);
    EXPECT_FALSE(app->jobs.progress);
    EXPECT_FALSE(app->jobs.study_started);
  }
  EXPECT_FALSE(app->doc.results || app->doc.study_results || app->doc.modal);
}

TEST_F(Jobs, FailedSolveShowsTheProblemSegment) {
  cantilever();
  app->doc.model.segments.at(segment).section.reset();
  // The faulty member starts hidden, with another id selected, so the failure has to both reveal
  // it and replace the selection.
  app->viewport.view.hidden_segments = {segment};
  app->viewport.view.selected_segments = {segment + 100};
  app->viewport.view.color_mode = ColorMode::BySection;
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.results);
  EXPECT_TRUE(app->doc.results->cases.empty());
  const std::string suffix = " (segment selected in the view)";
  // Guards the `substr` further down: with a shorter status the unsigned subtraction would wrap
  // round and the call would throw.
  ASSERT_GT(app->status.size(), suffix.size());
  EXPECT_EQ(app->status.rfind("Solve failed: ", 0), 0u) << app->status;
  EXPECT_EQ(app->status.substr(app->status.size() - suffix.size()), suffix);
  EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{segment});
  EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
  EXPECT_FALSE(app->viewport.view.active_case);
  // Nothing solved: the colouring and the deformed shape stay as they were.
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::BySection);
  EXPECT_FALSE(app->viewport.view.deformed);
}

TEST_F(Jobs, FailedSolveKeepsTheUsersPlace) {
  struct Case {
    std::string name;
    // Puts one defect into a sound model. The table is filled before `cantilever()` runs, but the
    // functions read `segment` only when called, so they see the member created afterwards.
    std::function<void(Model&)> fault;
    ColorMode mode;
    bool deformed;
    bool selects_segment;
  };
  const std::vector<Case> cases = {
      {"a mechanism, from the preparation view",
       [](Model& m) { m.cases.begin()->second.supports.clear(); }, ColorMode::BySection, false,
       false},
      {"a missing material, from a result colouring",
       [&](Model& m) { m.segments.at(segment).material.reset(); }, ColorMode::VonMises, false,
       true},
      {"a missing section, from the deformed shape",
       [&](Model& m) { m.segments.at(segment).section.reset(); }, ColorMode::Uniform, true, true},
  };
  const Id id = cantilever();
  const Model sound = app->doc.model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts again from the sound model and without results, so a defect or an outcome of
    // the previous row cannot carry over.
    app->doc.model = sound;
    app->doc.results.reset();
    c.fault(app->doc.model);
    app->viewport.view = ViewState{};
    app->viewport.view.active_case = id;
    app->viewport.view.main_tab = 2;
    app->viewport.view.color_mode = c.mode;
    app->viewport.view.saved_color_mode = ColorMode::ByMaterial;
    app->viewport.view.deformed = c.deformed;
    // An id other than that of the faulty member, so that a kept selection and a replaced one can
    // be told apart.
    const std::set<Id> other_selection = {segment + 7};
    app->viewport.view.selected_segments = other_selection;
    solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
    ASSERT_TRUE(run_jobs());
    ASSERT_TRUE(app->doc.results);
    EXPECT_TRUE(app->doc.results->cases.empty());
    EXPECT_EQ(app->status.rfind("Solve failed: ", 0), 0u) << app->status;
    // The case being edited stays active, with its supports and loads in the view.
    EXPECT_EQ(app->viewport.view.active_case, std::optional<Id>(id));
    EXPECT_EQ(app->viewport.view.main_tab, 2);
    // No results view with nothing in it, and none offered.
    EXPECT_FALSE(app->viewport.view.deformed);
    EXPECT_FALSE(is_result_color(app->viewport.view.color_mode));
    EXPECT_FALSE(results_to_show(app->doc));
    // A missing section or material points to a member, which becomes the selection. A mechanism
    // points to none, so the user's own selection survives.
    EXPECT_EQ(app->viewport.view.selected_segments,
              c.selects_segment ? std::set<Id>{segment} : other_selection);
  }
}

TEST_F(Jobs, SolveShortOfMemoryFailsWithItsMessageAndKeepsTheModel) {
  // In this style the child starts the test program afresh instead of continuing from a fork,
  // which matters in a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process: a grid frame of 40 × 40 × 12 joints in the new project's tube, its
  // bottom layer fixed, and an address-space limit the solve cannot work within. Which step runs
  // short (the preparation, the factorisation or the case's solve) depends on how many threads
  // the machine's processors give the job and the linear algebra, so any of them may be named.
  EXPECT_EXIT(solve_grid_short_of_memory(), ::testing::ExitedWithCode(0),
              ::testing::AllOf(
                  ::testing::ContainsRegex("status: Solve failed: mémoire insuffisante pour "
                                           "(la préparation des éléments|la factorisation du "
                                           "cas « Latéral »|le calcul du cas « Latéral ») : "),
                  ::testing::HasSubstr(" Mo demandés"),
                  ::testing::Not(::testing::HasSubstr("mécanisme"))));
}

TEST_F(Jobs, ActiveCaseAndColouringAfterASolve) {
  const Id c1 = cantilever();
  LoadCase second = app->doc.model.cases.at(c1);
  second.name = "Deux";
  const Id c2 = add_load_case(app->doc.model, second);
  struct Case {
    std::optional<Id> active;
    ColorMode mode;
    std::optional<Id> expected_active;
    ColorMode expected_mode;
    ColorMode expected_saved;
  };
  // The first row has a solved case active and a result colouring, so both are kept and nothing is
  // saved. In the others the active case is unset or unknown (`c2 + 50`), so `c1` takes over;
  // their preparation colouring is saved and `VonMises` replaces it.
  const Case cases[] = {
      {c2, ColorMode::StrainEnergy, c2, ColorMode::StrainEnergy, ColorMode::Uniform},
      {std::nullopt, ColorMode::ByMaterial, c1, ColorMode::VonMises, ColorMode::ByMaterial},
      {c2 + 50, ColorMode::Uniform, c1, ColorMode::VonMises, ColorMode::Uniform},
  };
  for (const Case& c : cases) {
    // A fresh view for each row, since a mode saved by the previous row would hide whether this
    // one saved its own.
    app->viewport.view = ViewState{};
    app->viewport.view.active_case = c.active;
    app->viewport.view.color_mode = c.mode;
    solve_checked_cases(app->job_scope(), {c1, c2});
    ASSERT_TRUE(run_jobs());
    EXPECT_EQ(app->viewport.view.active_case, c.expected_active);
    EXPECT_EQ(app->viewport.view.color_mode, c.expected_mode);
    EXPECT_EQ(app->viewport.view.saved_color_mode, c.expected_saved);
    EXPECT_EQ(app->status, "Solve finished: 2 cases solved.");
  }
}

TEST_F(Jobs, StudyAnnouncesAndReportsItsCombinations) {
  cantilever();
  for (int i = 0; i < 13; ++i)
    app->doc.model.configurations.push_back({"C" + std::to_string(i), {}});
  app->jobs.analyses.study = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                const ProgressFn& progress, std::stop_token) {
    progress("combinaison", 0.5F);
    StudyResults r;
    // The count in the finished line comes from these results, 4, and not from the 4096 announced
    // at the start. Two of them list an unsolved case without any entry marked as short of memory,
    // so the ending counts 2 mechanisms.
    r.combinations.resize(4);
    r.combinations[1].unsolved = {"Poids"};
    r.combinations[3].unsolved = {"Poids"};
    return r;
  };
  run_study(app->job_scope());
  EXPECT_EQ(app->status, "Study: 4096 combinations…");
  EXPECT_TRUE(app->jobs.study_started);
  ASSERT_TRUE(run_jobs());
  // The elapsed time between these two parts differs from run to run, so only the text before and
  // after it is compared.
  const std::string prefix = "Study finished: 4 combinations (";
  const std::string ending = " s) — 2 with unsolved cases (mechanism).";
  EXPECT_EQ(app->status.rfind(prefix, 0), 0u) << app->status;
  EXPECT_EQ(app->status.substr(app->status.size() - ending.size()), ending) << app->status;
  EXPECT_TRUE(app->windows.study_summary_open);
  EXPECT_FALSE(app->jobs.study_started);
  ASSERT_TRUE(app->doc.study_results);

  // Without a start time the ending follows the word at once; in French too.
  set_language_flag(0);
  app->jobs.analyses.study = [](const Model&, const FeMesh&, const std::vector<Id>&,
                                const ProgressFn&, std::stop_token) {
    StudyResults r;
    r.combinations.resize(2);
    return r;
  };
  run_study(app->job_scope());
  EXPECT_EQ(app->status, "Étude : 4096 combinaisons…");
  app->jobs.study_started.reset();
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status, "Étude terminée : 2 combinaisons.");
}

TEST_F(Jobs, ModalAnalysisRunsWithItsSupportsCase) {
  const Id c = cantilever();
  app->doc.modal_case = c;
  app->jobs.modal_mode_count = 3;
  run_modal_analysis(app->job_scope());
  EXPECT_EQ(app->status, "Modal analysis running…");
  ASSERT_TRUE(run_jobs());
  ASSERT_TRUE(app->doc.modal) << (app->windows.error_message ? *app->windows.error_message : "");
  EXPECT_EQ(app->doc.modal->results.frequencies.size(), 3u);
  EXPECT_TRUE(app->doc.modal->mode_shown);
  EXPECT_EQ(app->doc.modal->case_label, "Poids");
  EXPECT_TRUE(modal_current(app->doc));
  EXPECT_EQ(app->doc.modal_generation, 1u);
  EXPECT_EQ(app->status, "Modal analysis: 3 modes computed.");

  // A deleted supports case runs free-free, and an edit meanwhile leaves the modes stale.
  app->doc.model.cases.erase(c);
  // Erasing directly from the map does not touch the revision, so it is raised by hand.
  ++app->doc.model.revision;
  // A non-null marker that is never dereferenced. Starting from null, the check below could not
  // tell a null case passed in from an analysis that never ran.
  const LoadCase* seen = reinterpret_cast<const LoadCase*>(1);
  app->jobs.analyses.modal = [&seen](const Model& m, const FeMesh&, const LoadCase* lc, std::size_t,
                                     bool, const ProgressFn&, std::stop_token) -> ModalOutcome {
    seen = lc;
    ModalResults r;
    // The revision of the model the job was given. The node added after the start moves the
    // document past it, so the modes arrive already stale.
    r.revision = m.revision;
    return r;
  };
  run_modal_analysis(app->job_scope());
  add_node(app->doc.model, {0, 0, 1000});
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(app->doc.modal->case_label, "free-free");
  // These results hold no mode, so there is none to show, though they still count as a new
  // generation.
  EXPECT_FALSE(app->doc.modal->mode_shown);
  EXPECT_FALSE(modal_current(app->doc));
  EXPECT_EQ(app->doc.modal_generation, 2u);
}

TEST_F(Jobs, FailedModalAnalysisGoesToTheErrorWindow) {
  cantilever();
  struct Case {
    SolveError error;
    bool selects;
  };
  // Only the first error names a member that exists. The second names an id absent from the model
  // and the third no member, so neither may select anything or add the sentence about the
  // selection.
  const Case cases[] = {{MissingSection{segment}, true},
                        {MissingMaterial{segment + 99}, false},
                        {ModalFailed{"pas de convergence"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(solve_error_text(c.error));
    app->windows.error_message.reset();
    app->viewport.view.selected_segments.clear();
    // Hidden again for each row, so the row that selects the member must also make it visible.
    app->viewport.view.hidden_segments = {segment};
    app->jobs.analyses.modal = [&c](const Model&, const FeMesh&, const LoadCase*, std::size_t, bool,
                                    const ProgressFn&, std::stop_token) -> ModalOutcome {
      return tl::unexpected(c.error);
    };
    run_modal_analysis(app->job_scope());
    const std::string started = app->status;
    ASSERT_TRUE(run_jobs());
    // A failed modal analysis leaves the status as the start wrote it; the message goes to the
    // error window alone.
    EXPECT_EQ(app->status, started);
    ASSERT_TRUE(app->windows.error_message);
    if (c.selects) {
      EXPECT_EQ(*app->windows.error_message,
                solve_error_text(c.error) + "\n\nThe segment in question is selected in the view.");
      EXPECT_EQ(app->viewport.view.selected_segments, std::set<Id>{segment});
      EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
    } else {
      EXPECT_EQ(*app->windows.error_message, solve_error_text(c.error));
      EXPECT_TRUE(app->viewport.view.selected_segments.empty());
    }
    EXPECT_FALSE(app->doc.modal);
  }
}

TEST_F(Jobs, ProgressRecordAndLine) {
  JobProgress record;
  // Fractions are clamped to 0 to 1 when stored, and not-a-number becomes 0. The line rounds to a
  // whole percent, so 0.456 reads 46 %, and an empty message drops the dash along with the text.
  const std::tuple<const char*, float, float, const char*> cases[] = {
      {"", -0.5F, 0.0F, "0 %"},
      {"Assemblage", 1.7F, 1.0F, "Assemblage — 100 %"},
      {"Cas 2", 0.456F, 0.456F, "Cas 2 — 46 %"},
      {"", std::nanf(""), 0.0F, "0 %"},
  };
  for (const auto& [text, fraction, stored, line] : cases) {
    SCOPED_TRACE(line);
    report_progress(record, text, fraction);
    const ProgressSnapshot s = read_progress(record);
    EXPECT_EQ(s.fraction, stored);
    EXPECT_EQ(s.message, text);
    EXPECT_EQ(progress_text(s), line);
  }
  // The bar draws on a bare context, and nothing without a record.
  const SharedJobProgress shared = new_job_progress(app->jobs);
  report_progress(*shared, "Cas 1", 0.25F);
  // ImGui accepts widgets only between `NewFrame()` and `Render()`, so the bar gets a minimal
  // frame and window of its own.
  ImGui::NewFrame();
  ImGui::Begin("bande");
  job_progress_bar(shared);
  job_progress_bar(nullptr);
  ImGui::End();
  ImGui::Render();
}

TEST(JobChannel, ClosedWithoutSendAndDroppedAfterTheReceiverLeft) {
  {
    auto [tx, rx] = make_job_channel<int>();
    EXPECT_TRUE(rx.try_receive().waiting());
    { auto gone = std::move(tx); }
    // The sender was destroyed without sending, and the receiver sees that as closed instead of
    // waiting for ever. A job that ends without a result can be noticed this way.
    EXPECT_TRUE(rx.try_receive().closed);
  }
  {
    auto [tx, rx] = make_job_channel<int>();
    EXPECT_TRUE(tx.send(5));
    // A channel carries one message: the second send is refused and does not replace the first, so
    // the receiver still gets 5.
    EXPECT_FALSE(tx.send(6));
    auto poll = rx.try_receive();
    ASSERT_TRUE(poll.message);
    EXPECT_EQ(*poll.message, 5);
    // Closed although `tx` is still alive, because the single message has been taken.
    EXPECT_TRUE(rx.try_receive().closed);
  }
  {
    auto [tx, rx] = make_job_channel<int>();
    { auto gone = std::move(rx); }
    // With the receiver gone, sending reports failure and drops the value, so a job can finish
    // after nobody is listening.
    EXPECT_FALSE(tx.send(1));
  }
}

// Analyses that run until they are asked to stop (a minute at most) and count the stops they saw.
struct UntilStopped {
  // Atomic because several job threads may add to it at the same moment.
  std::atomic<int> stops{0};
  void wait(const std::stop_token& stop) {
    std::mutex mutex;
    // `condition_variable_any` is used because it has waits that take a stop token. The mutex and
    // the condition are local to the call, so jobs waiting together do not affect one another.
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is always false, so only a stop request or the end of the minute ends the
    // wait. The time limit keeps a missed stop from hanging the test.
    never.wait_for(lock, stop, std::chrono::minutes{1}, [] { return false; });
    // A wait that merely timed out is not counted, so the counter proves that the request arrived.
    if (stop.stop_requested()) ++stops;
  }
  /// The three analyses, each holding `self` for as long as a job runs it.
  static void install(const std::shared_ptr<UntilStopped>& self, JobAnalyses& analyses) {
    // The pointer is captured by value, so the counter outlives whichever goes first, the test's
    // own pointer or the application state.
    analyses.static_analysis = [self](const Model&, const FeMesh&, const std::vector<Id>&,
                                      const ProgressFn&, std::stop_token stop) {
      self->wait(stop);
      return StaticResults{};
    };
    analyses.study = [self](const Model&, const FeMesh&, const std::vector<Id>&,
                            const ProgressFn&, std::stop_token stop) {
      self->wait(stop);
      return StudyResults{};
    };
    analyses.modal = [self](const Model&, const FeMesh&, const LoadCase*, std::size_t, bool,
                            const ProgressFn&, std::stop_token stop) -> ModalOutcome {
      self->wait(stop);
      return ModalResults{};
    };
  }
};

TEST_F(Jobs, StoppedJobsEndAndReportNothing) {
  cantilever();
  const auto analyses = std::make_shared<UntilStopped>();
  UntilStopped::install(analyses, app->jobs.analyses);
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  run_study(app->job_scope());
  run_modal_analysis(app->job_scope());
  // All three kinds must be running together, so that a single `stop_jobs()` has to reach each of
  // them.
  ASSERT_EQ(app->jobs.job_threads.running(), 3U);
  app->status = "avant";
  stop_jobs(app->jobs);
  // Joining after the stop request returns promptly; without the request it would wait out the
  // full minute of each analysis.
  app->jobs.job_threads.join_all();
  EXPECT_EQ(analyses->stops.load(), 3);
  // What the jobs did not send is no interruption either: the frame loop lets them go quietly.
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status, "avant");
  EXPECT_FALSE(app->doc.results || app->doc.study_results || app->doc.modal);
  EXPECT_FALSE(app->windows.error_message);
  EXPECT_FALSE(app->jobs.progress || app->jobs.study_started);
}

TEST_F(Jobs, TheRealAnalysesStopWithTheirJobs) {
  // Asked to stop before they start, the real analyses end at once and their jobs send nothing,
  // whatever their models would have given (a solve, a study and a modal analysis that fails).
  cantilever();
  // Called with no job started yet: the request also holds for the jobs started afterwards, which
  // find it already made.
  stop_jobs(app->jobs);
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  run_study(app->job_scope());
  app->jobs.sparse_modal = true;
  run_modal_analysis(app->job_scope());
  // Set after the three starts, which write announcements of their own; from here on, any change
  // would come from a job that ended.
  app->status = "avant";
  ASSERT_TRUE(run_jobs());
  EXPECT_EQ(app->status, "avant");
  EXPECT_FALSE(app->doc.results || app->doc.study_results || app->doc.modal);
  EXPECT_FALSE(app->windows.error_message);
}

TEST_F(Jobs, TheStateAsksItsRunningJobsToStopBeforeJoiningThem) {
  cantilever();
  const auto analyses = std::make_shared<UntilStopped>();
  UntilStopped::install(analyses, app->jobs.analyses);
  run_study(app->job_scope());
  run_modal_analysis(app->job_scope());
  ASSERT_EQ(app->jobs.job_threads.running(), 2U);
  // Destroys the whole state while both jobs are waiting. Had it joined them before asking them to
  // stop, they would have timed out and the counter would be 0; the test's own pointer keeps that
  // counter readable.
  app.reset();
  EXPECT_EQ(analyses->stops.load(), 2);
}

}  // namespace
}  // namespace talvorn::app
