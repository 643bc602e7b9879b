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

/// A model put back from a snapshot under a revision of its own (by an undo, a redo or a command
/// that withdrew its change): the model that `original` named before.
struct RestoredRevision {
  /// The revision the restored model was given.
  std::uint64_t revision = 0;
  /// The first revision under which that same model existed.
  std::uint64_t original = 0;
};

struct DocumentRecord {
  Model model;
  /// Project file the model was opened from or last saved to.
  std::optional<std::filesystem::path> project_path;
  /// The last file opened, imported or written in this run: the file dialogs open in its folder
  /// while the project has no file.
  std::optional<std::filesystem::path> last_file;
  /// The document as it was last opened, created or saved: the project holds unsaved work while a
  /// save would write another (`unsaved_changes`). None while it is still to be worked out from
  /// `opened_bytes`.
  std::optional<ProjectFingerprint> saved_fingerprint;
  /// The bytes of the project file as opened, kept until `saved_fingerprint` is worked out from
  /// them or a save replaces them.
  std::optional<std::vector<std::uint8_t>> opened_bytes;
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
  /// Each model restored from a snapshot in this project, by ascending `revision`: what was
  /// computed from a revision counts for every other revision of the same model. One entry an
  /// undo or redo.
  std::vector<RestoredRevision> restored_revisions;
  std::optional<ImportReport> import_report;
  /// Overlapping segments awaiting arbitration after an import.
  std::vector<std::pair<Id, Id>> overlap_pairs;
};

/// The cached mesh, rebuilt first when it is missing or older than the model.
const FeMesh& refresh_mesh(DocumentRecord& doc);
/// The first revision of the model that `revision` names: the revision of the snapshot it was
/// restored from (followed back to the first), else `revision` itself.
std::uint64_t original_revision(const DocumentRecord& doc, std::uint64_t revision);
/// Revisions `a` and `b` name the same model: equal, or one restored from a snapshot of the other
/// (through any number of undo and redo steps).
bool same_model(const DocumentRecord& doc, std::uint64_t a, std::uint64_t b);
/// Takes the model, just restored from a snapshot whose revision was `snapshot` and given a
/// revision of its own, as the model that `snapshot` named: the results and modes computed from
/// it are current again, and so is a cached mesh built from it; any other cached mesh is rebuilt
/// when results are current, since they are read with it.
void model_restored(DocumentRecord& doc, std::uint64_t snapshot);
/// The static results exist and were computed from the model as it is (under its revision or
/// under that of a snapshot it was restored from).
bool results_current(const DocumentRecord& doc);
/// The static results are current and hold at least one solved case: a results view has
/// something to show.
bool results_to_show(const DocumentRecord& doc);
/// The modal results exist and were computed from the model as it is (as `results_current`).
bool modal_current(const DocumentRecord& doc);
/// What a save would write differs from the document last opened, created or saved, whatever
/// changed it (an edit with or without an undo step, an in-place value). Computed anew at each
/// call, at the cost of one save in memory (and, the first time after an open whose file a save
/// would not write byte for byte, of reading its bytes again): for the moments the answer is
/// needed, never each frame.
bool unsaved_changes(DocumentRecord& doc);
/// Takes the model as it is as the document last saved or created.
void mark_saved(DocumentRecord& doc);
/// Takes the model just read from `bytes` as the document last opened. What it holds is the model
/// as read, not the bytes themselves: a file of an older format, or written otherwise, is not
/// unsaved work for that, and its next save writes the current format. A file in the layout a save
/// writes is kept to be compared when a question needs it; any other costs one save in memory now.
void mark_opened(DocumentRecord& doc, std::vector<std::uint8_t> bytes);

}  // namespace talvorn::app
