/*
 * Drives the tool band, the job row and the status bar of a headless application, and checks their
 * texts, positions, enabled states and effects. A test prepares the document, the view or a job,
 * draws frames through BarFixture, and then reads the recorded entries or calls the text functions
 * directly. The entries describe the last frame only, so a change of state shows in find() and
 * labels() after a further frame(), and a click needs its label in the frame before it. Labels are
 * matched as drawn, so the language flag has to be set first: 0 is French, 1 is English. Results
 * count as current while `results_revision` equals the model's revision, which is how tests fake
 * current and stale results without solving.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <imgui_internal.h>

#include "bar_driver.hpp"
#include "oskelde/theme.hpp"
#include "oskelde/widgets.hpp"
#include "talvorn/core/topology_edit.hpp"

namespace talvorn::app {
namespace {

using testing::add_cantilever;
using testing::BarFixture;

class Band : public BarFixture {
 protected:
  /// Adds load cases, the first `checked` of them checked.
  void cases(int count, int checked) {
    // Adds to whatever the model already holds, so a test that wants an exact count on a used
    // model must clear its cases first. cases(3, 1) adds C0 checked, and C1 and C2 unchecked.
    for (int i = 0; i < count; ++i) {
      LoadCase c;
      c.name = "C" + std::to_string(i);
      c.enabled = i < checked;
      add_load_case(app->doc.model, c);
    }
  }
  /// The band's and the status bar's items of the last frame, in drawing order.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    // Set by the marker that frame() records between the menu bar and the band. It is tested
    // before it is set, so the marker itself stays out. With `whole_update` no marker is recorded
    // and the list would be empty.
    bool bars = false;
    for (const MenuEntryRecord& e : entries) {
      if (bars) out.push_back(e.label);
      if (e.menu_title && e.label == "(end of the menu bar)") bars = true;
    }
    return out;
  }
};

TEST_F(Band, TextsFollowTheCasesInBothLanguages) {
  struct Case {
    int count;
    int checked;
    std::string_view tab_fr, tab_en, count_fr, count_en;
  };
  // Covers the wording without cases, where the tab shows no number, and the singular, which
  // applies to exactly one checked case.
  const Case table[] = {
      {0, 0, "Cas", "Cases", "aucun cas", "no cases"},
      {3, 0, "Cas (3)", "Cases (3)", "0 cas cochés", "0 cases checked"},
      {3, 1, "Cas (3)", "Cases (3)", "1 cas coché", "1 case checked"},
      {3, 2, "Cas (3)", "Cases (3)", "2 cas cochés", "2 cases checked"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.count_en);
    // cases() only adds, so the rows would otherwise pile up.
    app->doc.model.cases.clear();
    cases(c.count, c.checked);
    set_language_flag(0);
    EXPECT_EQ(cases_tab_label(app->panel_scope()), c.tab_fr);
    EXPECT_EQ(checked_count_label(app->panel_scope()), c.count_fr);
    set_language_flag(1);
    EXPECT_EQ(cases_tab_label(app->panel_scope()), c.tab_en);
    EXPECT_EQ(checked_count_label(app->panel_scope()), c.count_en);
    // One checked case is enough to enable solving; having cases is not.
    EXPECT_EQ(solve_enabled(app->panel_scope()), c.checked > 0);
  }
}

TEST_F(Band, PreparationViewShowsTheFourTabsAndTheSolveGroup) {
  set_language_flag(1);
  cases(3, 0);
  app->status = "Ready.";
  frame();
  // The items at the right end are laid out from right to left using widths known from an earlier
  // frame, so their positions are checked after a second one.
  frame();
  // This is drawing order and not screen order: the Solve button is drawn first at the right end,
  // with Results and then the count to its left.
  const std::vector<std::string> want{
      "Model",   "Library",         "Cases (3)", "Study",       "▶ Solve",
      "Results", "0 cases checked", "Ready.",    "mm · N · MPa"};
  EXPECT_EQ(labels(), want);
  EXPECT_TRUE(find("Model")->selected);
  // Three cases exist, but none is checked.
  EXPECT_FALSE(find("▶ Solve")->enabled);
  EXPECT_FALSE(find("Results")->enabled) << "no results";
  // The tabs lie left to right in order, the solve group at the right end from right to left.
  EXPECT_LT(find("Model")->max.x, find("Library")->min.x);
  EXPECT_LT(find("Library")->max.x, find("Cases (3)")->min.x);
  EXPECT_LT(find("Results")->max.x, find("▶ Solve")->min.x);
  EXPECT_LT(find("0 cases checked")->max.x, find("Results")->min.x);
  EXPECT_GT(find("▶ Solve")->max.x, 1200.0F);

  click("Study");
  // Tabs count from 0 in the order drawn: Model 0, Library 1, Cases 2, Study 3.
  EXPECT_EQ(app->viewport.view.main_tab, 3);
  click("0 cases checked");
  EXPECT_EQ(app->viewport.view.main_tab, 2) << "the count leads to the Cases tab";
  click("Library");
  EXPECT_EQ(app->viewport.view.main_tab, 1);
}

TEST_F(Band, NaturalModesWindowLeavesTheBandUncovered) {
  // The bars alone would not draw the window, so the complete update has to run.
  whole_update = true;
  set_language_flag(1);
  cases(1, 1);
  app->windows.modal_open = true;
  for (int i = 0; i < 4; ++i) frame();
  const auto solve = find("▶ Solve");
  ASSERT_TRUE(solve);
  // ImGui derives a window's identity from the part starting at "###", so the title in front of it
  // can change without making this a different window.
  const ImGuiWindow* window = ImGui::FindWindowByName("Natural modes###talvorn_modal");
  // Stops the test before the pointer is used.
  ASSERT_NE(window, nullptr);
  const float screen = ImGui::GetIO().DisplaySize.x;
  // A margin of 16 to the right edge and a width of 340: on a screen 1280 wide, the window spans
  // 924 to 1264.
  EXPECT_FLOAT_EQ(window->Pos.x + window->Size.x, screen - 16);
  EXPECT_FLOAT_EQ(window->Size.x, 340);
  EXPECT_GE(window->Pos.y, 40);
  EXPECT_GT(window->Pos.y, solve->max.y) << "the window covers the Solve button";
  EXPECT_GE(window->Pos.y, app->viewport.viewport_rect.top) << "the window covers the band";
}

TEST_F(Band, CountLeadsNowhereOnceACaseIsChecked) {
  set_language_flag(0);
  cases(2, 1);
  frame();
  frame();
  click("1 cas coché");
  // With a case checked, clicking the count does nothing, so the first tab stays active.
  EXPECT_EQ(app->viewport.view.main_tab, 0);
  EXPECT_TRUE(find("▶ Calculer")->enabled);
}

TEST_F(Band, ResultViewShowsThePathAndReturnsToPreparation) {
  set_language_flag(1);
  cases(1, 1);
  app->doc.results = StaticResults{};
  // An entry in `cases` is what marks a case as solved; its values may all be defaults.
  app->doc.results->cases[app->doc.model.cases.begin()->first] = CaseResult{};
  // Taken after the case was added, so the results match the model as it now stands.
  app->doc.results_revision = app->doc.model.revision;
  // Given a value that is not a result colour, so the test can tell whether leaving the results
  // brings it back.
  app->viewport.view.color_mode = ColorMode::BySection;
  frame();
  frame();
  ASSERT_TRUE(find("Results"));
  EXPECT_TRUE(find("Results")->enabled);
  click("Results");
  EXPECT_TRUE(app->viewport.view.deformed);
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::VonMises);
  // Showing the results puts the previous colour mode aside here, and Preparation restores it
  // below.
  EXPECT_EQ(app->viewport.view.saved_color_mode, ColorMode::BySection);
  app->status = "Ready.";
  frame();
  // In the result view the path replaces the four tabs, and the Results button at the right end is
  // gone, so the label appears once.
  const std::vector<std::string> want{"Preparation",    "Results", "Report",      "▶ Solve",
                                      "1 case checked", "Ready.",  "mm · N · MPa"};
  EXPECT_EQ(labels(), want);
  EXPECT_TRUE(find("Results")->selected);
  click("Report");
  // The recording command ran exactly once, and nothing else had been run.
  EXPECT_EQ(ran, std::vector<std::string>{"export_html_report"});
  click("Preparation");
  EXPECT_FALSE(app->viewport.view.deformed);
  EXPECT_EQ(app->viewport.view.color_mode, ColorMode::BySection);
  // The click takes effect while its last frame is being drawn, so the tabs are read from the next
  // one.
  frame();
  EXPECT_EQ(labels().front(), "Model");
}

TEST_F(Band, ResultsWithNoSolvedCaseCannotBeShown) {
  // What a failed solve leaves: current results, every case unsolved.
  set_language_flag(1);
  cases(1, 1);
  app->doc.results = StaticResults{};
  app->doc.results->messages.push_back("mechanism");
  // The revision is current, so only the lack of a solved case can disable the button.
  app->doc.results_revision = app->doc.model.revision;
  frame();
  frame();
  ASSERT_TRUE(find("Results"));
  EXPECT_FALSE(find("Results")->enabled);
  click("Results");
  EXPECT_FALSE(app->viewport.view.deformed);
  EXPECT_FALSE(is_result_color(app->viewport.view.color_mode));
  // The menu entry has to follow the same rule as the button in the band.
  const std::vector<MenuEntryRecord> view_menu = open_menu("View");
  const auto results = std::find_if(view_menu.begin(), view_menu.end(), [](const auto& e) {
    return e.label == "View results ➜";
  });
  // The iterator is dereferenced next, so a missing entry must stop the test here.
  ASSERT_NE(results, view_menu.end());
  EXPECT_FALSE(results->enabled);
}

TEST_F(Band, StaleResultsCannotBeShown) {
  set_language_flag(1);
  app->doc.results = StaticResults{};
  app->doc.results_revision = app->doc.model.revision;
  // The edit comes after the revision was recorded, so the results now belong to an earlier state
  // of the model.
  add_node(app->doc.model, {0, 0, 0});
  frame();
  frame();
  click("Results");
  EXPECT_FALSE(app->viewport.view.deformed);
  EXPECT_FALSE(find("Results")->enabled);
}

TEST_F(Band, SolveStartsTheCheckedCasesAndWaitsForAnyJob) {
  set_language_flag(1);
  const Id a = add_node(app->doc.model, {0, 0, 0});
  const Id b = add_node(app->doc.model, {1000, 0, 0});
  add_segment(app->doc.model, a, b);
  cases(2, 1);
  // Keeps the analysis waiting until the test has looked at the running state. The future is
  // shared because the replaced function must be copyable.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<Id> solved;
  // Kept so that the job still ends with a genuine analysis once it is released.
  auto real = app->jobs.analyses.static_analysis;
  app->jobs.analyses.static_analysis = [=, &solved](const Model& m, const FeMesh& mesh,
                                                    const std::vector<Id>& ids,
                                                    const ProgressFn& progress,
                                                    std::stop_token stop) {
    // Written through a reference to a local, so the job has to finish before the test returns;
    // run_jobs() sees to that.
    solved = ids;
    // Reported before the wait, since the polling loop below ends when this message arrives.
    progress("Assemblage", 0.25);
    released.wait();
    return real(m, mesh, ids, progress, stop);
  };
  frame();
  frame();
  click("▶ Solve");
  ASSERT_TRUE(app->jobs.solve_rx);
  // While the job runs the button is disabled and the job row shows the progress.
  for (int i = 0; i < 500 && read_progress(*app->jobs.progress).message.empty(); ++i) {
    // Polls up to 500 times with 2 ms between, so about one second before the checks go on
    // regardless.
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
  }
  frame();
  EXPECT_FALSE(find("▶ Solve")->enabled);
  // Must come before run_jobs(), as the analysis cannot finish while it waits for this.
  release.set_value();
  ASSERT_TRUE(run_jobs());
  // Two cases exist and only the first is checked, so only its id may reach the analysis.
  EXPECT_EQ(solved, std::vector<Id>{app->doc.model.cases.begin()->first});
}

TEST_F(Band, JobRowDefaultsItsMessageAndKeepsAFloorUnderTheBar) {
  // The bar is 12 narrower than the space given, but never under 40: 300 gives 288, 52 gives
  // exactly 40, and 10 would give -2 and is raised to 40.
  EXPECT_EQ(job_bar_width(300), 288);
  EXPECT_EQ(job_bar_width(52), 40);
  EXPECT_EQ(job_bar_width(10), 40);
  // A running modal job with an empty record: the band's second row holds the default text.
  set_language_flag(0);
  auto [sender, receiver] = make_job_channel<ModalJobMessage>();
  // Holding a receiver is what makes the application treat a modal job as running, so no worker is
  // needed.
  app->jobs.modal_rx = std::move(receiver);
  app->jobs.progress = std::make_shared<JobProgress>();
  cases(1, 1);
  frame();
  frame();
  EXPECT_FALSE(find("▶ Calculer")->enabled) << "a modal analysis runs";
  EXPECT_TRUE(find("Calcul en cours…"));
  // A message in the record replaces the default text.
  report_progress(*app->jobs.progress, "Modes : itération 3", 0.5F);
  frame();
  EXPECT_TRUE(find("Modes : itération 3"));
  EXPECT_FALSE(find("Calcul en cours…"));
  // Dropping the receiver ends the job as far as the band is concerned, even though the progress
  // record remains.
  app->jobs.modal_rx.reset();
  frame();
  EXPECT_FALSE(find("Modes : itération 3")) << "the row goes with the job";
}

TEST_F(Band, StatusNotesTheEquilibriumOfTheActiveCaseWhileResultsAreCurrent) {
  set_language_flag(1);
  cases(1, 1);
  const Id id = app->doc.model.cases.begin()->first;
  StaticResults results;
  // The length of this vector is 5e-9, which two decimals show as 0.00; the later (3, 4, 0) gives
  // 5.00.
  results.cases[id].residual_force = {3e-9, 4e-9, 0};
  app->doc.results = results;
  app->doc.results_revision = app->doc.model.revision;
  EXPECT_EQ(equilibrium_text(app->panel_scope()), "") << "no active case";
  app->viewport.view.active_case = id;
  EXPECT_EQ(equilibrium_text(app->panel_scope()), "Equilibrium |ΣF| = 0.00 N");
  app->doc.results->cases[id].residual_force = {3, 4, 0};
  set_language_flag(0);
  EXPECT_EQ(equilibrium_text(app->panel_scope()), "Équilibre |ΣF| = 5.00 N");
  // An id with no entry in the results must give an empty text and not a zero.
  app->viewport.view.active_case = id + 1;
  EXPECT_EQ(equilibrium_text(app->panel_scope()), "") << "no result for that case";
  app->viewport.view.active_case = id;
  add_node(app->doc.model, {0, 0, 0});
  EXPECT_EQ(equilibrium_text(app->panel_scope()), "") << "stale results";
}

TEST_F(Band, StatusSaysTheSolvesResultsAreStaleAfterAnEditUntilTheNextSolve) {
  set_language_flag(1);
  Model& m = app->doc.model;
  const auto [id, s] = add_cantilever(m, "Bout");
  // Starts the job; its results and its report reach the application through run_jobs().
  solve_checked_cases(app->job_scope(), {id});
  ASSERT_TRUE(run_jobs());
  frame();
  EXPECT_TRUE(find("Solve finished: 1 cases solved."));
  EXPECT_FALSE(shown_status(app->panel_scope()).warning);

  // An edit greys the model: the status no longer claims a finished solve.
  add_node(m, {0, 500, 0});
  frame();
  EXPECT_FALSE(find("Solve finished: 1 cases solved."));
  EXPECT_TRUE(find("Results no longer match the model — re-solve."));
  EXPECT_TRUE(shown_status(app->panel_scope()).warning);
  EXPECT_FALSE(stale_note_beside_status(app->panel_scope())) << "said once";
  // Another message takes the line as it is; the note then stands at the right end, where the
  // equilibrium check of current results would be.
  app->status = "Segment ajouté.";
  frame();
  frame();  // the right-to-left end places what it did not know the width of
  EXPECT_TRUE(find("Segment ajouté."));
  EXPECT_FALSE(shown_status(app->panel_scope()).warning);
  EXPECT_TRUE(stale_note_beside_status(app->panel_scope()));
  const auto note = find("Results no longer match the model — re-solve.");
  const auto units = find("mm · N · MPa");
  // Both are dereferenced below.
  ASSERT_TRUE(note && units);
  EXPECT_LT(note->max.x, units->min.x);

  // The next solve: its own report, in the usual colour. Then a load on the loose joint, which
  // no member carries: the report names it, in the warning colour.
  solve_checked_cases(app->job_scope(), {id});
  ASSERT_TRUE(run_jobs());
  frame();
  EXPECT_TRUE(find("Solve finished: 1 cases solved."));
  EXPECT_EQ(shown_status(app->panel_scope()).text, "Solve finished: 1 cases solved.");
  EXPECT_FALSE(stale_note_beside_status(app->panel_scope()));
  EXPECT_FALSE(find("Results no longer match the model — re-solve."));
  // The highest id, which is the joint added above.
  const Id loose = m.nodes.rbegin()->first;
  m.cases.at(id).loads.push_back(NodalForce{loose, {0, 0, -1118}});
  // The load was written straight into the model, so the revision has to be raised by hand for the
  // edit to count.
  ++m.revision;
  solve_checked_cases(app->job_scope(), {id});
  ASSERT_TRUE(run_jobs());
  frame();
  const StatusShown warned = shown_status(app->panel_scope());
  EXPECT_TRUE(warned.warning);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix and
  // leaves the rest of the report open.
  EXPECT_EQ(warned.text.rfind("Solve finished: 1 cases solved — Cas « Bout » : ATTENTION, "
                              "charge non reprise : 1118.000 N",
                              0),
            0u)
      << warned.text;
  EXPECT_TRUE(find(warned.text));
}

TEST_F(Band, CountIsAWarningUntilACaseIsChecked) {
  const oskelde::Palette& palette = oskelde::current_palette();
  // With no cases at all the count is already a warning, as it is with two unchecked ones.
  EXPECT_EQ(checked_count_color(app->panel_scope()), palette[oskelde::Role::Warning]);
  cases(2, 0);
  EXPECT_EQ(checked_count_color(app->panel_scope()), palette[oskelde::Role::Warning]);
  // The colour is computed from the document when asked for, so no frame is needed after this
  // change.
  app->doc.model.cases.begin()->second.enabled = true;
  EXPECT_EQ(checked_count_color(app->panel_scope()), oskelde::text_color_alpha(palette, 150));
}

TEST_F(Band, StatusLineShowsTheEquilibriumLeftOfTheUnits) {
  set_language_flag(1);
  cases(1, 1);
  const Id id = app->doc.model.cases.begin()->first;
  StaticResults results;
  results.cases[id].residual_force = {0, 0, 2};
  app->doc.results = results;
  app->doc.results_revision = app->doc.model.revision;
  app->viewport.view.active_case = id;
  frame();
  // A second frame, so that the right-aligned items have their final positions.
  frame();
  const auto units = find("mm · N · MPa");
  const auto check = find("Equilibrium |ΣF| = 2.00 N");
  ASSERT_TRUE(units && check);
  EXPECT_LT(check->max.x, units->min.x);
  EXPECT_GT(units->max.x, 1260.0F) << "at the right end";
  EXPECT_GT(units->min.y, 700.0F) << "in the bottom bar";
}

TEST_F(Band, ProjectLabelShowsTheFileName) {
  set_language_flag(0);
  EXPECT_EQ(project_name_text(app->panel_scope()), "projet non enregistré");
  app->doc.project_path = std::filesystem::path("/home/u/études/cadre.talvorn");
  EXPECT_EQ(project_name_text(app->panel_scope()), "cadre.talvorn");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so the name cannot be shown and the unsaved text
  // takes its place.
  app->doc.project_path = std::filesystem::path("/home/u/\xff\xfe.talvorn");
  EXPECT_EQ(project_name_text(app->panel_scope()), "projet non enregistré") << "not UTF-8";
  // A path ending in a slash has an empty file name, which is treated like having no project file.
  app->doc.project_path = std::filesystem::path("/home/u/");
  set_language_flag(1);
  EXPECT_EQ(project_name_text(app->panel_scope()), "unsaved project");
}

}  // namespace
}  // namespace talvorn::app
