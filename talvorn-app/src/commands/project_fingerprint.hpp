// What tells whether the project holds unsaved work: a fingerprint of the document a save would
// write, compared with that of the document last saved or opened.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

/// The length and a 128-bit hash of a project document's content. Two documents whose content
/// differs have different fingerprints (a chance collision is as good as impossible).
struct ProjectFingerprint {
  std::size_t length = 0;
  std::array<std::uint64_t, 2> hash{};
  friend bool operator==(const ProjectFingerprint&, const ProjectFingerprint&) = default;
};

/// The fingerprint of a project document as `save_project` writes it, of its `written_content`:
/// the revision counter that closes the document rises with every edit, undo and redo and says
/// nothing of the project, so undoing back to what was saved gives the saved fingerprint again.
ProjectFingerprint document_fingerprint(std::string_view document);
/// The content of a document as `save_project` writes it: everything before its revision, which
/// the writer puts last. None when the document does not end with its revision as the writer ends
/// it (written by hand, by another program or in another layout).
std::optional<std::string_view> written_content(std::string_view document);
/// The fingerprint of the document a save of `model` would write, or none when it cannot be
/// written; costs one save in memory.
std::optional<ProjectFingerprint> model_fingerprint(const Model& model);

}  // namespace talvorn::app
