#include "commands/document.hpp"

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

bool results_current(const DocumentRecord& doc) {
  return doc.results.has_value() && doc.results_revision == doc.model.revision;
}

bool results_to_show(const DocumentRecord& doc) {
  return results_current(doc) && !doc.results->cases.empty();
}

bool modal_current(const DocumentRecord& doc) {
  return doc.modal.has_value() && doc.modal->revision == doc.model.revision;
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
