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

TEST(Undo, ResultsShowAgainForTheSolvedModelAndOnlyForIt) {
  AppState app;
  app.doc.model.revision = 10;
  app.doc.results = StaticResults{};
  app.doc.results_revision = 10;  // solved at r
  edit(app, 1);                   // r + 1
  EXPECT_EQ(app.doc.model.revision, 11u);
  EXPECT_FALSE(results_current(app.doc));
  // The revision never goes back, yet the model is the solved one again.
  undo(app.edit());
  EXPECT_EQ(app.doc.model.revision, 12u);
  EXPECT_TRUE(results_current(app.doc));
  redo(app.edit());
  EXPECT_EQ(app.doc.model.revision, 13u);
  EXPECT_FALSE(results_current(app.doc));
  // Back and forth many times: each return to the solved model shows them, each redo greys them.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    undo(app.edit());
    EXPECT_TRUE(results_current(app.doc));
    redo(app.edit());
    EXPECT_FALSE(results_current(app.doc));
  }

  // Solved after the edit: the undo leaves the solved model, the redo comes back to it.
  app.doc.results_revision = app.doc.model.revision;
  ASSERT_TRUE(results_current(app.doc));
  undo(app.edit());
  EXPECT_FALSE(results_current(app.doc));
  redo(app.edit());
  EXPECT_TRUE(results_current(app.doc));

  // A new edit after an undo is another model, and so is an in-place change after one.
  undo(app.edit());
  edit(app, 2);
  EXPECT_FALSE(results_current(app.doc));
  undo(app.edit());
  EXPECT_FALSE(results_current(app.doc)) << "the model before the solve";
  app.doc.results_revision = app.doc.model.revision;
  ++app.doc.model.revision;  // a value typed in place, no undo step
  edit(app, 3);
  undo(app.edit());
  EXPECT_FALSE(results_current(app.doc)) << "the snapshot holds the typed value";
}

TEST(Undo, ResultsThatArriveAfterTheModelCameBackAreCurrent) {
  // A solve copies the model at r; while it runs, the user edits and undoes (twice over).
  AppState app;
  app.doc.model.revision = 4;
  edit(app, 1);
  const std::uint64_t solved = app.doc.model.revision;
  edit(app, 2);
  undo(app.edit());
  redo(app.edit());
  undo(app.edit());
  app.doc.results = StaticResults{};
  app.doc.results_revision = solved;
  EXPECT_TRUE(results_current(app.doc));
  undo(app.edit());
  EXPECT_FALSE(results_current(app.doc));
}

TEST(Undo, ModesFollowTheirModelLikeTheStaticResults) {
  AppState app;
  app.doc.modal = ModalState{};
  app.doc.modal->revision = app.doc.model.revision;
  app.doc.results = StaticResults{};
  app.doc.results_revision = app.doc.model.revision;
  edit(app, 1);
  EXPECT_FALSE(modal_current(app.doc));
  undo(app.edit());
  EXPECT_TRUE(modal_current(app.doc));
  EXPECT_TRUE(results_current(app.doc));
  redo(app.edit());
  EXPECT_FALSE(modal_current(app.doc));
  // Modes computed after the edit, static results before it: each shows for its own model.
  app.doc.modal->revision = app.doc.model.revision;
  undo(app.edit());
  EXPECT_FALSE(modal_current(app.doc));
  EXPECT_TRUE(results_current(app.doc));
  redo(app.edit());
  EXPECT_TRUE(modal_current(app.doc));
  EXPECT_FALSE(results_current(app.doc));
}

TEST(Undo, TheCachedMeshIsKeptForItsModelAndRebuiltForAnother) {
  AppState app;
  const Id a = add_node(app.doc.model, {0.0, 0.0, 0.0});
  const Id b = add_node(app.doc.model, {1000.0, 0.0, 0.0});
  add_segment(app.doc.model, a, b);
  const std::size_t solved_elements = refresh_mesh(app.doc).elements.size();
  app.doc.results = StaticResults{};
  app.doc.results_revision = app.doc.model.revision;

  // A segment added: the mesh is rebuilt for it, then the undo brings back the solved model,
  // whose results are read with the mesh before anything rebuilds it.
  push_undo(app.edit());
  add_segment(app.doc.model, b, add_node(app.doc.model, {2000.0, 0.0, 0.0}));
  ASSERT_GT(refresh_mesh(app.doc).elements.size(), solved_elements);
  undo(app.edit());
  ASSERT_TRUE(results_current(app.doc));
  EXPECT_EQ(app.doc.mesh->revision, app.doc.model.revision);
  EXPECT_EQ(app.doc.mesh->elements.size(), solved_elements);

  // Without results, a mesh built from the restored model is still its mesh, and another
  // model's is left for whoever needs it to rebuild.
  app.doc.results.reset();
  push_undo(app.edit());
  add_node(app.doc.model, {0.0, 500.0, 0.0});
  undo(app.edit());
  EXPECT_EQ(app.doc.mesh->revision, app.doc.model.revision) << "taken as it is";
  redo(app.edit());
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
