/*
 * Tests the editing of load cases, first by calling the edit functions directly and then by
 * clicking and typing in the tab. Besides the resulting model, the tests count undo snapshots and
 * revision steps for each edit. Structural edits take one of each, changing a value or option
 * takes at most a revision step, and calls with nothing to act on mostly take neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "left_panel_fixture.hpp"
#include "panels/case_edits.hpp"
#include "panels/left_tabs.hpp"
#include "commands/undo.hpp"

namespace talvorn::app::testing {
namespace {

// Opens the cases tab with an empty undo history and measures edits by how far the history and the
// model's revision have moved.
class CasesTab : public LeftPanelFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines after it use app.
    LeftPanelFixture::SetUp();
    app->viewport.view.main_tab = 2;
    app->doc.undo_stack.clear();
  }
  /// Undo snapshots and revision steps since the last call.
  std::pair<std::size_t, std::uint64_t> steps() {
    // Differences from the marks of the last call, after which the marks move on. The values are
    // unsigned, so the undo stack must not have shrunk in between. A call whose result is dropped
    // only sets the marks, which leaves earlier changes out of the next count.
    const auto result =
        std::pair{app->doc.undo_stack.size() - undo_mark, app->doc.model.revision - revision_mark};
    undo_mark = app->doc.undo_stack.size();
    revision_mark = app->doc.model.revision;
    return result;
  }
  std::size_t undo_mark = 0;
  std::uint64_t revision_mark = 0;
};

using Steps = std::pair<std::size_t, std::uint64_t>;

TEST_F(CasesTab, NewDuplicateAndDeleteKeepTheActiveCaseOnAnExistingCase) {
  for (int i = 0; i < 3; ++i) new_load_case(app->edit());
  ASSERT_EQ(app->doc.model.cases.size(), 3U);
  std::vector<Id> ids;
  for (const auto& [id, c] : app->doc.model.cases) ids.push_back(id);
  EXPECT_EQ(app->doc.model.cases.at(ids[1]).name, "Case 2");
  EXPECT_EQ(app->viewport.view.active_case, ids[2]);
  EXPECT_EQ(app->doc.undo_stack.size(), 3U);

  app->viewport.view.active_case = ids[1];
  // The modal analysis refers to the case about to be deleted, so the deletion has to clear this
  // reference too.
  app->doc.modal_case = ids[1];
  steps();
  delete_active_case(app->edit());
  EXPECT_EQ(steps(), (Steps{1, 1}));
  EXPECT_EQ(app->viewport.view.active_case, ids[0]);
  EXPECT_FALSE(app->doc.modal_case.has_value());
  // The number is the count plus one, not the first free number.
  const Id again = new_load_case(app->edit());
  // Two cases are left, so the new one becomes Case 3 although a Case 3 exists already: names may
  // repeat, ids may not.
  EXPECT_EQ(app->doc.model.cases.at(again).name, "Case 3");

  LoadCase& first = app->doc.model.cases.at(ids[0]);
  first.supports.push_back(Support{3, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}});
  first.loads.emplace_back(NodalForce{3, {1, 2, 3}});
  first.deactivated = {7};
  first.self_weight = true;
  first.enabled = false;
  app->viewport.view.active_case = ids[0];
  // The suffix of the copy's name follows the language, hence (copie) below.
  set_language_flag(0);
  duplicate_active_case(app->edit());
  set_language_flag(1);
  const Id copy = *app->viewport.view.active_case;
  ASSERT_NE(copy, ids[0]);
  // Only the name may differ. Comparing whole cases covers the supports, loads, deactivated
  // segments and both switches at once.
  LoadCase expected = app->doc.model.cases.at(ids[0]);
  expected.name = "Case 1 (copie)";
  EXPECT_EQ(app->doc.model.cases.at(copy), expected);

  // An active id naming no case: duplicate does nothing, delete moves to the first case.
  app->viewport.view.active_case = 9999;
  steps();
  duplicate_active_case(app->edit());
  EXPECT_EQ(steps(), (Steps{0, 0}));
  delete_active_case(app->edit());
  // Unlike duplicate, delete counts as an edit here even though the active id names no case.
  EXPECT_EQ(steps(), (Steps{1, 1}));
  EXPECT_EQ(app->viewport.view.active_case, ids[0]);

  while (app->viewport.view.active_case) delete_active_case(app->edit());
  // The last deletion empties active_case, which is what ends the loop.
  EXPECT_TRUE(app->doc.model.cases.empty());
}

TEST_F(CasesTab, SupportKindsAndTheFixedPinnedToggle) {
  using Dof = std::array<std::optional<double>, 6>;
  // An empty optional is a free direction; a number is a held one, with that imposed displacement.
  const std::optional<double> free;
  const Dof fixed{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const Dof pinned{0.0, 0.0, 0.0, free, free, free};
  struct Case {
    const char* what;
    Dof dof;
    SupportKind kind;
    Dof toggled;
  };
  // The kind depends on which directions are held, not on the values: all six give Fixed, the
  // first three alone give Pinned, anything else is Custom. Toggling turns Fixed into Pinned and
  // the rest into Fixed, with zeros throughout, so a settlement of −2.0 is lost.
  const std::vector<Case> cases{
      {"fixed", fixed, SupportKind::Fixed, pinned},
      {"fixed with settlement", Dof{0.0, 0.0, -2.0, 0.1, 0.0, 0.0}, SupportKind::Fixed, pinned},
      {"pinned with offset", Dof{5.0, 0.0, 0.0, free, free, free}, SupportKind::Pinned, fixed},
      {"only uz", Dof{free, free, 0.0, free, free, free}, SupportKind::Custom, fixed},
      {"free", Dof{}, SupportKind::Custom, fixed},
  };
  const Id c = new_load_case(app->edit());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    app->doc.model.cases.at(c).supports = {Support{12, k.dof}};
    EXPECT_EQ(support_kind(Support{12, k.dof}), k.kind);
    steps();
    toggle_support(app->edit(), c, 0);
    EXPECT_EQ(steps(), (Steps{1, 1}));
    EXPECT_EQ(app->doc.model.cases.at(c).supports.at(0).dof, k.toggled);
  }
  set_language_flag(0);
  EXPECT_EQ(support_kind_text(SupportKind::Fixed), "Encastrement");
  set_language_flag(1);
  EXPECT_EQ(support_kind_text(SupportKind::Custom), "Custom");

  app->doc.model.cases.at(c).supports = {Support{1, fixed}, Support{2, pinned}};
  // Index 5 is past the two supports: both calls must leave the model, the history and the
  // revision alone.
  toggle_support(app->edit(), c, 5);
  delete_support(app->edit(), c, 5);
  EXPECT_EQ(steps(), (Steps{0, 0}));
  delete_support(app->edit(), c, 0);
  EXPECT_EQ(steps(), (Steps{1, 1}));
  ASSERT_EQ(app->doc.model.cases.at(c).supports.size(), 1U);
  EXPECT_EQ(app->doc.model.cases.at(c).supports[0].node, 2U);
}

TEST_F(CasesTab, SelectionCommandsTakeOneSnapshotAndOneRevisionStep) {
  const Id c = new_load_case(app->edit());
  app->viewport.view.selected_segments = {9, 4, 6};
  steps();
  add_distributed_on_selection(app->edit(), c);
  EXPECT_EQ(steps(), (Steps{1, 1}));
  // The selection was given as 9, 4, 6 but is an ordered set, so the loads come out in ascending
  // order of segment id.
  const std::vector<Load> expected{Distributed{4, {0, 0, -1000}, LoadFrame::Global},
                                   Distributed{6, {0, 0, -1000}, LoadFrame::Global},
                                   Distributed{9, {0, 0, -1000}, LoadFrame::Global}};
  EXPECT_EQ(app->doc.model.cases.at(c).loads, expected);
  delete_load(app->edit(), c, 1);
  EXPECT_EQ(steps(), (Steps{1, 1}));
  EXPECT_EQ(app->doc.model.cases.at(c).loads.size(), 2U);

  deactivate_selection(app->edit(), c);
  EXPECT_EQ(app->doc.model.cases.at(c).deactivated, (std::set<Id>{4, 6, 9}));
  // Segment 100 was never deactivated and is simply passed over.
  app->viewport.view.selected_segments = {4, 100};
  reactivate_selection(app->edit(), c);
  EXPECT_EQ(app->doc.model.cases.at(c).deactivated, (std::set<Id>{6, 9}));
  EXPECT_EQ(steps(), (Steps{2, 2}));
  // Nothing to reactivate still counts as an edit.
  reactivate_selection(app->edit(), c);
  EXPECT_EQ(steps(), (Steps{1, 1}));
  reactivate_all(app->edit(), c);
  EXPECT_TRUE(app->doc.model.cases.at(c).deactivated.empty());
  EXPECT_EQ(steps(), (Steps{1, 1}));

  // With an empty selection, or no segment left to reactivate, these three commands do nothing and
  // leave no undo step.
  app->viewport.view.selected_segments.clear();
  add_distributed_on_selection(app->edit(), c);
  deactivate_selection(app->edit(), c);
  reactivate_all(app->edit(), c);
  EXPECT_EQ(steps(), (Steps{0, 0}));
}

TEST_F(CasesTab, TheTabDrivesCasesWithSnapshotsOnlyForStructuralEdits) {
  frame();
  EXPECT_TRUE(has("cases:new"));
  EXPECT_FALSE(has("cases:self_weight"));
  // Without a case there is nothing to copy, so the button has no effect.
  click("cases:duplicate");
  EXPECT_TRUE(app->doc.model.cases.empty());

  click("cases:new");
  ASSERT_EQ(app->doc.model.cases.size(), 1U);
  const Id c = *app->viewport.view.active_case;
  EXPECT_EQ(app->doc.model.cases.at(c).name, "Case 1");
  steps();

  click(fmt::format("cases:enabled:{}", c));
  EXPECT_FALSE(app->doc.model.cases.at(c).enabled);
  // Ticking a case on or off takes no revision step, while self weight below does, so it alone
  // counts as a change of the model.
  EXPECT_EQ(steps(), (Steps{0, 0}));
  click("cases:self_weight");
  EXPECT_TRUE(app->doc.model.cases.at(c).self_weight);
  EXPECT_EQ(steps(), (Steps{0, 1}));

  click("cases:add_support");
  EXPECT_EQ(app->viewport.view.tool, Tool{tool::AddSupport{c}});
  click("cases:add_nodal");
  EXPECT_EQ(app->viewport.view.tool, Tool{tool::AddLoad{c}});

  app->doc.model.cases.at(c).supports = {Support{5, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
  app->doc.model.cases.at(c).loads = {NodalMoment{5, {1, 2, 3}}};
  app->viewport.view.selected_segments = {3};
  steps();
  click("cases:add_distributed");
  EXPECT_EQ(steps(), (Steps{1, 1}));
  ASSERT_EQ(app->doc.model.cases.at(c).loads.size(), 2U);
  // The distributed load was appended after the moment, so it has index 1.
  click("cases:local:1");
  EXPECT_EQ(std::get<Distributed>(app->doc.model.cases.at(c).loads[1]).frame, LoadFrame::Local);
  EXPECT_EQ(steps(), (Steps{0, 1}));
  click("cases:delete_load:0");
  EXPECT_EQ(steps(), (Steps{1, 1}));
  ASSERT_EQ(app->doc.model.cases.at(c).loads.size(), 1U);
  click("cases:toggle_support:0");
  // Direction 3 is the first rotation; its being free shows that the fixed support became pinned.
  EXPECT_FALSE(app->doc.model.cases.at(c).supports[0].dof[3].has_value());
  click("cases:delete_support:0");
  EXPECT_TRUE(app->doc.model.cases.at(c).supports.empty());
  click("cases:deactivate");
  EXPECT_EQ(app->doc.model.cases.at(c).deactivated, (std::set<Id>{3}));
  click("cases:reactivate_all");
  EXPECT_TRUE(app->doc.model.cases.at(c).deactivated.empty());
  // Four edits since the last count: toggle and delete of the support, deactivate and reactivate
  // all.
  EXPECT_EQ(steps(), (Steps{4, 4}));

  click("cases:delete");
  EXPECT_TRUE(app->doc.model.cases.empty());
  EXPECT_FALSE(app->viewport.view.active_case.has_value());
}

// A refused entry keeps the old component and leaves a message; an accepted one changes the
// component and leaves the status empty.
TEST_F(CasesTab, TypedLoadComponentsAreTakenOnlyFiniteAndWithinTheirBound) {
  click("cases:new");
  const Id c = *app->viewport.view.active_case;
  app->doc.model.cases.at(c).loads = {NodalForce{5, {10, 20, 30}}, NodalMoment{5, {1, 2, 3}}};
  struct Case {
    const char* key;
    const char* typed;
    std::uint8_t language;
    double want;
    const char* status;
  };
  // For refused rows the wanted value is the one set above. The comma is refused in English but
  // read as 1234.5 in French, and the bound itself is allowed: −1e15 passes where −2e15 does not.
  const std::vector<Case> cases{
      {"cases:load:0:0", "1e999", 1, 10, "Value refused: “1e999” is not a finite number."},
      {"cases:load:0:1", "-2e15", 1, 20,
       "Value refused: “-2e15” is outside the field's limits (-1.000e15 to 1.000e15)."},
      {"cases:load:0:2", "1234,5", 1, 30,
       "Value refused: “1234,5”: the decimal mark is a point, not a comma."},
      {"cases:load:0:2", "1234,5", 0, 1234.5, ""},
      {"cases:load:1:0", "1e999", 0, 1, "Valeur refusée : « 1e999 » n'est pas un nombre fini."},
      {"cases:load:1:1", "-1e15", 1, -1e15, ""},
  };
  auto component = [&](const std::string& key) {
    // Keys read cases:load:, then the index of the load, a colon and the component. The prefix has
    // 11 characters, so key[11] is the load and the last character the component.
    Load& load = app->doc.model.cases.at(c).loads[key[11] == '0' ? 0 : 1];
    const Vec3& v = std::holds_alternative<NodalForce>(load) ? std::get<NodalForce>(load).f
                                                            : std::get<NodalMoment>(load).m;
    return v[static_cast<std::size_t>(key.back() - '0')];
  };
  for (const Case& t : cases) {
    // The language is widened to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(::testing::Message() << t.key << " " << t.typed << " " << int{t.language});
    set_language_flag(t.language);
    app->status.clear();
    steps();
    type_into(t.key, t.typed);
    EXPECT_EQ(component(t.key), t.want);
    EXPECT_EQ(app->status, t.status);
    // An empty expected status means the value was accepted: one revision step, but no undo
    // snapshot. A refusal takes neither.
    EXPECT_EQ(steps(), (Steps{0, t.status[0] == '\0' ? 1U : 0U}));
  }
}

}  // namespace
}  // namespace talvorn::app::testing
