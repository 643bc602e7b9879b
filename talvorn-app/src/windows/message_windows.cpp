/*
 * Draws the contents of three message windows: an error, the report of an import, and the choice
 * between two overlapping segments. The report and overlap texts are built by separate functions
 * that return plain lines and draw nothing; the window functions then add colours and buttons.
 * Nothing is carried out here: a press only changes a variable passed by reference, and the caller
 * acts on it.
 */
#include "windows/message_windows.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "oskelde/layout.hpp"
#include "oskelde/text.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

// Marks the report lines whose `warning` flag is set.
constexpr oskelde::Color32 k_warning_amber{220, 140, 30, 255};
// This colour and the next must match the words "(orange)" and "(cyan)" written in
// `overlap_window_lines`.
constexpr oskelde::Color32 k_overlap_orange{255, 140, 15, 255};
constexpr oskelde::Color32 k_overlap_cyan{15, 205, 240, 255};

/// Near-weld pairs listed one by one; the header counts them all.
constexpr std::size_t k_listed_near_welds = 8;

}  // namespace

void error_window_ui(std::string_view message, std::optional<std::string>& error_message) {
  oskelde::label(message);
  // The reset comes after the label because `message` may view the very string it destroys.
  if (oskelde::button("OK")) error_message.reset();
}

// The first two lines are present even when their counts are zero; the later ones appear only when
// there is something to tell.
std::vector<MessageLine> import_report_lines(const ImportReport& report) {
  std::vector<MessageLine> lines;
  lines.push_back({fmt::format("{} {}, {} {}", report.points_imported,
                               tr("points importés", "points imported"), report.node_merges,
                               tr("fusions de nœuds", "node merges"))});
  lines.push_back({fmt::format("{} {} ({} {}, {} {})", report.segments_created,
                               tr("segments créés", "segments created"), report.degenerate,
                               tr("dégénérés", "degenerate"), report.duplicates,
                               tr("doublons ignorés", "duplicates dropped"))});
  if (report.isolated_points != 0) {
    lines.push_back({fmt::format(
        "{} {}", report.isolated_points,
        tr("points isolés importés (nœuds libres — utilisables comme ancrage d'un élément rigide)",
           "isolated points imported (free joints — usable as rigid-link anchors)"))});
  }
  // Splits and end merges are reported only within this line, so they go unmentioned when `links`
  // is zero.
  if (report.links != 0) {
    lines.push_back({fmt::format(
        "{} {} ({} {}, {} {})", report.links,
        tr("liaisons entre segments proches (croisements/T)",
           "links between nearby segments (crossings/T)"),
        report.splits, tr("coupes", "splits"), report.end_merges,
        tr("fusions de bouts", "end merges"))});
  }
  // The trailing `true` in this entry and in the near-weld header sets the warning flag; other
  // entries leave it out.
  if (!report.dangling_ends.empty()) {
    lines.push_back({fmt::format("{} {}", report.dangling_ends.size(),
                                 tr("extrémités pendantes (valence 1) — vérifier la connectivité",
                                    "dangling ends (valence 1) — check the connectivity")),
                     true});
  }
  if (!report.near_welds.empty()) {
    lines.push_back({fmt::format("{} {}", report.near_welds.size(),
                                 tr("paires de nœuds presque soudées (< 5 × tolérance) :",
                                    "node pairs almost welded (< 5 × tolerance):")),
                     true});
    // With 11 pairs, the header says 11, eight are listed and the advice line follows. The listed
    // pairs are the first in the report's order, with no sorting by distance here.
    for (std::size_t i = 0; i < report.near_welds.size() && i < k_listed_near_welds; ++i) {
      const NearWeld& pair = report.near_welds[i];
      lines.push_back({fmt::format("  {} {} – {} : {:.3f} mm", tr("nœuds", "nodes"), pair.a,
                                   pair.b, pair.distance)});
    }
    lines.push_back({std::string(tr("Ajuster la tolérance (onglet Modèle) et réimporter si besoin.",
                                    "Adjust the tolerance (Model tab) and re-import if needed."))});
  }
  return lines;
}

// `close` is only ever set to true, so the caller must clear it before showing the window again.
// The lines are rebuilt on each call.
void import_report_window_ui(const ImportReport& report, bool& close) {
  for (const MessageLine& line : import_report_lines(report)) {
    if (line.warning) {
      oskelde::label(line.text, k_warning_amber);
    } else {
      oskelde::label(line.text);
    }
  }
  if (oskelde::button(tr("Fermer", "Close"))) close = true;
}

// Returns exactly four lines in a fixed order: count, question, segment a, segment b.
// `overlap_window_ui` picks them by index to style them, so a line inserted or moved here needs
// the same change there.
std::vector<std::string> overlap_window_lines(std::size_t live, Id a, double length_a, Id b,
                                              double length_b) {
  return {
      fmt::format("{} {}", live, tr("paire(s) à arbitrer", "pair(s) to arbitrate")),
      std::string(tr("Deux segments du filaire sont confondus par morceau (surlignés dans la vue) "
                     "— lequel conserver ?",
                     "Two wireframe segments are piecewise coincident (highlighted in the "
                     "viewport) — which one to keep?")),
      fmt::format("Segment {} — {} (orange)", a, format_length_with_unit(length_a, 0)),
      fmt::format("Segment {} — {} (cyan)", b, format_length_with_unit(length_b, 0)),
  };
}

void overlap_window_ui(std::size_t live, Id a, double length_a, Id b, double length_b,
                       std::optional<OverlapChoice>& choice, bool& close) {
  const std::vector<std::string> lines = overlap_window_lines(live, a, length_a, b, length_b);
  oskelde::label(lines[0]);
  // The question is the one long sentence, hence the wrapping label.
  oskelde::label_wrapped(lines[1]);
  oskelde::label(lines[2], k_overlap_orange);
  oskelde::label(lines[3], k_overlap_cyan);
  const std::string_view keep = tr("Conserver", "Keep");
  // overlap_keep_row: keeping one segment deletes the other.
  oskelde::row([&] {
    // The choice names the segment to delete, not the one on the button: with a = 12 and b = 15,
    // "Keep 12" yields `DeleteSecond`, which removes 15.
    if (oskelde::button(fmt::format("{} {}", keep, a))) choice = OverlapChoice::DeleteSecond;
    if (oskelde::button(fmt::format("{} {}", keep, b))) choice = OverlapChoice::DeleteFirst;
  });
  // overlap_close_row.
  oskelde::row([&] {
    // Keeping both is an answer for this pair and goes through `choice`; the button beside it sets
    // `close` and leaves `choice` untouched, so the caller has to check both.
    if (oskelde::button(tr("Garder les deux", "Keep both"))) choice = OverlapChoice::KeepBoth;
    if (oskelde::button(tr("Tout garder (fermer)", "Keep everything (close)"))) close = true;
  });
}

}  // namespace talvorn::app
