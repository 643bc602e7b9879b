#include "commands/document.hpp"

namespace talvorn::app {

const FeMesh& refresh_mesh(DocumentRecord& doc) {
  if (!doc.mesh || doc.mesh->revision != doc.model.revision) doc.mesh = build_fe_mesh(doc.model);
  return *doc.mesh;
}

bool results_current(const DocumentRecord& doc) {
  return doc.results.has_value() && doc.results_revision == doc.model.revision;
}

bool results_to_show(const DocumentRecord& doc) {
  return results_current(doc) && !doc.results->cases.empty();
}

bool modal_current(const DocumentRecord& doc) {
  return doc.modal.has_value() && doc.modal->revision == doc.model.revision;
}

bool unsaved_changes(const DocumentRecord& doc) {
  const std::optional<ProjectFingerprint> now = model_fingerprint(doc.model);
  return !now || *now != doc.saved_fingerprint;
}

void mark_saved(DocumentRecord& doc) {
  if (const auto now = model_fingerprint(doc.model)) doc.saved_fingerprint = *now;
}

}  // namespace talvorn::app
