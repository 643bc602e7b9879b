// Documents of format versions 0 and 1: parsed into a value tree, brought to the current format
// there, then read with the same record rules as the text.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "talvorn/core/project.hpp"

namespace talvorn::json {

/// Parses the whole text into a value tree: unsigned, negative and float numbers kept apart, the
/// last of repeated keys kept, nesting of 128 levels or more refused.
tl::expected<nlohmann::json, JsonError> parse_tree(std::string_view text);

/// Position (mm) of the end `end_key` ("a" or "b") of `segment`, looked up in the document's
/// `nodes`; nothing when the id or the position is missing or malformed.
std::optional<Vec3> node_position_in_json(const nlohmann::json& segment,
                                          const nlohmann::json& document, std::string_view end_key);

/// Turns per-length distributed loads `w` into total forces `f` and stamps the current version.
void migrate_tree(nlohmann::json& document);

/// Reads a migrated tree with the record rules; errors carry no position.
tl::expected<Model, JsonError> parse_model_tree(const nlohmann::json& document);

}  // namespace talvorn::json
