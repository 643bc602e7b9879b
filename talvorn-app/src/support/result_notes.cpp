/*
 * Words the doubts about solve results: full warnings, a short tag for a case card, and a colour
 * for safety factors. The warnings and the tag test the same two conditions, so a case has a tag
 * exactly when it has a warning. Texts follow the language flag at the time of the call, so a kept
 * copy does not change with the language.
 */
#include "support/result_notes.hpp"

#include <fmt/format.h>

#include "support/units.hpp"

namespace talvorn::app {
namespace {

bool load_uncarried(const CaseResult& result) {
  return result.uncarried_force > 0.0 || result.uncarried_moment > 0.0;
}

}  // namespace

std::string_view stale_results_note() {
  return tr("Les résultats ne correspondent plus au modèle — recalculer.",
            "Results no longer match the model — re-solve.");
}

std::vector<std::string> case_warning_texts(const CaseResult& result) {
  std::vector<std::string> texts;
  if (result.no_active_element) {
    texts.emplace_back(tr(
        "Aucun élément actif dans ce cas : rien n'est calculé, et ses chiffres ne disent rien de "
        "la structure.",
        "No active element in this case: nothing is computed, and its figures say nothing of the "
        "structure."));
  }
  // Independent of the check above: a case can give both warnings, in this order.
  if (load_uncarried(result)) {
    texts.push_back(fmt::format(
        fmt::runtime(tr("Charge non reprise : {:.3f} N et {:.3f} N·mm sur des nœuds sans élément "
                        "actif — le cas est calculé sans cette charge.",
                        "Load not carried: {:.3f} N and {:.3f} N·mm on joints without an active "
                        "element — the case is solved without it.")),
        result.uncarried_force, result.uncarried_moment));
  }
  return texts;
}

std::string case_warning_tag(const CaseResult& result) {
  // A card has room for one reason, so the missing active element wins over an uncarried load.
  if (result.no_active_element) {
    return std::string(tr("⚠ aucun élément actif", "⚠ no active element"));
  }
  if (load_uncarried(result)) return std::string(tr("⚠ charge non reprise", "⚠ load not carried"));
  return {};
}

std::string_view unsolved_case_tag() { return tr("non résolu", "not solved"); }

oskelde::Color32 warned_safety_color(const oskelde::Palette& palette, double value) {
  // A factor of 0.8 gets the danger colour; exactly 1.0 already gets the warning colour.
  return value < 1.0 ? palette[oskelde::Role::Danger] : palette[oskelde::Role::Warning];
}

}  // namespace talvorn::app
