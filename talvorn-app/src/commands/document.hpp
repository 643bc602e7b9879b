// The document: the model being edited with its file, its derived mesh and results, and its
// undo history. The file, edit and undo commands change it; the jobs store their results in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/project_fingerprint.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "talvorn/core/solver/study.hpp"
#include "talvorn/core/wireframe_merge.hpp"

namespace talvorn::app {

/// The last modal result.
struct ModalState {
  /// A mode shape is displayed.
  bool mode_shown = false;
  /// Index of the mode displayed.
  std::size_t selected_mode = 0;
  ModalResults results;
  /// Name of the supports case, or the free-free label.
  std::string case_label;
  /// Revision of the model copy the modes were computed from.
  std::uint64_t revision = 0;
};

struct DocumentRecord {
  Model model;
  /// Project file the model was opened from or last saved to.
  std::optional<std::filesystem::path> project_path;
  /// The last file opened, imported or written in this run: the file dialogs open in its folder
  /// while the project has no file.
  std::optional<std::filesystem::path> last_file;
  /// The document as it was last opened, created or saved: the project holds unsaved work while a
  /// save would write another (`unsaved_changes`).
  ProjectFingerprint saved_fingerprint;
  /// The document of the project save being written; it becomes `saved_fingerprint` once the file
  /// is written.
  ProjectFingerprint writing_fingerprint;
  /// Cached mesh; rebuilt when missing or older than the model.
  std::optional<FeMesh> mesh;
  std::optional<StaticResults> results;
  /// Revision of the model copy that `results` were computed from.
  std::uint64_t results_revision = 0;
  /// The status line that the solve which gave `results` ended with (empty when nothing
  /// solved): while the status still reads it, the status bar says when the results no longer
  /// match the model.
  std::string solve_report;
  /// Load case whose supports the modal analysis uses; none: free-free.
  std::optional<Id> modal_case;
  std::optional<ModalState> modal;
  /// Raised each time modal results are stored.
  std::uint64_t modal_generation = 0;
  std::optional<StudyResults> study_results;
  /// Oldest first, at most 50.
  std::vector<Model> undo_stack;
  std::vector<Model> redo_stack;
  std::optional<ImportReport> import_report;
  /// Overlapping segments awaiting arbitration after an import.
  std::vector<std::pair<Id, Id>> overlap_pairs;
};

/// The cached mesh, rebuilt first when it is missing or older than the model.
const FeMesh& refresh_mesh(DocumentRecord& doc);
/// The static results exist and were computed from the model as it is.
bool results_current(const DocumentRecord& doc);
/// The static results are current and hold at least one solved case: a results view has
/// something to show.
bool results_to_show(const DocumentRecord& doc);
/// The modal results exist and were computed from the model as it is.
bool modal_current(const DocumentRecord& doc);
/// What a save would write differs from the document last opened, created or saved, whatever
/// changed it (an edit with or without an undo step, an in-place value). Computed anew at each
/// call, at the cost of one save in memory: for the moments the answer is needed, not each frame.
bool unsaved_changes(const DocumentRecord& doc);
/// Takes the model as it is as the document last saved or opened.
void mark_saved(DocumentRecord& doc);

}  // namespace talvorn::app
