// The undo history: full copies of the model before each command, at most 50.
#pragma once

#include <cstddef>

#include "commands/edit_scope.hpp"
#include "talvorn/core/model.hpp"

namespace talvorn::app {

/// Most snapshots the undo stack keeps.
inline constexpr std::size_t k_undo_limit = 50;

/// An independent deep copy of the whole model, revision included.
Model model_snapshot(const Model& model);
/// Keeps a copy of the model before a command changes it; clears the redo stack.
void push_undo(const EditScope& edit);
/// Drops the snapshot a command took when it then found it could not do its work.
void drop_last_undo(const EditScope& edit);
/// Restores the last snapshot. The restored model gets a revision never seen before, which names
/// the same model as the snapshot's: results computed from it show again. Both do nothing while
/// a handle drag is in progress.
void undo(const EditScope& edit);
void redo(const EditScope& edit);

}  // namespace talvorn::app
