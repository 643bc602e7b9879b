#include "commands/undo.hpp"

#include <gtest/gtest.h>

#include "app_state.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

/// One edit as a command makes it: snapshot, then a change of the model.
void edit(AppState& app, double x) {
  push_undo(app);
  add_node(app.model, {x, 0.0, 0.0});
}

TEST(Undo, SnapshotIsAnIndependentCopy) {
  Model m;
  const Id n = add_node(m, {1, 2, 3});
  Model copy = model_snapshot(m);
  EXPECT_EQ(copy, m);
  m.nodes.at(n).pos[0] = 9;
  EXPECT_EQ(copy.nodes.at(n).pos[0], 1);
}

TEST(Undo, FiftyOneEditsKeepFiftySnapshots) {
  testing::ScopedFlags keep;
  AppState app;
  for (int i = 0; i < 51; ++i) edit(app, i);
  EXPECT_EQ(app.undo_stack.size(), 50u);
  for (int i = 0; i < 50; ++i) undo(app);
  // Back to the model as it was after the first edit.
  ASSERT_EQ(app.model.nodes.size(), 1u);
  EXPECT_EQ(app.model.nodes.begin()->second.pos[0], 0.0);
  EXPECT_EQ(app.redo_stack.size(), 50u);
  const Model before = app.model;
  app.status = "inchangé";
  undo(app);
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.status, "inchangé");
  for (int i = 0; i < 50; ++i) redo(app);
  EXPECT_EQ(app.model.nodes.size(), 51u);
  EXPECT_TRUE(app.redo_stack.empty());
  EXPECT_EQ(app.undo_stack.size(), 50u);
}

TEST(Undo, AnEditAfterAnUndoClearsTheRedoStack) {
  AppState app;
  edit(app, 1);
  undo(app);
  ASSERT_EQ(app.redo_stack.size(), 1u);
  edit(app, 2);
  EXPECT_TRUE(app.redo_stack.empty());
  const Model before = app.model;
  redo(app);
  EXPECT_EQ(app.model, before);
}

TEST(Undo, RestoredModelsNeverMatchOlderResults) {
  AppState app;
  app.model.revision = 10;
  app.results = StaticResults{};
  app.results_revision = 10;  // solved at r
  edit(app, 1);               // r + 1
  EXPECT_EQ(app.model.revision, 11u);
  undo(app);
  EXPECT_EQ(app.model.revision, 12u);
  EXPECT_FALSE(results_current(app));
  redo(app);
  EXPECT_EQ(app.model.revision, 13u);
  EXPECT_FALSE(results_current(app));

  // Solved after the edit, then undone and redone at once: still out of date.
  app.results_revision = app.model.revision;
  ASSERT_TRUE(results_current(app));
  undo(app);
  EXPECT_FALSE(results_current(app));
  redo(app);
  EXPECT_FALSE(results_current(app));

  // The cached mesh is rebuilt for the restored model.
  app.mesh = build_fe_mesh(app.model);
  undo(app);
  EXPECT_NE(app.mesh->revision, app.model.revision);
  EXPECT_EQ(refresh_mesh(app).revision, app.model.revision);
}

TEST(Undo, StatusTextsAndWhatStaysUntouched) {
  testing::ScopedFlags keep;
  for (std::uint8_t lang : {0, 1}) {
    SCOPED_TRACE(int(lang));
    set_language_flag(lang);
    AppState app;
    const Id a = add_node(app.model, {0.0, 0.0, 0.0});
    const Id b = add_node(app.model, {0.0, 1000.0, 0.0});
    const Id selected = add_segment(app.model, a, b);
    const Id hidden = add_segment(app.model, b, a);
    edit(app, 1);
    app.view.selected_segments = {selected};
    app.view.hidden_segments = {hidden};
    undo(app);
    EXPECT_EQ(app.status, lang == 1 ? "Undone." : "Annulé.");
    redo(app);
    EXPECT_EQ(app.status, lang == 1 ? "Redone." : "Rétabli.");
    // Segments both models hold stay selected and hidden.
    EXPECT_EQ(app.view.selected_segments, std::set<Id>{selected});
    EXPECT_EQ(app.view.hidden_segments, std::set<Id>{hidden});
  }
}

TEST(Undo, DroppingTheLastSnapshotKeepsTheRedoStackEmpty) {
  AppState app;
  edit(app, 1);
  undo(app);
  push_undo(app);  // a command that then finds it cannot work
  drop_last_undo(app);
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_TRUE(app.redo_stack.empty());
  drop_last_undo(app);  // nothing to drop
  EXPECT_TRUE(app.undo_stack.empty());
}

}  // namespace
}  // namespace talvorn::app
