// Reading current-format documents straight from their text, and opening a project.
#include "project_read.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "project_migrate.hpp"
#include "json_text.hpp"
#include "project_text_source.hpp"
#include "talvorn/core/project.hpp"

namespace talvorn {

tl::expected<VersionProbe, JsonError> parse_version_probe(std::string_view text) {
  json::TextSource s(text);
  VersionProbe probe;
  if (!json::read_version_probe(s, probe) || !s.finish()) return tl::unexpected(s.error());
  return probe;
}

tl::expected<Model, JsonError> parse_model(std::string_view text) {
  json::TextSource s(text);
  Model m;
  if (!json::read_model(s, m) || !s.finish()) return tl::unexpected(s.error());
  return m;
}

namespace {

// New records take `next_id`, so it must stay above every id the document holds, whatever the
// file says; otherwise the next record added would replace a live one.
void raise_next_id(Model& m) {
  Id highest = 0;
  auto look = [&](const auto& map) {
    if (!map.empty()) highest = std::max(highest, map.rbegin()->first);
  };
  look(m.nodes);
  look(m.segments);
  look(m.sections);
  look(m.materials);
  look(m.cases);
  if (m.next_id <= highest) {
    m.next_id = highest == UINT64_MAX ? UINT64_MAX : highest + 1;
  }
}

// The chord tolerance of curve imports: zero would ask for the most points the discretiser gives
// on every curve, a negative or NaN one would collapse every circle to a single chord.
bool valid_arc_sagitta(double v) { return std::isfinite(v) && v > 0.0; }
// Ids so large that counting on from them would wrap round to ids in use.
std::optional<JsonError> id_beyond_limit(const Model& m) {
  if (m.next_id > k_max_project_id + 1) {
    return JsonError{fmt::format("compteur next_id {} trop grand (au plus {})", m.next_id,
                                 k_max_project_id + 1)};
  }
  std::optional<JsonError> error;
  auto look = [&](const char* kind, const auto& map) {
    if (error || map.empty() || map.rbegin()->first <= k_max_project_id) return;
    error = JsonError{fmt::format("identifiant {} trop grand dans « {} » (au plus {})",
                                  map.rbegin()->first, kind, k_max_project_id)};
  };
  look("nodes", m.nodes);
  look("segments", m.segments);
  look("sections", m.sections);
  look("materials", m.materials);
  look("cases", m.cases);
  return error;
}

}  // namespace

tl::expected<Model, ProjectError> load_project(std::string_view text) {
  const auto probe = parse_version_probe(text);
  if (!probe) return tl::unexpected(ProjectError{probe.error()});
  const std::uint32_t version = probe->format_version;
  if (version > k_project_format_version) {
    return tl::unexpected(ProjectError{UnsupportedVersion{version, k_project_format_version}});
  }
  tl::expected<Model, JsonError> model;
  if (version == k_project_format_version) {
    model = parse_model(text);
  } else {
    // The value tree keeps the last of repeated keys: refuse them first, where they stand.
    if (auto repeated = json::repeated_key(text)) return tl::unexpected(ProjectError{*repeated});
    auto tree = json::parse_tree(text);
    if (!tree) return tl::unexpected(ProjectError{tree.error()});
    json::migrate_tree(*tree);
    model = json::parse_model_tree(*tree);
  }
  if (!model) return tl::unexpected(ProjectError{model.error()});
  if (!valid_arc_sagitta(model->settings.arc_sagitta)) {
    return tl::unexpected(ProjectError{
        JsonError{"invalid value: settings.arc_sagitta, expected a positive finite length in mm", 0, 0}});
  }
  if (auto error = id_beyond_limit(*model)) return tl::unexpected(ProjectError{std::move(*error)});
  raise_next_id(*model);
  return std::move(*model);
}

}  // namespace talvorn
