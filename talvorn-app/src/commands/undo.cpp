#include "commands/undo.hpp"

#include "app_state.hpp"
#include "support/units.hpp"

namespace talvorn::app {

Model model_snapshot(const Model& model) { return model; }

void push_undo(AppState& app) {
  if (app.doc.undo_stack.size() >= k_undo_limit) {
    app.doc.undo_stack.erase(app.doc.undo_stack.begin(),
                         app.doc.undo_stack.begin() +
                             static_cast<std::ptrdiff_t>(app.doc.undo_stack.size() - k_undo_limit + 1));
  }
  app.doc.undo_stack.push_back(model_snapshot(app.doc.model));
  app.doc.redo_stack.clear();
}

void drop_last_undo(AppState& app) {
  if (!app.doc.undo_stack.empty()) app.doc.undo_stack.pop_back();
}

void undo(AppState& app) {
  // A handle drag owns the newest snapshot until it ends: restoring it now would let the drag's
  // end drop (or keep) the wrong entry.
  if (app.doc.undo_stack.empty() || app.viewport.viewport_state.handle_drag) return;
  const std::uint64_t r = app.doc.model.revision;
  app.doc.redo_stack.push_back(std::move(app.doc.model));
  app.doc.model = std::move(app.doc.undo_stack.back());
  app.doc.undo_stack.pop_back();
  app.doc.model.revision = r + 1;
  forget_missing_ids(app);
  app.status = tr("Annulé.", "Undone.");
}

void redo(AppState& app) {
  if (app.doc.redo_stack.empty() || app.viewport.viewport_state.handle_drag) return;
  const std::uint64_t r = app.doc.model.revision;
  app.doc.undo_stack.push_back(std::move(app.doc.model));
  app.doc.model = std::move(app.doc.redo_stack.back());
  app.doc.redo_stack.pop_back();
  app.doc.model.revision = r + 1;
  forget_missing_ids(app);
  app.status = tr("Rétabli.", "Redone.");
}

}  // namespace talvorn::app
