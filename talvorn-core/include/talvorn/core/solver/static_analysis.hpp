// Linear static analysis of a list of load cases: cases sharing supports and deactivated
// segments share one assembly and one factorisation; groups run on worker threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn {

/// What makes the figures of a solved case misleading, French, one text per reason: no element
/// of the case is active ("aucun élément actif dans ce cas — rien n'est calculé"), or load on
/// nodes that no active element touches ("charge non reprise : 100.000 N et 5000.000 N·mm sur
/// des nœuds sans élément actif — calculé sans cette charge"). Empty for a sound case.
std::vector<std::string> case_warnings(const CaseResult& result);

/// Text that groups load cases sharing one stiffness matrix: "[" supports "," deactivated "]".
std::string case_group_key(const LoadCase& load_case);

/// Reports a case's progress; `index` is the case's place in its group (0 for the assembly).
using CaseProgress = std::function<void(std::size_t index, const std::string& text)>;

/// Solves one group of existing cases sharing supports and deactivated segments, filling
/// `result` with messages and case results. Once `stop` is asked it ends at its next step (the
/// factorisation between its supernodes) and sets `result.stopped`.
void solve_case_group(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                      const std::vector<Id>& case_ids, StaticResults& result,
                      const CaseProgress& progress, std::stop_token stop = {});

/// Solves the load cases `case_ids` (in the order given, whatever their `enabled` flag) of
/// `model` on `mesh`. Never fails as a whole: failures are French messages of the result. Once
/// `stop` is asked the run ends at its next step, between its groups and cases and inside their
/// factorisations, and returns results that hold only `stopped`.
StaticResults run_static_analysis(const Model& model, const FeMesh& mesh,
                                  const std::vector<Id>& case_ids, const ProgressFn& progress,
                                  std::stop_token stop = {});

/// The same run on elements already prepared from a model whose segments, sections and
/// materials are those of `model` (only load cases may differ), as the study's variants are.
StaticResults run_static_analysis_prepared(const Model& model, const FeMesh& mesh,
                                           const PreparedElements& prepared,
                                           const std::vector<Id>& case_ids,
                                           const ProgressFn& progress, std::stop_token stop = {});

}  // namespace talvorn
