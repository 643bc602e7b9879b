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

void undo(const EditScope& edit) {
  // A handle drag owns the newest snapshot until it ends: restoring it now would let the drag's
  // end drop (or keep) the wrong entry.
  if (edit.doc.undo_stack.empty() || edit.viewport.viewport_state.handle_drag) return;
  const std::uint64_t r = edit.doc.model.revision;
  edit.doc.redo_stack.push_back(std::move(edit.doc.model));
  edit.doc.model = std::move(edit.doc.undo_stack.back());
  edit.doc.undo_stack.pop_back();
  edit.doc.model.revision = r + 1;
  forget_missing_ids(edit.viewport.view, edit.doc.model);
  edit.status = tr("Annulé.", "Undone.");
}

void redo(const EditScope& edit) {
  if (edit.doc.redo_stack.empty() || edit.viewport.viewport_state.handle_drag) return;
  const std::uint64_t r = edit.doc.model.revision;
  edit.doc.undo_stack.push_back(std::move(edit.doc.model));
  edit.doc.model = std::move(edit.doc.redo_stack.back());
  edit.doc.redo_stack.pop_back();
  edit.doc.model.revision = r + 1;
  forget_missing_ids(edit.viewport.view, edit.doc.model);
  edit.status = tr("Rétabli.", "Redone.");
}

}  // namespace talvorn::app
