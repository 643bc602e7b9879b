#include "commands/undo.hpp"

#include "app_state.hpp"
#include "support/units.hpp"

namespace talvorn::app {

Model model_snapshot(const Model& model) { return model; }

void push_undo(AppState& app) {
  if (app.undo_stack.size() >= k_undo_limit) {
    app.undo_stack.erase(app.undo_stack.begin(),
                         app.undo_stack.begin() +
                             static_cast<std::ptrdiff_t>(app.undo_stack.size() - k_undo_limit + 1));
  }
  app.undo_stack.push_back(model_snapshot(app.model));
  app.redo_stack.clear();
}

void drop_last_undo(AppState& app) {
  if (!app.undo_stack.empty()) app.undo_stack.pop_back();
}

void undo(AppState& app) {
  // A handle drag owns the newest snapshot until it ends: restoring it now would let the drag's
  // end drop (or keep) the wrong entry.
  if (app.undo_stack.empty() || app.viewport_state.handle_drag) return;
  const std::uint64_t r = app.model.revision;
  app.redo_stack.push_back(std::move(app.model));
  app.model = std::move(app.undo_stack.back());
  app.undo_stack.pop_back();
  app.model.revision = r + 1;
  forget_missing_ids(app);
  app.status = tr("Annulé.", "Undone.");
}

void redo(AppState& app) {
  if (app.redo_stack.empty() || app.viewport_state.handle_drag) return;
  const std::uint64_t r = app.model.revision;
  app.undo_stack.push_back(std::move(app.model));
  app.model = std::move(app.redo_stack.back());
  app.redo_stack.pop_back();
  app.model.revision = r + 1;
  forget_missing_ids(app);
  app.status = tr("Rétabli.", "Redone.");
}

}  // namespace talvorn::app
