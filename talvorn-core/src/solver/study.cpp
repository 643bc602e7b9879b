/*
 * Evaluates a structural study: every on/off combination of the model's configurations is run
 * through the static analysis and reduced to masses, extremes and a list of unsolved cases.
 * study_solve numbers the combinations as bit masks, prepares the elements once and gathers what
 * the runs share in a StudyContext. solve_all_combinations spreads the masks over workers, and
 * solve_study_combination turns one mask into one result. The runs share the model, mesh and
 * prepared elements, and each works on its own copy of the model; the atomic `started` counter
 * serves only progress. A stop request discards the whole study, whereas a failed preparation
 * still yields combinations, with their cases unsolved.
 */
#include "talvorn/core/solver/study.hpp"

#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/parallel.hpp"
#include "talvorn/core/solver/solve_error.hpp"
#include "talvorn/core/solver/static_analysis.hpp"

namespace talvorn {
namespace {

// Diagonal of the model's bounding box, never below 1.0: a 3 × 4 × 0 box gives 5, a 0.3 × 0.4 × 0
// box gives 1.0. It serves as the largest displacement a case may show and still count as solved.
double reference_size(const Model& model) {
  const auto box = model_bounds(model);
  if (!box) return 1.0;
  const double dx = box->max[0] - box->min[0];
  const double dy = box->max[1] - box->min[1];
  const double dz = box->max[2] - box->min[2];
  const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  // max() with a NaN diagonal keeps 1.0, like the comparison below.
  return diagonal > 1.0 ? diagonal : 1.0;
}

}  // namespace

// May run for several masks at once, so anything it changes through `ctx` must stand concurrent
// use. The empty result returned on a stop carries no marker of its own; study_solve tests the
// token afterwards and drops it.
CombinationResult solve_study_combination(const StudyContext& ctx, std::uint64_t mask) {
  if (ctx.stop.stop_requested()) return {};
  // k is the rank in order of starting, not the mask. Relaxed order is enough because the counter
  // publishes no other data. The fraction uses k − 1: the third start of 8 reports 0.25, and 1.0
  // is left to study_solve.
  const std::size_t k = ctx.started.fetch_add(1, std::memory_order_relaxed) + 1;
  ctx.progress(fmt::format("combinaison {}/{}", k, ctx.combination_count),
               static_cast<float>(k - 1) / static_cast<float>(ctx.combination_count));

  CombinationResult out;
  out.mask = static_cast<std::uint32_t>(mask);
  std::string name;
  for (std::size_t i = 0; i < ctx.configuration_count; ++i) {
    // Bit i selects configuration i: mask 5 (binary 101) takes configurations 0 and 2, merges
    // their deactivated ids and joins their names with " + ".
    if (((mask >> i) & 1u) == 0) continue;
    const Configuration& config = ctx.model.configurations[i];
    out.deactivated.insert(config.deactivated.begin(), config.deactivated.end());
    if (!name.empty()) name += " + ";
    name += config.name;
  }
  out.name = name.empty() ? "Base" : name;

  StaticResults statics;
  try {
    // The copy keeps the model's revision, so the study's mesh stays valid for it.
    Model variant = ctx.model;
    for (auto& [id, load_case] : variant.cases) {
      // Added to what the case already deactivates, so a case keeps its own removals in every
      // combination.
      load_case.deactivated.insert(out.deactivated.begin(), out.deactivated.end());
    }
    // Without prepared elements `statics` stays empty, and the loop over the cases below records
    // each one as unsolved.
    if (ctx.prepared) {
      statics = run_static_analysis_prepared(variant, ctx.mesh, *ctx.prepared, ctx.case_ids,
                                             no_progress(), ctx.stop);
    }
  } catch (const std::bad_alloc&) {
    // The copy of the model, or the run's own lists: every case of the combination goes short,
    // on what its stiffness would have asked for; the other combinations go on.
    statics = {};
    // std::bad_alloc does not tell how much was asked for, so the size is estimated from the mesh:
    // 1000 elements count as 78,000 triplets.
    const OutOfMemory shortage{
        fmt::format("le calcul de la combinaison « {} »", out.name),
        static_cast<double>(ctx.mesh.elements.size()) * 78.0 * sizeof(Triplet)};
    for (const Id id : ctx.case_ids) statics.out_of_memory.insert_or_assign(id, shortage);
  }
  if (statics.stopped) return {};

  // Only the combination's removals count here, not those a load case makes by itself. Mask 0
  // therefore has a delta of 0.
  out.mass = total_mass(ctx.model, out.deactivated);
  out.delta_mass = out.mass - ctx.base_mass;
  // Infinity lets the first finite factor win the strict comparison below.
  out.min_safety_factor = std::numeric_limits<double>::infinity();
  out.sensor_extremes.reserve(ctx.model.sensors.size());
  // One extreme per sensor, in model order, even if no case gets solved; the readings are matched
  // to them by index.
  for (const Sensor& sensor : ctx.model.sensors) {
    SensorExtreme extreme;
    extreme.sensor = sensor.name;
    out.sensor_extremes.push_back(std::move(extreme));
  }

  out.cases.reserve(ctx.case_ids.size());
  // Each requested id adds exactly one entry, solved or not, so an entry's position equals its
  // position in `case_ids`. StudyResults::case_entries relies on this.
  for (const Id id : ctx.case_ids) {
    const LoadCase* load_case = find_record(ctx.model.cases, id);
    const std::string case_name = load_case ? load_case->name : fmt::format("cas {}", id);
    // Having a result is not enough: with a reference size of 5, a displacement of 6 is rejected,
    // while exactly 5 still passes.
    const auto found = statics.cases.find(id);
    // A variant whose load partly vanished (it removed the members that carried it) would look
    // better than it is: it counts as not solved.
    const bool solved = found != statics.cases.end() &&
                        std::isfinite(found->second.max_displacement) &&
                        !(found->second.max_displacement > ctx.reference_size) &&
                        !(found->second.uncarried_force > 0.0) &&
                        !(found->second.uncarried_moment > 0.0);
    StudyCaseResult entry;
    entry.case_name = case_name;
    if (!solved) {
      // The most specific reason comes first: a shortage in this case, then one in the shared
      // preparation, then the warnings of a rejected result. If none applies, as after a stale
      // mesh, `failure` is left unset and the study's messages give the reason.
      if (const auto shortage = statics.out_of_memory.find(id);
          shortage != statics.out_of_memory.end()) {
        entry.out_of_memory = true;
        entry.failure = solve_error_text(shortage->second);
      } else if (!ctx.prepared && ctx.preparation_shortage) {
        entry.out_of_memory = true;
        entry.failure = solve_error_text(*ctx.preparation_shortage);
      } else if (found != statics.cases.end()) {
        const std::vector<std::string> warnings = case_warnings(found->second);
        entry.failure = fmt::format("{}", fmt::join(warnings, " ; "));
      }
      out.cases.push_back(std::move(entry));
      out.unsolved.push_back(case_name);
      // Skipping the rest keeps an unsolved case out of the extremes and of `solved_count`.
      continue;
    }
    const CaseResult& result = found->second;
    ++out.solved_count;
    entry.readings.reserve(ctx.model.sensors.size());
    compute_sensor_readings(ctx.model.sensors, ctx.mesh, result, entry.readings);
    entry.max_von_mises = result.max_von_mises;
    entry.max_displacement = result.max_displacement;
    entry.min_safety_factor = result.min_safety_factor;
    entry.solved = true;
    // Strict improvements only: on a tie the earlier requested case keeps the place.
    if (result.max_von_mises > out.max_von_mises) {
      out.max_von_mises = result.max_von_mises;
      out.max_von_mises_case = case_name;
    }
    if (result.max_displacement > out.max_displacement) {
      out.max_displacement = result.max_displacement;
      out.max_displacement_case = case_name;
    }
    if (result.min_safety_factor < out.min_safety_factor) {
      out.min_safety_factor = result.min_safety_factor;
      out.min_safety_case = case_name;
    }
    for (std::size_t s = 0; s < entry.readings.size() && s < out.sensor_extremes.size(); ++s) {
      const SensorReading& reading = entry.readings[s];
      SensorExtreme& extreme = out.sensor_extremes[s];
      if (reading.displacement > extreme.max_displacement) {
        extreme.max_displacement = reading.displacement;
        extreme.max_displacement_case = case_name;
      }
      if (reading.max_von_mises > extreme.max_von_mises) {
        extreme.max_von_mises = reading.max_von_mises;
        extreme.max_von_mises_case = case_name;
      }
    }
    out.cases.push_back(std::move(entry));
  }
  // 0.0 here means that no solved case gave a finite factor; `min_safety_case` then names no case.
  if (!std::isfinite(out.min_safety_factor)) out.min_safety_factor = 0.0;
  return out;
}

std::vector<CombinationResult> solve_all_combinations(
    const std::vector<std::uint64_t>& masks,
    const std::function<CombinationResult(std::uint64_t)>& solve) {
  std::size_t workers = 1;
  // No more workers than masks: 4 masks with 16 workers available use 4.
  if (masks.size() > 1) workers = std::min(worker_count(), masks.size());
  return parallel_map(masks.size(), workers, [&](std::size_t j) { return solve(masks[j]); });
}

// Returns either a complete study or a result with just `stopped` set. A stale mesh or failed
// preparation does not end it early: names and masses are still filled in, next to the messages.
StudyResults study_solve(const Model& model, const FeMesh& mesh, const std::vector<Id>& case_ids,
                         const ProgressFn& progress, std::stop_token stop) {
  StudyResults stopped;
  stopped.stopped = true;
  if (stop.stop_requested()) return stopped;
  StudyResults out;
  // Configurations past the limit are left out of both names and masks. Three configurations give
  // 8 combinations, mask 0 being the unmodified model.
  const std::size_t n = std::min(model.configurations.size(), k_max_study_configurations);
  const std::size_t combinations = std::size_t{1} << n;
  out.base_mass = total_mass(model, {});
  const double size = reference_size(model);
  for (std::size_t i = 0; i < n; ++i) out.configurations.push_back(model.configurations[i].name);
  for (const Sensor& sensor : model.sensors) out.sensors.push_back(sensor.name);
  // Ids without a load case are skipped here but still get an entry in each combination, hence the
  // index map: for ids 7, 9, 12 with 9 missing, `case_entries` is {0, 2}.
  for (std::size_t i = 0; i < case_ids.size(); ++i) {
    if (const LoadCase* load_case = find_record(model.cases, case_ids[i])) {
      out.cases.push_back(load_case->name);
      out.case_entries.push_back(i);
    }
  }
  std::vector<std::uint64_t> masks(combinations);
  for (std::size_t m = 0; m < combinations; ++m) masks[m] = m;

  // Preparation depends on the segments, sections and materials only, which no combination
  // changes: do it once instead of once per combination.
  std::optional<PreparedElements> prepared;
  std::optional<OutOfMemory> preparation_shortage;
  if (mesh.revision != model.revision || !mesh_matches_model(model, mesh)) {
    out.messages.push_back("Maillage périmé — recalculer le maillage avant le calcul.");
  } else {
    try {
      if (auto p = prepare_elements(model, mesh, ElementMass::Skipped, k_rigid_local_ratio,
                                    stop)) {
        prepared = std::move(*p);
      } else {
        out.problem_segment = solve_error_segment(p.error());
        out.messages.push_back("Erreur de préparation : " + solve_error_text(p.error()));
      }
    } catch (const std::bad_alloc&) {
      // Every combination then stands unsolved, as after a failed preparation, each case for
      // want of memory.
      preparation_shortage = OutOfMemory{
          "la préparation des éléments",
          static_cast<double>(mesh.elements.size()) * sizeof(std::optional<ElementData>)};
      out.messages.push_back(solve_error_text(*preparation_shortage));
    }
  }
  if (stop.stop_requested()) return stopped;
  std::atomic<std::size_t> started{0};
  // The context points into locals of this function, so it must not outlive the call; `started`,
  // `prepared` and `preparation_shortage` have to stay in place until every combination is done.
  const StudyContext context{model,
                             mesh,
                             case_ids,
                             n,
                             combinations,
                             out.base_mass,
                             size,
                             started,
                             progress,
                             prepared ? &*prepared : nullptr,
                             stop,
                             preparation_shortage ? &*preparation_shortage : nullptr};
  out.combinations = solve_all_combinations(
      masks, [&](std::uint64_t mask) { return solve_study_combination(context, mask); });
  // The combinations solved before the stop are dropped with the rest: a study is whole or not.
  if (stop.stop_requested()) return stopped;
  // Sent after the last stop test, so a stopped study never reports completion.
  progress("terminé", 1.0f);
  return out;
}

}  // namespace talvorn
