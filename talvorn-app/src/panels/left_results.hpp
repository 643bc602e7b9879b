// The side pane while results are shown: the solved cases, then the sensor readings, the most
// stressed segments and the support reactions of the active case.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "oskelde/theme.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::app {

struct PanelScope;

/// Draws the results view; nothing when there are no results.
void left_panel_results(const PanelScope& scope);

/// A segment's worst figures over its elements' stations.
struct CriticalSegment {
  Id segment = 0;
  double max_von_mises = 0.0;  ///< MPa
  double min_safety_factor = std::numeric_limits<double>::infinity();
};

/// Most rows of the critical-segment list.
inline constexpr std::size_t k_critical_rows = 6;
/// Most reaction rows listed.
inline constexpr std::size_t k_reaction_rows = 12;

/// The stressed segments, largest stress first (equal stresses by ascending id), at most `limit`.
std::vector<CriticalSegment> critical_segments(const FeMesh& mesh, const CaseResult& result,
                                               std::size_t limit = k_critical_rows);

/// The rows of the reactions grid: joint, Fx, Fy, Fz in whole newtons with a sign, for the first
/// `k_reaction_rows` reactions.
std::vector<std::array<std::string, 4>> reaction_rows(const CaseResult& result);
/// "… {n} more" when reactions were left out of the grid.
std::optional<std::string> reaction_overflow(const CaseResult& result);

/// Colour of a case card's safety factor: faded while the results no longer match the model,
/// never the success colour for a case that carries a warning, else the safety-factor bands.
oskelde::Color32 case_card_safety_color(const oskelde::Palette& palette, const CaseResult& result,
                                        bool current);

/// Danger below 1, warning below 2, success otherwise.
oskelde::Color32 safety_factor_color(const oskelde::Palette& palette, double value);

}  // namespace talvorn::app
