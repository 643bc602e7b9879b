// Recovery of one solved load case (displacements, element forces at five stations, stresses,
// safety factors, reactions, equilibrium residual, extremes) and the static results record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/beam_element.hpp"
#include "talvorn/core/solver/loads.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn {

/// Internal forces at one point of an element, local axes: what the part beyond `x` exerts on
/// the part before it (positive `n` is tension).
struct Station {
  double x = 0.0;              ///< distance from the first node, mm
  double n = 0.0;              ///< axial force, N
  double vy = 0.0;             ///< shear along local y, N
  double vz = 0.0;             ///< shear along local z, N
  double t = 0.0;              ///< torque, N·mm
  double my = 0.0;             ///< bending moment about local y, N·mm
  double mz = 0.0;             ///< bending moment about local z, N·mm
  double sigma_axial = 0.0;    ///< n / a, MPa, signed
  double sigma_vm = 0.0;       ///< von Mises equivalent stress, MPa
  double safety_factor = 999;  ///< fy / sigma_vm, at most 999
  friend bool operator==(const Station&, const Station&) = default;
};

/// Results of one active element.
struct ElementResult {
  /// At x = 0, L/4, L/2, 3L/4, L.
  std::array<Station, 5> stations{};
  /// Forces and moments the nodes apply on the element, local axes (N, Vy, Vz, T, My, Mz at the
  /// first node, then the second), the element's uniform loads taken out. N and N·mm.
  Vec12 end_forces{};
  /// Strain energy, N·mm.
  double strain_energy = 0.0;
  friend bool operator==(const ElementResult&, const ElementResult&) = default;
};

/// Reaction of one support.
struct Reaction {
  /// Node id of the support.
  Id node = 0;
  /// Fx, Fy, Fz (N), Mx, My, Mz (N·mm), global axes; 0 where nothing is imposed.
  std::array<double, 6> values{};
  friend bool operator==(const Reaction&, const Reaction&) = default;
};

/// Results of one load case.
struct CaseResult {
  /// Segment of the element with the largest von Mises stress; none when all are 0.
  std::optional<Id> max_stress_segment;
  /// Segment of the element with the smallest safety factor; none without active element.
  std::optional<Id> min_safety_segment;
  /// Largest translation magnitude, mm.
  double max_displacement = 0.0;
  /// Mesh node where it occurs.
  std::size_t max_displacement_node = 0;
  /// Largest von Mises stress, MPa.
  double max_von_mises = 0.0;
  /// Smallest safety factor; 999 when there is none.
  double min_safety_factor = 999.0;
  /// Applied forces plus reactions, N, global axes.
  Vec3 residual_force{};
  /// Applied moments plus reactions plus the moments of the forces about the origin, N·mm.
  Vec3 residual_moment{};
  /// Sum of the elements' strain energies, N·mm.
  double strain_energy = 0.0;
  /// Per mesh node ux, uy, uz (mm), rx, ry, rz (rad), global axes.
  std::vector<std::array<double, 6>> displacements;
  /// One per support whose node has a prescribed slot, in the case's order.
  std::vector<Reaction> reactions;
  /// Per mesh element; present for the active ones.
  std::vector<std::optional<ElementResult>> elements;
  /// Id of the load case.
  Id case_id = 0;
  /// Model revision the case was solved with.
  std::uint64_t revision = 0;
  /// Applied load that no active element carries (on nodes that none touches): the sum of the
  /// force magnitudes, N, and of the moment magnitudes, N·mm. Such load reaches neither the
  /// structure nor the supports and shows only in the residual.
  double uncarried_force = 0.0;
  double uncarried_moment = 0.0;
  /// No element of the mesh is active in the case: nothing carries anything, and its figures (no
  /// stress, a safety factor of 999) say nothing of the structure.
  bool no_active_element = false;
};

/// Results of a static run: the solved cases and a French log.
struct StaticResults {
  /// Segment named by a failed element preparation.
  std::optional<Id> problem_segment;
  /// The run's messages, French, in order.
  std::vector<std::string> messages;
  /// Solved cases by ascending id.
  std::map<Id, CaseResult> cases;
  /// The requested cases that did not solve because memory ran short, with the step and the
  /// memory it asked for; their messages say the same. The frame itself may well be sound.
  std::map<Id, OutOfMemory> out_of_memory;
  /// Every requested case of the model that did not solve, with the solver's reason, French,
  /// without the case's name ("aucun appui", "structure mal contrainte (mécanisme) — …"); its
  /// message in `messages` says the same with the name.
  std::map<Id, std::string> unsolved;
  /// The caller stopped the run before it ended: it holds nothing else (no case, no message).
  bool stopped = false;
};

/// Recovers the results of a case from its displacement vector `u` (six values per mesh node,
/// global axes: solved, imposed or 0) and its loads, on the group's numbering.
CaseResult recover_element_results(const Model& model, const FeMesh& mesh,
                                   const PreparedElements& prepared,
                                   const std::vector<bool>& activity, const LoadCase& load_case,
                                   Id case_id, const std::vector<double>& u, const CaseLoads& loads,
                                   const DofMap& dofs);

/// Strain energy per segment (N·mm), for the segments with at least one element result.
std::map<Id, double> segment_strain_energy(
    const std::vector<std::optional<ElementResult>>& elements, const FeMesh& mesh);

}  // namespace talvorn
