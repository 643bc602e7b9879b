#include "commands/document.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "talvorn/core/project.hpp"

namespace talvorn::app {

const FeMesh& refresh_mesh(DocumentRecord& doc) {
  if (!doc.mesh || doc.mesh->revision != doc.model.revision) doc.mesh = build_fe_mesh(doc.model);
  return *doc.mesh;
}

std::uint64_t original_revision(const DocumentRecord& doc, std::uint64_t revision) {
  const auto& restored = doc.restored_revisions;
  const auto found = std::lower_bound(
      restored.begin(), restored.end(), revision,
      [](const RestoredRevision& entry, std::uint64_t r) { return entry.revision < r; });
  return found != restored.end() && found->revision == revision ? found->original : revision;
}

bool same_model(const DocumentRecord& doc, std::uint64_t a, std::uint64_t b) {
  return a == b || original_revision(doc, a) == original_revision(doc, b);
}

void model_restored(DocumentRecord& doc, std::uint64_t snapshot) {
  const std::uint64_t revision = doc.model.revision;
  if (same_model(doc, revision, snapshot)) return;
  // Each entry names its first revision, so that a model undone and redone many times is still
  // found in one look-up.
  const RestoredRevision entry{revision, original_revision(doc, snapshot)};
  auto& restored = doc.restored_revisions;
  const auto at = std::upper_bound(
      restored.begin(), restored.end(), revision,
      [](std::uint64_t r, const RestoredRevision& e) { return r < e.revision; });
  restored.insert(at, entry);
  if (!doc.mesh) return;
  if (same_model(doc, doc.mesh->revision, revision)) {
    doc.mesh->revision = revision;
  } else if (results_current(doc) || modal_current(doc)) {
    // The panels drawn before the viewport in this frame read the results with the mesh.
    refresh_mesh(doc);
  }
}

bool results_current(const DocumentRecord& doc) {
  return doc.results.has_value() && same_model(doc, doc.results_revision, doc.model.revision);
}

bool results_to_show(const DocumentRecord& doc) {
  return results_current(doc) && !doc.results->cases.empty();
}

bool modal_current(const DocumentRecord& doc) {
  return doc.modal.has_value() && same_model(doc, doc.modal->revision, doc.model.revision);
}

namespace {

/// The document of the model as it was read from `doc.opened_bytes`. The file written by a save
/// holds it already, all but its revision; any other (an older format, another layout) is read
/// again and written in memory.
std::optional<ProjectFingerprint> opened_fingerprint(const DocumentRecord& doc,
                                                     std::string_view now) {
  const std::vector<std::uint8_t>& bytes = *doc.opened_bytes;
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto content = written_content(file); content && *content == written_content(now)) {
    return document_fingerprint(now);
  }
  const auto model = load_project(file);
  if (!model) return std::nullopt;
  return model_fingerprint(*model);
}

}  // namespace

bool unsaved_changes(DocumentRecord& doc) {
  const auto document = save_project(doc.model);
  if (!document) return true;
  if (doc.opened_bytes) {
    doc.saved_fingerprint = opened_fingerprint(doc, *document);
    doc.opened_bytes.reset();
  }
  return !doc.saved_fingerprint || document_fingerprint(*document) != *doc.saved_fingerprint;
}

void mark_saved(DocumentRecord& doc) {
  doc.saved_fingerprint = model_fingerprint(doc.model);
  doc.opened_bytes.reset();
}

void mark_opened(DocumentRecord& doc, std::vector<std::uint8_t> bytes) {
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string opening = fmt::format("{{\n  \"format_version\": {},\n", k_project_format_version);
  if (file.starts_with(opening) && written_content(file)) {
    // Written by a save, most likely: whether it is, byte for byte, is worth finding out only
    // when a question needs it, and then costs one comparison.
    doc.saved_fingerprint.reset();
    doc.opened_bytes = std::move(bytes);
    return;
  }
  // An older format or another layout would have to be read again later, which costs far more
  // than writing the model just read once now.
  mark_saved(doc);
}

}  // namespace talvorn::app
