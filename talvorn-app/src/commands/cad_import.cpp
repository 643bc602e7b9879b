// The CAD import: a STEP or IGES wireframe welded into the model, linked and searched for
// overlapping segments, then reported.
#include <fmt/format.h>

#include "app_state.hpp"
#include "commands/file_commands.hpp"
#include "talvorn/core/wireframe_merge.hpp"
#include "talvorn/io/discretize.hpp"
#include "commands/undo.hpp"
#include "support/units.hpp"

namespace talvorn::app {

// Builds the one-line summary of an import: a fixed head with the main counts, then a short
// sentence for each remark that applies. With 12 curves, 40 segments, 35 nodes and 6 merges, the
// English line begins "Import : 12 curves → 40 segments, 35 nodes (6 merges)."
std::string import_status_line(const io::ImportedWireframe& wireframe, std::uint64_t segments,
                               std::size_t nodes, std::uint64_t merges, std::uint64_t isolated,
                               std::uint64_t links, const std::vector<std::string>& warnings) {
  std::string line = fmt::format("Import : {} {} → {} segments, {} {} ({} {}).",
                                 wireframe.curves.size(), tr("courbes", "curves"), segments, nodes,
                                 tr("nœuds", "nodes"), merges, tr("fusions", "merges"));
  // Zero counts add nothing, so a plain import keeps a short line. Each piece brings its own
  // leading space and full stop, which lets the calls below follow each other in any combination.
  const auto part = [&](std::uint64_t count, std::string_view fr, std::string_view en) {
    if (count != 0) line += fmt::format(" {} {}.", count, tr(fr, en));
  };
  part(isolated, "points isolés", "isolated points");
  part(links, "liaisons de croisement créées", "crossing links created");
  part(wireframe.skipped_surface_curves,
       "courbes de faces, surfaces ou solides écartées (seul le filaire est importé)",
       "curves of faces, surfaces or solids set aside (wireframe only)");
  // The kinds are added up into one number; their labels do not appear in the line.
  std::uint64_t unsupported = 0;
  for (const auto& [label, count] : wireframe.unsupported) unsupported += count;
  part(unsupported, "courbes filaires non prises en charge", "unsupported wireframe curves");
  // At most three warnings fit the status line: out of five, the first three are shown.
  for (std::size_t i = 0; i < warnings.size() && i < 3; ++i) line += " ⚠ " + warnings[i];
  return line;
}

void import_cad(AppState& app, const std::string& path, std::span<const std::uint8_t> bytes) {
  // The name may be absent: the reader then gets an empty string, while import_wireframe receives
  // the optional itself.
  const std::optional<std::string> name = file_name_text(path);
  auto wireframe = io::import_file(name.value_or(""), bytes);
  if (!wireframe) {
    app.windows.error_message = io::import_error_text(wireframe.error());
    return;
  }
  // Cut into points before anything changes: an import that would need too many is refused
  // whole, like a file that cannot be read.
  auto chains = io::discretize_wireframe(*wireframe, app.doc.model.settings.arc_sagitta);
  if (!chains) {
    app.windows.error_message = io::import_error_text(chains.error());
    return;
  }
  // The reader's warnings come before those of the cutting, so they take the three places of the
  // status line first.
  std::vector<std::string> warnings = wireframe->warnings;
  warnings.insert(warnings.end(), chains->warnings.begin(), chains->warnings.end());

  // The snapshot comes after both refusals, so a refused file adds no undo step, and before the
  // first change to the model.
  push_undo(app.edit());
  ImportReport report = import_wireframe(app.doc.model, chains->chains, wireframe->points, name);
  const LinkReport links = link_nearby_segments(app.doc.model);
  std::vector<std::pair<Id, Id>> pairs;
  // The search runs on the model as linking left it, so the pairs name segments that exist after
  // the splits and merges.
  for (const SegmentOverlap& overlap : find_overlapping_segments(app.doc.model)) {
    pairs.emplace_back(overlap.a, overlap.b);
  }
  // Copied here and moved on the next line; the other order would store an emptied list.
  app.doc.overlap_pairs = pairs;
  report.overlaps = std::move(pairs);
  report.links = links.links;
  report.splits = links.splits;
  report.end_merges = links.end_merges;
  // The node count is that of the whole model after linking, nodes from before the import
  // included, whereas the segment count is what the import itself created.
  app.status =
      import_status_line(*wireframe, report.segments_created, app.doc.model.nodes.size(),
                         report.node_merges, report.isolated_points, links.links, warnings);
  app.doc.import_report = std::move(report);
  zoom_to_fit(app.viewport.camera, app.doc.model);
}

}  // namespace talvorn::app
