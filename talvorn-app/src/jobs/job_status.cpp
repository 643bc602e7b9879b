#include "jobs/job_status.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/units.hpp"
#include "talvorn/core/solver/static_analysis.hpp"

namespace talvorn::app {
namespace {

std::string case_name(const Model& model, Id id) {
  const LoadCase* load_case = find_record(model.cases, id);
  return load_case ? load_case->name : std::to_string(id);
}

/// " — Cas « Appuis retirés » non résolu : aucun appui (+1 autre cas non résolu)": the checked
/// cases that did not solve, the first with the solver's reason, the others counted; empty when
/// every one solved.
std::string unsolved_part(const Model& model, const StaticResults& results) {
  if (results.unsolved.empty()) return {};
  const auto& [id, reason] = *results.unsolved.begin();
  const std::string name = case_name(model, id);
  std::string part = english() ? fmt::format(" — Case “{}” not solved: {}", name, reason)
                               : fmt::format(" — Cas « {} » non résolu : {}", name, reason);
  const std::size_t others = results.unsolved.size() - 1;
  if (others == 1) {
    part += tr(" (+1 autre cas non résolu)", " (+1 more not solved)");
  } else if (others > 1) {
    part += english() ? fmt::format(" (+{} more not solved)", others)
                      : fmt::format(" (+{} autres cas non résolus)", others);
  }
  return part;
}

}  // namespace

std::string solve_finished_status(const Model& model, const StaticResults& results) {
  const std::size_t n = results.cases.size();
  std::string status = english() ? fmt::format("Solve finished: {} cases solved", n)
                                 : fmt::format("Calcul terminé : {} cas résolus", n);
  status += unsolved_part(model, results);
  // The first case that carries a warning is said in the solver's words; the others are
  // counted, and the cards and the inspector show each.
  std::size_t warned = 0;
  for (const auto& [id, result] : results.cases) {
    const std::vector<std::string> warnings = case_warnings(result);
    if (warnings.empty()) continue;
    if (warned++ == 0) {
      status += fmt::format(" — Cas « {} » : ATTENTION, {}", case_name(model, id),
                            fmt::join(warnings, " ; "));
    }
  }
  if (warned > 1) {
    status += english() ? fmt::format(" (+{} more with a warning)", warned - 1)
                        : fmt::format(" (+{} cas avec avertissement)", warned - 1);
  }
  return status + ".";
}

std::string study_unsolved_ending(const StudyResults& results) {
  std::size_t unsolved = 0;
  std::size_t short_of_memory = 0;
  const std::string* shortage = nullptr;
  for (const CombinationResult& c : results.combinations) {
    std::size_t memory = 0;
    for (const StudyCaseResult& entry : c.cases) {
      if (entry.solved || !entry.out_of_memory) continue;
      ++memory;
      if (!shortage) shortage = &entry.failure;
    }
    unsolved += c.unsolved.size() > memory ? 1 : 0;
    short_of_memory += memory > 0 ? 1 : 0;
  }
  std::string ending;
  if (unsolved > 0) {
    ending = english() ? fmt::format(" — {} with unsolved cases (mechanism)", unsolved)
                       : fmt::format(" — {} avec des cas non résolus (mécanisme)", unsolved);
  }
  if (short_of_memory > 0) {
    // Memory is named with the step and the size, as the analysis words it: a lack of memory
    // says nothing of the frame.
    ending += english() ? fmt::format("{} {} with cases not solved for lack of memory ({})",
                                      ending.empty() ? " —" : ",", short_of_memory, *shortage)
                        : fmt::format("{} {} avec des cas non résolus faute de mémoire ({})",
                                      ending.empty() ? " —" : ",", short_of_memory, *shortage);
  }
  return ending + ".";
}

}  // namespace talvorn::app
