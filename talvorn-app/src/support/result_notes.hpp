// What the panels and bars say of results that cannot be taken at their word: results that the
// model has since left, solved cases whose figures miss part of their load, and checked cases
// that did not solve.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "oskelde/theme.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::app {

/// "Les résultats ne correspondent plus au modèle — recalculer." in the current language.
std::string_view stale_results_note();

/// The warnings of a solved case in the current language, one per reason (no active element,
/// load that no active element carries); empty for a sound case.
std::vector<std::string> case_warning_texts(const CaseResult& result);

/// The short form for a case card: "⚠ aucun élément actif", "⚠ charge non reprise"; empty for a
/// sound case.
std::string case_warning_tag(const CaseResult& result);

/// "non résolu" / "not solved": the tag of a checked case that the solve left without results.
std::string_view unsolved_case_tag();

/// Colour of a safety factor read from a case that carries warnings: never the success colour,
/// whose green would call safe a case that misses part of its load.
oskelde::Color32 warned_safety_color(const oskelde::Palette& palette, double value);

}  // namespace talvorn::app
