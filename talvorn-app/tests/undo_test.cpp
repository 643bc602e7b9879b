#include "commands/undo.hpp"

#include <gtest/gtest.h>

#include "app_state.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

/// One edit as a command makes it: snapshot, then a change of the model.
void edit(AppState& app, double x) {
  push_undo(app.edit());
  add_node(app.doc.model, {x, 0.0, 0.0});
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
  EXPECT_EQ(app.doc.undo_stack.size(), 50u);
  for (int i = 0; i < 50; ++i) undo(app.edit());
  // Back to the model as it was after the first edit.
  ASSERT_EQ(app.doc.model.nodes.size(), 1u);
  EXPECT_EQ(app.doc.model.nodes.begin()->second.pos[0], 0.0);
  EXPECT_EQ(app.doc.redo_stack.size(), 50u);
  const Model before = app.doc.model;
  app.status = "inchangé";
  undo(app.edit());
  EXPECT_EQ(app.doc.model, before);
  EXPECT_EQ(app.status, "inchangé");
  for (int i = 0; i < 50; ++i) redo(app.edit());
  EXPECT_EQ(app.doc.model.nodes.size(), 51u);
  EXPECT_TRUE(app.doc.redo_stack.empty());
  EXPECT_EQ(app.doc.undo_stack.size(), 50u);
}

TEST(Undo, AnEditAfterAnUndoClearsTheRedoStack) {
  AppState app;
  edit(app, 1);
  undo(app.edit());
  ASSERT_EQ(app.doc.redo_stack.size(), 1u);
  edit(app, 2);
  EXPECT_TRUE(app.doc.redo_stack.empty());
  const Model before = app.doc.model;
  redo(app.edit());
  EXPECT_EQ(app.doc.model, before);
}

TEST(Undo, RestoredModelsNeverMatchOlderResults) {
  AppState app;
  app.doc.model.revision = 10;
  app.doc.results = StaticResults{};
  app.doc.results_revision = 10;  // solved at r
  edit(app, 1);               // r + 1
  EXPECT_EQ(app.doc.model.revision, 11u);
  undo(app.edit());
  EXPECT_EQ(app.doc.model.revision, 12u);
  EXPECT_FALSE(results_current(app.doc));
  redo(app.edit());
  EXPECT_EQ(app.doc.model.revision, 13u);
  EXPECT_FALSE(results_current(app.doc));

  // Solved after the edit, then undone and redone at once: still out of date.
  app.doc.results_revision = app.doc.model.revision;
  ASSERT_TRUE(results_current(app.doc));
  undo(app.edit());
  EXPECT_FALSE(results_current(app.doc));
  redo(app.edit());
  EXPECT_FALSE(results_current(app.doc));

  // The cached mesh is rebuilt for the restored model.
  app.doc.mesh = build_fe_mesh(app.doc.model);
  undo(app.edit());
  EXPECT_NE(app.doc.mesh->revision, app.doc.model.revision);
  EXPECT_EQ(refresh_mesh(app.doc).revision, app.doc.model.revision);
}

TEST(Undo, StatusTextsAndWhatStaysUntouched) {
  testing::ScopedFlags keep;
  for (std::uint8_t lang : {0, 1}) {
    SCOPED_TRACE(int(lang));
    set_language_flag(lang);
    AppState app;
    const Id a = add_node(app.doc.model, {0.0, 0.0, 0.0});
    const Id b = add_node(app.doc.model, {0.0, 1000.0, 0.0});
    const Id selected = add_segment(app.doc.model, a, b);
    const Id hidden = add_segment(app.doc.model, b, a);
    edit(app, 1);
    app.viewport.view.selected_segments = {selected};
    app.viewport.view.hidden_segments = {hidden};
    undo(app.edit());
    EXPECT_EQ(app.status, lang == 1 ? "Undone." : "Annulé.");
    redo(app.edit());
    EXPECT_EQ(app.status, lang == 1 ? "Redone." : "Rétabli.");
    // Segments both models hold stay selected and hidden.
    EXPECT_EQ(app.viewport.view.selected_segments, std::set<Id>{selected});
    EXPECT_EQ(app.viewport.view.hidden_segments, std::set<Id>{hidden});
  }
}

TEST(Undo, DroppingTheLastSnapshotKeepsTheRedoStackEmpty) {
  AppState app;
  edit(app, 1);
  undo(app.edit());
  push_undo(app.edit());  // a command that then finds it cannot work
  drop_last_undo(app.edit());
  EXPECT_TRUE(app.doc.undo_stack.empty());
  EXPECT_TRUE(app.doc.redo_stack.empty());
  drop_last_undo(app.edit());  // nothing to drop
  EXPECT_TRUE(app.doc.undo_stack.empty());
}

}  // namespace
}  // namespace talvorn::app
