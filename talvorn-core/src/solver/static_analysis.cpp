#include "talvorn/core/solver/static_analysis.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "talvorn/core/project.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/loads.hpp"
#include "talvorn/core/solver/parallel.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn {
namespace {

// What an unsolved case says when its frame is free to move.
constexpr std::string_view k_mechanism_reason =
    "structure mal contrainte (mécanisme) — vérifier les appuis et les segments désactivés";

constexpr std::string_view k_stale_mesh_message =
    "Maillage périmé — recalculer le maillage avant le calcul.";

// The requested cases of the model all left unsolved for one reason (the run stopped before any
// of them was tried).
void all_unsolved(const Model& model, const std::vector<Id>& case_ids, std::string_view reason,
                  StaticResults& run) {
  for (const Id id : case_ids) {
    if (model.cases.contains(id)) run.unsolved.insert_or_assign(id, std::string(reason));
  }
}

// A result is only worth reporting when every number the user reads from it is finite: a NaN
// would otherwise be passed over by the extreme searches and show as a reassuring 0.
bool result_is_finite(const CaseResult& r) {
  if (!std::isfinite(r.max_displacement) || !std::isfinite(r.max_von_mises) ||
      !std::isfinite(r.min_safety_factor) || !std::isfinite(r.strain_energy)) {
    return false;
  }
  for (const auto& node : r.displacements) {
    for (const double v : node) {
      if (!std::isfinite(v)) return false;
    }
  }
  for (const auto& element : r.elements) {
    if (!element) continue;
    for (const auto& s : element->stations) {
      if (!std::isfinite(s.sigma_vm) || !std::isfinite(s.n) || !std::isfinite(s.my) ||
          !std::isfinite(s.mz) || !std::isfinite(s.t)) {
        return false;
      }
    }
  }
  return true;
}

// Where the solve of a group of cases starts: the activity of the elements, the unknowns and, for
// a large system, the order of its factorisation, worked out while the stiffness is (it reads the
// two others, and is the first member to go).
struct GroupStart {
  std::vector<bool> activity;
  DofMap dofs;
  std::unique_ptr<OrderingAhead> order;
};

std::unique_ptr<GroupStart> start_group(const Model& model, const FeMesh& mesh,
                                        const LoadCase& first, const std::stop_token& stop) {
  auto start = std::make_unique<GroupStart>();
  start->activity = element_activity(model, mesh, first);
  start->dofs = number_dofs(mesh, first, start->activity);
  if (!first.supports.empty() && OrderingAhead::pays(start->dofs.free_count)) {
    const GroupStart* s = start.get();
    start->order = std::make_unique<OrderingAhead>(
        [&mesh, s] { return stiffness_groups(mesh, s->activity, s->dofs); }, stop);
  }
  return start;
}

using CaseGroups = std::map<std::string, std::vector<Id>>;  // byte-wise key order

CaseGroups group_cases(const Model& model, const std::vector<Id>& case_ids,
                       std::vector<std::string>& messages) {
  CaseGroups groups;
  for (const Id id : case_ids) {
    const auto it = model.cases.find(id);
    if (it == model.cases.end()) {
      messages.push_back(fmt::format("Cas {} inconnu — ignoré.", id));
      continue;
    }
    groups[case_group_key(it->second)].push_back(id);
  }
  return groups;
}

void solve_started_group(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                         const std::vector<Id>& case_ids, std::unique_ptr<GroupStart> start,
                         StaticResults& result, const CaseProgress& progress,
                         const std::stop_token& stop);

// `first`, when given, is the start of the first group.
void solve_groups(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                  const CaseGroups& groups, std::unique_ptr<GroupStart> first,
                  const ProgressFn& progress, const std::stop_token& stop, StaticResults& run);

// What a stopped run gives back: nothing but the fact.
StaticResults stopped_run() {
  StaticResults run;
  run.stopped = true;
  return run;
}

}  // namespace

std::vector<std::string> case_warnings(const CaseResult& result) {
  std::vector<std::string> warnings;
  if (result.no_active_element) {
    warnings.emplace_back("aucun élément actif dans ce cas — rien n'est calculé");
  }
  if (result.uncarried_force > 0.0 || result.uncarried_moment > 0.0) {
    warnings.push_back(fmt::format(
        "charge non reprise : {:.3f} N et {:.3f} N·mm sur des nœuds sans élément actif — calculé "
        "sans cette charge",
        result.uncarried_force, result.uncarried_moment));
  }
  return warnings;
}

std::string case_group_key(const LoadCase& load_case) {
  return "[" + supports_json(load_case.supports) + "," + id_set_json(load_case.deactivated) + "]";
}

void solve_case_group(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                      const std::vector<Id>& case_ids, StaticResults& result,
                      const CaseProgress& progress, std::stop_token stop) {
  if (stop.stop_requested()) {
    result.stopped = true;
    return;
  }
  solve_started_group(model, mesh, prepared, case_ids,
                      start_group(model, mesh, model.cases.at(case_ids.front()), stop), result,
                      progress, stop);
}

namespace {

void solve_started_group(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                         const std::vector<Id>& case_ids, std::unique_ptr<GroupStart> start,
                         StaticResults& result, const CaseProgress& progress,
                         const std::stop_token& stop) {
  if (stop.stop_requested()) {
    result.stopped = true;
    return;
  }
  const LoadCase& first = model.cases.at(case_ids.front());
  if (first.supports.empty()) {
    for (const Id id : case_ids) {
      result.messages.push_back(
          fmt::format("Cas « {} » : aucun appui — ignoré.", model.cases.at(id).name));
      result.unsolved.insert_or_assign(id, "aucun appui");
    }
    return;
  }
  progress(0, "assemblage — " + first.name);
  const std::vector<bool>& activity = start->activity;
  const DofMap& dofs = start->dofs;
  // The factorisation reads the upper triangle alone.
  AssembledStiffness stiffness =
      assemble_stiffness(mesh, prepared, activity, dofs, AssembledTriangles::Upper);
  const std::size_t n_free = dofs.free_count;
  if (stop.stop_requested()) {
    result.stopped = true;
    return;
  }

  std::optional<SparseFactor> factor;
  if (n_free > 0) {
    FactorFailure failure;
    // A pivot test alone cannot tell a mechanism from a legitimately stiff model: rounding can
    // leave a free rigid-body motion with a small positive pivot. Check the geometry first.
    if (!has_free_rigid_motion(mesh, activity, dofs)) {
      factor = factor_sparse_spd(n_free, std::move(stiffness.triplets), start->order.get(),
                                 &failure, stop);
    }
    // A factorisation cut short says nothing of the structure: no mechanism is reported.
    if (stop.stop_requested()) {
      result.stopped = true;
      return;
    }
    if (!factor) {
      // A factor that memory cannot hold says so: the frame may well be sound.
      const bool memory = failure.kind == FactorFailureKind::OutOfMemory;
      for (const Id id : case_ids) {
        const std::string& name = model.cases.at(id).name;
        if (memory) {
          OutOfMemory shortage{fmt::format("la factorisation du cas « {} »", name), failure.bytes};
          result.messages.push_back(solve_error_text(shortage));
          result.unsolved.insert_or_assign(id, solve_error_text(shortage));
          result.out_of_memory.insert_or_assign(id, std::move(shortage));
        } else {
          result.messages.push_back(solve_error_text(Mechanism{name}));
          result.unsolved.insert_or_assign(id, std::string(k_mechanism_reason));
        }
      }
      return;
    }
  }

  for (std::size_t i = 0; i < case_ids.size(); ++i) {
    const Id id = case_ids[i];
    const LoadCase& load_case = model.cases.at(id);
    if (stop.stop_requested()) {
      result.stopped = true;
      return;
    }
    progress(i, "résolution — " + load_case.name);
    const CaseLoads loads = case_load_vector(model, mesh, prepared, activity, load_case);

    std::vector<double> rhs(n_free, 0.0);
    for (std::size_t d = 0; d < dofs.slots.size(); ++d) {
      if (dofs.slots[d].kind == DofKind::Free) rhs[dofs.slots[d].index] = loads.forces[d];
    }
    for (const auto& [k, f] : stiffness.prescribed_forces) rhs[k] += f;

    std::vector<double> x;
    if (factor) {
      auto solved = solve_with_factor(*factor, rhs);
      if (!solved) {
        result.messages.push_back(fmt::format(
            "Cas « {} » : la résolution donne des valeurs non finies — cas non résolu "
            "(vérifier les charges et les valeurs imposées).",
            load_case.name));
        result.unsolved.insert_or_assign(
            id, "la résolution donne des valeurs non finies (vérifier les charges et les valeurs "
                "imposées)");
        continue;
      }
      x = std::move(*solved);
    }

    std::vector<double> u(dofs.slots.size(), 0.0);
    for (std::size_t d = 0; d < dofs.slots.size(); ++d) {
      const DofSlot& slot = dofs.slots[d];
      switch (slot.kind) {
        case DofKind::Free: u[d] = x[slot.index]; break;
        case DofKind::Prescribed: u[d] = slot.value; break;
        case DofKind::Idle: u[d] = 0.0; break;
      }
    }

    CaseResult case_result =
        recover_element_results(model, mesh, prepared, activity, load_case, id, u, loads, dofs);
    if (!result_is_finite(case_result)) {
      result.messages.push_back(fmt::format(
          "Cas « {} » : résultats non finis — cas non résolu (vérifier les sections, les "
          "matériaux et les valeurs imposées).",
          load_case.name));
      result.unsolved.insert_or_assign(
          id, "résultats non finis (vérifier les sections, les matériaux et les valeurs imposées)");
      continue;
    }
    // Load that goes nowhere, or a case with nothing to carry it: the line leads with it, so that
    // a glance never reads success, or the case would look safer than the structure is.
    const std::string figures =
        fmt::format("{} ddl libres, |u|max = {:.3f} mm, SF min = {:.2f}", n_free,
                    case_result.max_displacement, case_result.min_safety_factor);
    const std::vector<std::string> warnings = case_warnings(case_result);
    std::string message;
    if (!warnings.empty()) {
      message = fmt::format("Cas « {} » : ATTENTION, {} ({})", load_case.name,
                            fmt::join(warnings, " ; "), figures);
    } else {
      message = fmt::format("Cas « {} » : OK ({})", load_case.name, figures);
    }
    result.messages.push_back(std::move(message));
    result.cases.insert_or_assign(id, std::move(case_result));
  }
}

}  // namespace

StaticResults run_static_analysis(const Model& model, const FeMesh& mesh,
                                  const std::vector<Id>& case_ids, const ProgressFn& progress,
                                  std::stop_token stop) {
  if (stop.stop_requested()) return stopped_run();
  StaticResults run;
  if (mesh.revision != model.revision || !mesh_matches_model(model, mesh)) {
    run.messages.emplace_back(k_stale_mesh_message);
    all_unsolved(model, case_ids, "maillage périmé — recalculer le maillage avant le calcul", run);
    return run;
  }
  progress("préparation des éléments", 0.02f);
  std::vector<std::string> unknown_cases;
  const CaseGroups groups = group_cases(model, case_ids, unknown_cases);
  // The first group's factorisation is ordered while the elements are prepared.
  std::unique_ptr<GroupStart> first;
  std::optional<tl::expected<PreparedElements, SolveError>> prepared;
  try {
    if (!groups.empty())
      first = start_group(model, mesh, model.cases.at(groups.begin()->second.front()), stop);
    prepared = prepare_elements(model, mesh, ElementMass::Skipped, k_rigid_local_ratio, stop);
  } catch (const std::bad_alloc&) {
    const OutOfMemory shortage{
        "la préparation des éléments",
        static_cast<double>(mesh.elements.size()) * sizeof(std::optional<ElementData>)};
    run.messages.push_back(solve_error_text(shortage));
    for (const auto& [key, ids] : groups)
      for (const Id id : ids) run.out_of_memory.insert_or_assign(id, shortage);
    all_unsolved(model, case_ids, solve_error_text(shortage), run);
    return run;
  }
  if (stop.stop_requested()) return stopped_run();
  if (!*prepared) {
    run.problem_segment = solve_error_segment(prepared->error());
    run.messages.push_back("Erreur de préparation : " + solve_error_text(prepared->error()));
    all_unsolved(model, case_ids, "erreur de préparation : " + solve_error_text(prepared->error()),
                 run);
    return run;
  }
  run.messages = std::move(unknown_cases);
  solve_groups(model, mesh, **prepared, groups, std::move(first), progress, stop, run);
  return run;
}

StaticResults run_static_analysis_prepared(const Model& model, const FeMesh& mesh,
                                           const PreparedElements& prepared,
                                           const std::vector<Id>& case_ids,
                                           const ProgressFn& progress, std::stop_token stop) {
  if (stop.stop_requested()) return stopped_run();
  StaticResults run;
  if (mesh.revision != model.revision) {
    run.messages.emplace_back(k_stale_mesh_message);
    all_unsolved(model, case_ids, "maillage périmé — recalculer le maillage avant le calcul", run);
    return run;
  }
  progress("préparation des éléments", 0.02f);
  const CaseGroups groups = group_cases(model, case_ids, run.messages);
  solve_groups(model, mesh, prepared, groups, nullptr, progress, stop, run);
  return run;
}

namespace {

void solve_groups(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                  const CaseGroups& groups, std::unique_ptr<GroupStart> first,
                  const ProgressFn& progress, const std::stop_token& stop, StaticResults& run) {

  std::size_t requested = 0;
  for (const auto& [key, ids] : groups) requested += ids.size();
  const std::size_t total = requested == 0 ? 1 : requested;
  std::atomic<std::size_t> done{0};
  const CaseProgress case_progress = [&](std::size_t index, const std::string& text) {
    const std::size_t d = done.load();
    const float fraction =
        0.05f + 0.95f * (static_cast<float>(d + index) / static_cast<float>(total));
    progress(text, fraction);
  };

  std::vector<const std::vector<Id>*> group_list;
  group_list.reserve(groups.size());
  for (const auto& [key, ids] : groups) group_list.push_back(&ids);

  auto solve_group = [&](std::size_t g) {
    StaticResults group_result;
    const std::vector<Id>& ids = *group_list[g];
    try {
      if (g == 0 && first) {
        solve_started_group(model, mesh, prepared, ids, std::move(first), group_result,
                            case_progress, stop);
      } else {
        solve_case_group(model, mesh, prepared, ids, group_result, case_progress, stop);
      }
    } catch (const std::bad_alloc&) {
      // Memory short in the group's numbering, assembly or solves: what was done of it goes
      // with what it held, and its cases fail on what its matrix asks for, each with its own
      // message; the other groups and the model are left as they were.
      group_result = {};
      const double asked = static_cast<double>(mesh.elements.size()) * 78.0 * sizeof(Triplet);
      for (const Id id : ids) {
        OutOfMemory shortage{fmt::format("le calcul du cas « {} »", model.cases.at(id).name),
                             asked};
        group_result.messages.push_back(solve_error_text(shortage));
        group_result.unsolved.insert_or_assign(id, solve_error_text(shortage));
        group_result.out_of_memory.insert_or_assign(id, std::move(shortage));
      }
    }
    done.fetch_add(group_list[g]->size());
    return group_result;
  };

  std::size_t workers = 1;
  if (group_list.size() >= 2) workers = std::min(worker_count(), group_list.size());
  std::vector<StaticResults> results = parallel_map(group_list.size(), workers, solve_group);
  // Half a run is no run: a stop that came while the groups were solved drops all of them.
  if (stop.stop_requested()) {
    run = stopped_run();
    return;
  }

  for (auto& group_result : results) {
    for (auto& [id, case_result] : group_result.cases) {
      run.cases.insert_or_assign(id, std::move(case_result));
    }
    for (auto& [id, shortage] : group_result.out_of_memory) {
      run.out_of_memory.insert_or_assign(id, std::move(shortage));
    }
    for (auto& [id, reason] : group_result.unsolved) {
      run.unsolved.insert_or_assign(id, std::move(reason));
    }
    for (auto& message : group_result.messages) run.messages.push_back(std::move(message));
    if (!run.problem_segment) run.problem_segment = group_result.problem_segment;
  }
  progress("terminé", 1.0f);
}

}  // namespace
}  // namespace talvorn
