// Configuration study: every combination of up to twelve configurations (sets of segments to
// leave out) solved for the requested load cases, with masses, extremes and sensor readings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/progress.hpp"
#include "talvorn/core/solver/sensors.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn {

/// Most configurations a study combines; later ones take no part.
inline constexpr std::size_t k_max_study_configurations = 12;

/// One requested case inside one combination; zeros when it did not solve.
struct StudyCaseResult {
  /// The case's name, or "cas {id}" when the model has no such case.
  std::string case_name;
  /// One per sensor of the model; empty when the case did not solve.
  std::vector<SensorReading> readings;
  double max_von_mises = 0.0;      ///< MPa
  double max_displacement = 0.0;   ///< mm
  double min_safety_factor = 0.0;
  bool solved = false;
  /// Memory ran short for the case in this combination: the variant itself may well be sound.
  bool out_of_memory = false;
  /// Why the case did not solve, French, when more is known than that it did not: the shortage
  /// of memory ("mémoire insuffisante pour … : 813 Mo demandés"), or load that no active element
  /// carries; empty otherwise.
  std::string failure;
  friend bool operator==(const StudyCaseResult&, const StudyCaseResult&) = default;
};

/// Worst values read at one sensor over the solved cases of one combination.
struct SensorExtreme {
  std::string sensor;
  std::string max_displacement_case;
  std::string max_von_mises_case;
  double max_displacement = 0.0;  ///< mm
  double max_von_mises = 0.0;     ///< MPa
  friend bool operator==(const SensorExtreme&, const SensorExtreme&) = default;
};

/// One combination of configurations.
struct CombinationResult {
  /// Names of its configurations joined with " + " (lowest bit first), or "Base".
  std::string name;
  /// Bit i set when configuration i belongs to the combination.
  std::uint32_t mask = 0;
  /// Union of the configurations' segment sets.
  std::set<Id> deactivated;
  double mass = 0.0;        ///< kg, without the segments of `deactivated`
  double delta_mass = 0.0;  ///< kg, mass − base mass
  /// One per requested case id, in request order.
  std::vector<StudyCaseResult> cases;
  /// Names of the requested cases that did not solve, in request order.
  std::vector<std::string> unsolved;
  std::size_t solved_count = 0;
  double max_von_mises = 0.0;  ///< MPa
  std::string max_von_mises_case;
  double max_displacement = 0.0;  ///< mm
  std::string max_displacement_case;
  double min_safety_factor = 0.0;
  std::string min_safety_case;
  /// One per sensor of the model, in the model's order.
  std::vector<SensorExtreme> sensor_extremes;
  friend bool operator==(const CombinationResult&, const CombinationResult&) = default;
};

struct StudyResults {
  /// One per combination, in mask order 0 .. 2^n − 1.
  std::vector<CombinationResult> combinations;
  /// Names of the configurations taken into the study; bit i stands for entry i.
  std::vector<std::string> configurations;
  /// Names of all sensors of the model.
  std::vector<std::string> sensors;
  /// Names of the requested cases that exist, in request order.
  std::vector<std::string> cases;
  /// For each entry of `cases`, its place in every combination's `cases` (which also holds the
  /// requested ids that name no case).
  std::vector<std::size_t> case_entries;
  /// Structural mass of the whole model, kg.
  double base_mass = 0.0;
  /// Why no combination could be solved at all (a stale mesh, a segment the analysis refuses),
  /// French, as the static analysis words it; empty otherwise.
  std::vector<std::string> messages;
  /// The segment named by a failed element preparation.
  std::optional<Id> problem_segment;
  /// The caller stopped the study before it ended: it holds nothing else.
  bool stopped = false;
  friend bool operator==(const StudyResults&, const StudyResults&) = default;
};

/// What every combination of one running study shares.
struct StudyContext {
  const Model& model;
  const FeMesh& mesh;
  const std::vector<Id>& case_ids;
  std::size_t configuration_count = 0;  ///< n
  std::size_t combination_count = 1;    ///< N = 2^n
  double base_mass = 0.0;
  double reference_size = 1.0;  ///< L, mm
  std::atomic<std::size_t>& started;
  const ProgressFn& progress;
  /// Elements prepared once for every combination (the variants differ only in their load
  /// cases); null when the mesh is stale or the preparation failed, so that nothing solves.
  const PreparedElements* prepared = nullptr;
  /// Asked when the study's result is no longer wanted: the combinations still to come, and the
  /// one under way, end at once.
  std::stop_token stop;
  /// Why `prepared` is null when memory was the reason; null otherwise.
  const OutOfMemory* preparation_shortage = nullptr;
};

/// Solves the combination `mask` of the running study; once the study's stop is asked, an empty
/// result that the study drops.
CombinationResult solve_study_combination(const StudyContext& context, std::uint64_t mask);

/// Solves every mask with `solve` (on worker threads when more than one is wanted), results in
/// mask order.
std::vector<CombinationResult> solve_all_combinations(
    const std::vector<std::uint64_t>& masks,
    const std::function<CombinationResult(std::uint64_t)>& solve);

/// Runs the study of `case_ids` over every combination of the model's first twelve
/// configurations. Never fails: what goes wrong shows as unsolved cases. Once `stop` is asked the
/// study ends between its combinations (and inside the static run of each) and returns results
/// that hold only `stopped`.
StudyResults study_solve(const Model& model, const FeMesh& mesh, const std::vector<Id>& case_ids,
                         const ProgressFn& progress, std::stop_token stop = {});

}  // namespace talvorn
