#include "commands/undo.hpp"

#include "commands/edit_scope.hpp"
#include "support/units.hpp"

namespace talvorn::app {

Model model_snapshot(const Model& model) { return model; }

void push_undo(const EditScope& edit) {
  if (edit.doc.undo_stack.size() >= k_undo_limit) {
    edit.doc.undo_stack.erase(
        edit.doc.undo_stack.begin(),
        edit.doc.undo_stack.begin() +
            static_cast<std::ptrdiff_t>(edit.doc.undo_stack.size() - k_undo_limit + 1));
  }
  edit.doc.undo_stack.push_back(model_snapshot(edit.doc.model));
  edit.doc.redo_stack.clear();
}

void drop_last_undo(const EditScope& edit) {
  if (!edit.doc.undo_stack.empty()) edit.doc.undo_stack.pop_back();
}

namespace {

/// Makes the newest snapshot of `from` the model and keeps the model it replaces on `to`. The
/// revision still rises, so that nothing computed from the replaced model counts as current,
/// while what was computed from the restored one does again.
void step_history(const EditScope& edit, std::vector<Model>& from, std::vector<Model>& to,
                  std::string_view done) {
  // A handle drag owns the newest snapshot until it ends: restoring it now would let the drag's
  // end drop (or keep) the wrong entry.
  if (from.empty() || edit.viewport.viewport_state.handle_drag) return;
  const std::uint64_t r = edit.doc.model.revision;
  to.push_back(std::move(edit.doc.model));
  edit.doc.model = std::move(from.back());
  from.pop_back();
  const std::uint64_t snapshot = edit.doc.model.revision;
  edit.doc.model.revision = r + 1;
  model_restored(edit.doc, snapshot);
  forget_missing_ids(edit.viewport.view, edit.doc.model);
  edit.status = done;
}

}  // namespace

void undo(const EditScope& edit) {
  step_history(edit, edit.doc.undo_stack, edit.doc.redo_stack, tr("Annulé.", "Undone."));
}

void redo(const EditScope& edit) {
  step_history(edit, edit.doc.redo_stack, edit.doc.undo_stack, tr("Rétabli.", "Redone."));
}

}  // namespace talvorn::app
