// The project file: turning a `Model` into its JSON document and back, with the version check and
// the migration of documents written by older versions of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// The newest project format this program reads and the one it writes.
inline constexpr std::uint32_t k_project_format_version = 2;

/// An error of the JSON reader or writer. `line` and `column` count from 1 and give where the
/// reader stopped; both are 0 for an error without a position (found in a value tree).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

/// The message, followed by " at line L column C" when the error has a position.
std::string json_error_text(const JsonError& error);

/// A document whose format is newer than this program reads.
struct UnsupportedVersion {
  std::uint32_t found = 0;
  std::uint32_t max = k_project_format_version;
  friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
};

/// Why a project could not be opened or saved; the variants in this order: Json,
/// UnsupportedVersion.
struct ProjectError {
  std::variant<JsonError, UnsupportedVersion> error;
  friend bool operator==(const ProjectError&, const ProjectError&) = default;
};

/// The French text shown to the user: "Fichier projet invalide : …" or
/// "Version de fichier … non prise en charge (max …)".
std::string project_error_text(const ProjectError& error);

/// The one field read before anything else of a document.
struct VersionProbe {
  std::uint32_t format_version = 0;
  friend bool operator==(const VersionProbe&, const VersionProbe&) = default;
};

/// Reads only `format_version` of the document's top-level record, scanning the whole text.
tl::expected<VersionProbe, JsonError> parse_version_probe(std::string_view text);

/// Reads a whole current-format document straight from its text, as stored (no reference checks).
tl::expected<Model, JsonError> parse_model(std::string_view text);

/// Largest id and `next_id` a project may hold (2^53 − 1, so that every id stays exact for
/// readers that hold numbers as doubles). No model ever gets there by adding records; a document
/// that does is damaged, and the adders would soon wrap round and reuse live ids.
inline constexpr std::uint64_t k_max_project_id = (std::uint64_t{1} << 53) - 1;

/// Opens a project document: version check, migration of older versions, refusal of ids above
/// `k_max_project_id`, and `next_id` raised above every id the document holds.
tl::expected<Model, ProjectError> load_project(std::string_view text);

/// A reference from one record of a model to a record that the model does not hold.
struct DanglingReference {
  /// The record that refers, French: "segment 4", "section 2", "réglages du modèle", "cas 10",
  /// "capteur « Nœud haut »", "configuration « Sans diagonale »" (names cut as documents show
  /// them).
  std::string from;
  /// What it names, French: "nœud 17", "section 9", "matériau 3", "segment 77".
  std::string to;
  friend bool operator==(const DanglingReference&, const DanglingReference&) = default;
};

/// Every reference to a record the model does not hold, in this order: the end nodes, section and
/// material of each segment (ascending id); the linked material of each section (ascending id);
/// the default material of the settings; per case (ascending id) the nodes of its supports and
/// nodal loads, the segments of its distributed loads and its deactivated segments; the node of
/// each sensor and the segments of each configuration, in list order.
std::vector<DanglingReference> dangling_references(const Model& model);

/// The warning of an open whose model holds dangling references, French: how many, and the
/// first `k_dangling_shown` of them; nothing when every reference is sound.
inline constexpr std::size_t k_dangling_shown = 5;
std::optional<std::string> dangling_references_text(const Model& model);

/// The document of `model` in its pretty form (two spaces per level, no final line break).
tl::expected<std::string, ProjectError> save_project(const Model& model);

/// Compact text of a support list: [{"node":3,"dof":[0.0,0.0,0.0,null,null,null]},...].
std::string supports_json(const std::vector<Support>& supports);

/// Compact text of an id set in ascending order: [1,4,9]; the empty set gives [].
std::string id_set_json(const std::set<Id>& ids);

}  // namespace talvorn
