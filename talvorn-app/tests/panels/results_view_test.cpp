#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "left_panel_fixture.hpp"
#include "commands/edit_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/undo.hpp"
#include "jobs/jobs.hpp"
#include "panels/case_edits.hpp"
#include "panels/chrome.hpp"
#include "panels/inspector.hpp"
#include "panels/left_results.hpp"
#include "oskelde/widgets.hpp"
#include "support/result_notes.hpp"

namespace talvorn::app::testing {
namespace {

/// A chain of segments with hand-made results: case 3 and case 7, stresses chosen per segment.
class ResultsView : public LeftPanelFixture {
 protected:
  void SetUp() override {
    LeftPanelFixture::SetUp();
    segments = add_chain(8, std::nullopt);
    app->doc.model.cases[3].name = "Wind";
    app->doc.model.cases[7].name = "Snow";
    const FeMesh& mesh = refresh_mesh(app->doc);
    StaticResults results;
    for (const Id c : {Id{3}, Id{7}}) {
      CaseResult r;
      r.case_id = c;
      r.max_von_mises = 212.4;
      r.min_safety_factor = 1.67;
      r.elements.resize(mesh.elements.size());
      results.cases[c] = r;
    }
    app->doc.results = results;
    app->doc.results_revision = app->doc.model.revision;
    app->viewport.view.deformed = true;
  }

  /// Gives every element of a segment one station of that stress and safety factor.
  void stress(Id case_id, Id segment, double sigma, double sf) {
    CaseResult& r = app->doc.results->cases.at(case_id);
    for (const std::size_t e : app->doc.mesh->segment_elements.at(segment)) {
      ElementResult element;
      element.stations[2].sigma_vm = sigma;
      element.stations[2].safety_factor = sf;
      r.elements[e] = element;
    }
  }

  std::vector<Id> segments;
};

TEST_F(ResultsView, CardsChooseTheActiveCaseWhoseBlocksThenShow) {
  stress(7, segments[2], 80.0, 4.4);
  frame();
  EXPECT_TRUE(has("case:3"));
  EXPECT_TRUE(has("case:7"));
  EXPECT_FALSE(has(fmt::format("critical:{}", segments[2]))) << "no active case: cards only";
  EXPECT_LT(left_panel_items().at("case:3").max.y, left_panel_items().at("case:7").min.y);
  click("case:7");
  EXPECT_EQ(app->viewport.view.active_case, Id{7});
  frame();
  EXPECT_TRUE(has(fmt::format("critical:{}", segments[2])));

  // Out of date: the cards alone, until the model is back at the solved revision.
  ++app->doc.model.revision;
  frame();
  EXPECT_TRUE(has("case:7"));
  EXPECT_FALSE(has(fmt::format("critical:{}", segments[2])));
  // An active case without results shows the cards only.
  --app->doc.model.revision;
  app->viewport.view.active_case = 5;
  frame();
  EXPECT_FALSE(has(fmt::format("critical:{}", segments[2])));
  // No results: nothing at all.
  app->doc.results.reset();
  frame();
  EXPECT_TRUE(left_panel_items().empty());
}

TEST_F(ResultsView, CardsSayWhenTheModelHasLeftThemAndWhichCasesMissLoad) {
  const oskelde::Palette& palette = oskelde::current_palette();
  CaseResult& wind = app->doc.results->cases.at(3);
  wind.min_safety_factor = 6.96;
  frame();
  EXPECT_FALSE(has("stale"));
  EXPECT_FALSE(has("case_warning:3"));
  EXPECT_EQ(case_card_safety_color(palette, wind, true), palette[oskelde::Role::Success]);

  // The load of case 3 sat on a joint that nothing touches: its card says so, and its safety
  // factor is not green.
  wind.uncarried_force = 250.0;
  frame();
  EXPECT_TRUE(has("case_warning:3"));
  EXPECT_FALSE(has("case_warning:7"));
  EXPECT_EQ(case_card_safety_color(palette, wind, true), palette[oskelde::Role::Warning]);
  wind.min_safety_factor = 0.5;
  EXPECT_EQ(case_card_safety_color(palette, wind, true), palette[oskelde::Role::Danger]);
  set_language_flag(1);
  EXPECT_EQ(case_warning_tag(wind), "⚠ load not carried");
  EXPECT_EQ(case_warning_texts(wind),
            std::vector<std::string>{"Load not carried: 250.000 N and 0.000 N·mm on joints "
                                     "without an active element — the case is solved without it."});
  wind.no_active_element = true;
  EXPECT_EQ(case_warning_tag(wind), "⚠ no active element");
  EXPECT_EQ(case_warning_texts(wind).size(), 2u);

  // An edit: the cards stay, under the note that their figures are out of date, and faded.
  ++app->doc.model.revision;
  frame();
  ASSERT_TRUE(has("stale"));
  EXPECT_LT(left_panel_items().at("stale").max.y, left_panel_items().at("case:3").min.y);
  EXPECT_EQ(case_card_safety_color(palette, app->doc.results->cases.at(7), false),
            oskelde::text_color_alpha(palette, 140));
  EXPECT_EQ(stale_results_note(), "Results no longer match the model — re-solve.");
  // Back at the solved revision: no note.
  --app->doc.model.revision;
  frame();
  EXPECT_FALSE(has("stale"));
}

// A checked case that did not solve has its entry under the solved cards, with the solver's
// reason; it has no results, so a click on it chooses nothing.
TEST_F(ResultsView, UnsolvedCasesAreListedUnderTheCardsAndNeverChosen) {
  frame();
  EXPECT_FALSE(has("unsolved:9"));
  app->doc.model.cases[9].name = "Appuis retirés";
  app->doc.results->unsolved[9] = "aucun appui";
  app->doc.results->unsolved[12] = "structure mal contrainte (mécanisme)";
  for (const std::optional<Id> active : {std::optional<Id>{}, std::optional<Id>{3}}) {
    SCOPED_TRACE(active ? "case 3 active" : "no active case");
    app->viewport.view.active_case = active;
    frame();
    ASSERT_TRUE(has("unsolved:9"));
    ASSERT_TRUE(has("unsolved:12")) << "a case the model no longer holds, by its id";
    EXPECT_LT(left_panel_items().at("case:7").max.y, left_panel_items().at("unsolved:9").min.y);
    EXPECT_LT(left_panel_items().at("unsolved:9").max.y, left_panel_items().at("unsolved:12").min.y);
    click("unsolved:9");
    EXPECT_EQ(app->viewport.view.active_case, active);
  }
  // Out of date, the entries stay with the cards.
  ++app->doc.model.revision;
  frame();
  EXPECT_TRUE(has("unsolved:9"));
  EXPECT_EQ(unsolved_case_tag(), "not solved");
  set_language_flag(0);
  EXPECT_EQ(unsolved_case_tag(), "non résolu");
}

/// A two-segment cantilever of a new project, solved for real, its case active.
class SolvedCantilever : public LeftPanelFixture {
 protected:
  void SetUp() override {
    LeftPanelFixture::SetUp();
    app->doc.model = new_project_model(app->prefs);
    Model& m = app->doc.model;
    const Cantilever c = add_cantilever(m, "Bout");
    load_case = c.load_case;
    first = c.segment;
    const Segment& s = m.segments.at(first);
    second = add_segment(m, s.b, add_node(m, {2000, 0, 0}));
    m.segments.at(second).section = s.section;
    m.segments.at(second).material = s.material;
    m.cases.at(load_case).enabled = true;
    // A second section and material to assign: another record is another model, whatever it
    // holds.
    Section copy = m.sections.at(*s.section);
    copy.name = "Copie";
    other_section = add_section(m, copy);
    Material other = m.materials.at(*s.material);
    other.name = "Autre acier";
    other_material = add_material(m, other);
    solve_checked_cases(app->job_scope(), {load_case});
    ASSERT_TRUE(run_jobs());
    ASSERT_TRUE(results_current(app->doc));
    app->viewport.view.active_case = load_case;
    frame();
  }

  /// What the pane and the status bar show is the results, figures and check included.
  void expect_results_shown() {
    frame();
    EXPECT_FALSE(has("stale"));
    EXPECT_TRUE(has(fmt::format("critical:{}", first))) << "the active case's figures";
    EXPECT_NE(shown_status(app->panel_scope()).text, stale_results_note());
    EXPECT_FALSE(stale_note_beside_status(app->panel_scope()));
    EXPECT_FALSE(equilibrium_text(app->panel_scope()).empty());
  }

  /// The cards under the out-of-date line, and the status bar saying it too.
  void expect_out_of_date() {
    frame();
    EXPECT_TRUE(has("stale"));
    EXPECT_TRUE(has(fmt::format("case:{}", load_case)));
    EXPECT_FALSE(has(fmt::format("critical:{}", first)));
    EXPECT_TRUE(stale_note_beside_status(app->panel_scope()) ||
                shown_status(app->panel_scope()).text == stale_results_note());
  }

  Id load_case = 0;
  Id first = 0;
  Id second = 0;
  Id other_section = 0;
  Id other_material = 0;
};

TEST_F(SolvedCantilever, AnUndoBackToTheSolvedModelShowsItsResultsAndARedoGreysThem) {
  struct Edit {
    const char* what;
    std::function<void(const EditScope&)> apply;
  };
  const std::vector<Edit> edits = {
      {"delete a segment",
       [&](const EditScope& e) {
         e.viewport.view.selected_segments = {second};
         delete_selected_segments(e);
       }},
      {"a load deleted", [&](const EditScope& e) { delete_load(e, load_case, 0); }},
      {"a support toggled", [&](const EditScope& e) { toggle_support(e, load_case, 0); }},
      {"a section assigned",
       [&](const EditScope& e) {
         e.viewport.view.selected_segments = {first};
         assign_section(e, other_section);
       }},
      {"a material assigned",
       [&](const EditScope& e) {
         e.viewport.view.selected_segments = {first};
         assign_material(e, other_material);
       }},
      {"a mesh setting",
       [&](const EditScope& e) {
         e.viewport.view.selected_segments = {first};
         set_selected_subdivisions(e, 9, true);
       }},
      {"a segment switched off in the case",
       [&](const EditScope& e) {
         e.viewport.view.selected_segments = {second};
         deactivate_selection(e, load_case);
       }},
  };
  const Model solved = app->doc.model;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    edit.apply(app->edit());
    ASSERT_NE(app->doc.model.revision, app->doc.results_revision);
    expect_out_of_date();
    undo(app->edit());
    expect_results_shown();
    redo(app->edit());
    expect_out_of_date();
    undo(app->edit());
    app->viewport.view.selected_segments.clear();
    ASSERT_EQ(app->doc.model.segments, solved.segments);
  }
  // A report, an export: what needs current results takes them.
  EXPECT_TRUE(results_to_show(app->doc));
}

TEST_F(SolvedCantilever, AChangeThatIsNotUndoneStaysOutOfDate) {
  // A load typed in place (no undo step), then an edit and its undo: the model is back to the
  // typed load, not to the solved one.
  std::get<NodalForce>(app->doc.model.cases.at(load_case).loads.at(0)).f[2] = -250.0;
  ++app->doc.model.revision;
  expect_out_of_date();
  app->viewport.view.selected_segments = {second};
  delete_selected_segments(app->edit());
  undo(app->edit());
  expect_out_of_date();

  // Results of another model: solved after the edit, then the undo leaves it, and the redo
  // comes back to it.
  app->viewport.view.selected_segments = {second};
  delete_selected_segments(app->edit());
  solve_checked_cases(app->job_scope(), {load_case});
  ASSERT_TRUE(run_jobs());
  expect_results_shown();
  undo(app->edit());
  expect_out_of_date();
  redo(app->edit());
  expect_results_shown();

  // A new project forgets which revisions named the same model.
  app->doc.restored_revisions.push_back({1, 0});
  new_project(*app);
  EXPECT_TRUE(app->doc.restored_revisions.empty());
}

TEST_F(ResultsView, CriticalSegmentsKeepTheSixLargestWithTiesInIdOrder) {
  const std::vector<double> sigma{10.0, 50.0, 0.0, 50.0, 70.0, 20.0, 30.0, 40.0};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    stress(3, segments[i], sigma[i], sigma[i] > 0 ? 355.0 / sigma[i] : 999.0);
  }
  const std::vector<CriticalSegment> rows =
      critical_segments(*app->doc.mesh, app->doc.results->cases.at(3));
  std::vector<Id> ids;
  for (const CriticalSegment& row : rows) ids.push_back(row.segment);
  EXPECT_EQ(ids, (std::vector<Id>{segments[4], segments[1], segments[3], segments[7], segments[6],
                                  segments[5]}));
  EXPECT_DOUBLE_EQ(rows[0].max_von_mises, 70.0);
  EXPECT_DOUBLE_EQ(rows[0].min_safety_factor, 355.0 / 70.0);
  // An element index beyond the result's list counts as no result.
  CaseResult short_result = app->doc.results->cases.at(3);
  short_result.elements.resize(1);
  EXPECT_TRUE(critical_segments(*app->doc.mesh, short_result).size() <= 1);
}

TEST_F(ResultsView, CriticalRowsCentreTheirLabelOnTheValues) {
  stress(3, segments[1], 120.0, 2.9);
  stress(3, segments[4], 300.0, 0.8);
  app->viewport.view.active_case = 3;
  frame();
  frame();
  for (const Id s : {segments[1], segments[4]}) {
    SCOPED_TRACE(s);
    ASSERT_TRUE(has(fmt::format("critical:{}", s)));
    ASSERT_TRUE(has(fmt::format("critical:sf:{}", s)));
    const ItemRect label = left_panel_items().at(fmt::format("critical:{}", s));
    const ItemRect value = left_panel_items().at(fmt::format("critical:sf:{}", s));
    EXPECT_NEAR(label.centre().y, value.centre().y, 1.0F);
  }
}

TEST_F(ResultsView, ClickingARowOrASensorChangesTheSelection) {
  stress(3, segments[1], 300.0, 1.2);
  const Id sensor_node = app->doc.model.segments.at(segments[1]).a;
  app->doc.model.sensors.push_back(Sensor{"Top", sensor_node});
  app->doc.model.sensors.push_back(Sensor{"Far", add_node(app->doc.model, Vec3{0.0, 5000.0, 0.0})});
  app->doc.results_revision = app->doc.model.revision;
  app->viewport.view.active_case = 3;
  app->viewport.view.selected_nodes = {99};
  frame();
  click(fmt::format("critical:{}", segments[1]));
  EXPECT_EQ(app->viewport.view.selected_segments, (std::set<Id>{segments[1]}));
  EXPECT_EQ(app->viewport.view.selected_nodes, (std::set<Id>{99}));
  ASSERT_TRUE(has("sensor:1"));
  click("sensor:0");
  EXPECT_EQ(app->viewport.view.selected_nodes, (std::set<Id>{sensor_node}));
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
  EXPECT_FALSE(app->windows.sensor_readings_open);
  click("all_cases");
  EXPECT_TRUE(app->windows.sensor_readings_open);

  // Without sensors there is no sensor block.
  app->doc.model.sensors.clear();
  app->doc.results_revision = app->doc.model.revision;
  frame();
  EXPECT_FALSE(has("sensor:0"));
  EXPECT_FALSE(has("all_cases"));
}

TEST(ResultsColours, SafetyFactorBands) {
  const oskelde::Palette& p = oskelde::palette_at(0);
  const struct {
    double value;
    oskelde::Role role;
  } cases[] = {{0.5, oskelde::Role::Danger},   {0.999, oskelde::Role::Danger},
               {1.0, oskelde::Role::Warning},  {1.99, oskelde::Role::Warning},
               {2.0, oskelde::Role::Success},  {999.0, oskelde::Role::Success}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(safety_factor_color(p, c.value), p[c.role]);
  }
}

}  // namespace
}  // namespace talvorn::app::testing

namespace talvorn::app::testing {
namespace {

TEST(ResultsReactions, TwelveSignedRowsThenTheCountOfTheRest) {
  ScopedFlags flags;
  set_language_flag(1);
  CaseResult result;
  for (Id node = 1; node <= 15; ++node) {
    result.reactions.push_back(Reaction{node, {-1249.6, 0.2, 2500.4, 5.0, 6.0, 7.0}});
  }
  const auto rows = reaction_rows(result);
  ASSERT_EQ(rows.size(), 12U);
  EXPECT_EQ(rows[0], (std::array<std::string, 4>{"1", "-1250", "+0", "+2500"}));
  EXPECT_EQ(rows[11][0], "12");
  EXPECT_EQ(reaction_overflow(result), "… 3 more");
  result.reactions.resize(12);
  EXPECT_FALSE(reaction_overflow(result).has_value());
}

}  // namespace
}  // namespace talvorn::app::testing
