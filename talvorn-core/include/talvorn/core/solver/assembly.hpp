// Element preparation (section, material, frame, matrices, rigid substitute), element activity,
// numbering of the degrees of freedom and assembly of the reduced stiffness.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/beam_element.hpp"
#include "talvorn/core/solver/linsys.hpp"
#include "talvorn/core/solver/solve_error.hpp"

namespace talvorn {

/// What an element needs of its material: the values alone. The name and any other text stay in
/// the model, so that the memory of an analysis, which holds one of these per element, does not
/// grow with them.
struct ElementMaterial {
  double e = 0.0;        ///< Young's modulus, MPa
  double nu = 0.0;       ///< Poisson's ratio
  double density = 0.0;  ///< t/mm³
  double fy = 0.0;       ///< yield strength, MPa
  friend bool operator==(const ElementMaterial&, const ElementMaterial&) = default;
};

/// The values of `material` that an element keeps.
inline ElementMaterial element_material(const Material& material) {
  return {material.e, material.nu, material.density, material.fy};
}

/// One prepared mesh element, kept for the whole analysis.
struct ElementData {
  /// Section properties used (the substitute's for a rigid segment).
  SectionProperties props;
  /// The segment's material values (those of `rigid_substitute_material()` for a rigid segment).
  ElementMaterial material;
  /// Stiffness in local axes.
  Mat12 k_local{};
  /// Stiffness in global axes, Tᵀ·k_local·T.
  Mat12 k_global{};
  /// Consistent mass in global axes; all zero for a rigid segment.
  Mat12 m_global{};
  /// Local frame, rows = local x, y, z.
  Mat3 frame{};
  /// Element length, mm.
  double length = 0.0;
  /// The element carries the rigid substitute.
  bool rigid = false;
};

/// One entry per mesh element, empty for the elements of disabled segments.
using PreparedElements = std::vector<std::optional<ElementData>>;

enum class DofKind { Free, Prescribed, Idle };

/// State of one degree of freedom in one group of load cases.
struct DofSlot {
  DofKind kind = DofKind::Idle;
  /// Position in the reduced system when `Free`.
  std::size_t index = 0;
  /// Imposed value when `Prescribed`: mm or radians, 0 = fixed.
  double value = 0.0;

  static DofSlot free(std::size_t i) { return {DofKind::Free, i, 0.0}; }
  static DofSlot prescribed(double v) { return {DofKind::Prescribed, 0, v}; }
  static DofSlot idle() { return {}; }
  friend bool operator==(const DofSlot&, const DofSlot&) = default;
};

/// Numbering of the degrees of freedom of one group of load cases.
struct DofMap {
  /// Six per mesh node at 6·node + d, d in the order ux, uy, uz, rx, ry, rz.
  std::vector<DofSlot> slots;
  /// Number of `Free` slots: the dimension of the reduced system.
  std::size_t free_count = 0;
};

/// Reduced stiffness of one group, as triplets over the free degrees of freedom.
struct AssembledStiffness {
  /// Every contribution of every active element; both triangles (or the upper one only, when
  /// asked), zeros and repeats included.
  std::vector<Triplet> triplets;
  /// (free position, force) pairs that non-zero imposed values put on the free degrees of
  /// freedom (N or N·mm), to be added to the right-hand side.
  std::vector<std::pair<std::size_t, double>> prescribed_forces;
};

/// Most elements an analysis takes on: what this machine's memory holds of the element data,
/// the assembly and the factorisation (a rough allowance per element against half the physical
/// memory), and never more than `k_max_mesh_elements`.
std::size_t analysis_element_limit();

/// Shortest segment the analyses accept, mm: the model's edit tolerance, and at least 1e-4 of
/// the diagonal of its nodes' box (a shorter member is so stiff against the others that the
/// factorisation can no longer tell the frame from a mechanism).
double shortest_segment_length(const Model& model);

/// Most a rigid segment's substitute, taken as one element from end to end, is stiffer than the
/// ordinary elements that meet the rigid segments it is joined to (ratio of the diagonal
/// stiffness terms, in translation and in rotation); a segment in several elements is also kept
/// within it of those members taken whole, and within less beyond 64 elements. Against the rest
/// of the frame such a substitute is rigid to about its inverse, while the factorisation still
/// tells it from a mechanism: a target set by the stiffest element alone grows as the cube of the
/// mesh's refinement and soon cannot be.
inline constexpr double k_rigid_local_ratio = 1e6;

/// Whether `prepare_elements` computes the mass matrices: the static analyses never read them.
enum class ElementMass { Computed, Skipped };

/// Prepares every element of `mesh` (built from `model`). Errors name the lowest faulty segment:
/// missing section or material, unusable values, missing end node, zero length, too many
/// subdivisions. A rigid segment's substitute takes the targets of the stiffest ordinary element,
/// capped by `rigid_ratio` times the stiffness of the ordinary elements around it, for the whole
/// segment as one element; all its elements take that one section, so that the segment is as
/// stiff from end to end in any number of elements (in several, a Timoshenko beam whose shear is
/// as stiff as its bending, so that its short elements do not ruin the factorisation).
tl::expected<PreparedElements, SolveError> prepare_elements(
    const Model& model, const FeMesh& mesh, double rigid_ratio = k_rigid_local_ratio);

/// The same; with `ElementMass::Skipped` every `m_global` is left all zero, everything else is as
/// above. Once `stop` is asked the work ends at the next segment with `AnalysisStopped`.
tl::expected<PreparedElements, SolveError> prepare_elements(
    const Model& model, const FeMesh& mesh, ElementMass mass,
    double rigid_ratio = k_rigid_local_ratio, std::stop_token stop = {});

/// The material of every rigid substitute: "(rigide)", E = 210000 MPa and ν = 0.3 (so that
/// G = E / 2.6), no density (a rigid segment has no mass), fy = 1e9 MPa.
Material rigid_substitute_material();

/// The section properties that the analyses give each element of the rigid segments (one per
/// segment, none for the other elements), as `prepare_elements` computes them, for the structure
/// that the analyses of `model` solve: segments that preparation refuses (no usable section or
/// material, or a geometry it cannot place) are left out of it as disabled segments are, and a
/// rigid segment so refused gets none. The substitute of a segment in one element is rigid in
/// shear (no shear areas), that of a segment in several has shear areas, whatever the model's
/// switch; it takes `rigid_substitute_material()`. What another program needs to model the same
/// structure.
std::vector<std::optional<SectionProperties>> rigid_substitute_sections(
    const Model& model, const FeMesh& mesh, double rigid_ratio = k_rigid_local_ratio);

/// One flag per mesh element: its segment exists, is not disabled and is not deactivated in
/// `load_case`.
std::vector<bool> element_activity(const Model& model, const FeMesh& mesh,
                                   const LoadCase& load_case);

/// Numbers the free degrees of freedom of the nodes that active elements use and records the
/// values imposed by the supports of `load_case`.
DofMap number_dofs(const FeMesh& mesh, const LoadCase& load_case,
                   const std::vector<bool>& activity);

/// Triplets of the reduced stiffness and the forces of the non-zero imposed values.
AssembledStiffness assemble_stiffness(const FeMesh& mesh, const PreparedElements& prepared,
                                      const std::vector<bool>& activity, const DofMap& dofs);

/// Which triplets `assemble_stiffness` lists: all of them, or only those on or above the diagonal
/// (row ≤ column), in the same order: all that `factor_sparse_spd` reads, in about half the
/// memory.
enum class AssembledTriangles { Both, Upper };

/// The same, listing the triplets of `triangles`; the prescribed forces are those above.
AssembledStiffness assemble_stiffness(const FeMesh& mesh, const PreparedElements& prepared,
                                      const std::vector<bool>& activity, const DofMap& dofs,
                                      AssembledTriangles triangles);

/// The free unknowns of `dofs` grouped node by node, and which nodes the active elements couple:
/// what the factorisation of the stiffness needs for its order, known before any element is
/// prepared (`OrderingAhead`). Empty groups when a node's free unknowns are not numbered together
/// and in node order, as `number_dofs` numbers them.
GroupedPattern stiffness_groups(const FeMesh& mesh, const std::vector<bool>& activity,
                                const DofMap& dofs);

/// Whether a connected part of the active structure can move as a rigid body without breaking
/// the supports of `dofs` (no support, or supports all on one line, ...): a mechanism whose
/// factorisation may leave only rounding noise in place of a zero pivot. Checked geometrically,
/// so it does not depend on that noise; supports within about 1e-6 of the part's size of such a
/// position count as such.
bool has_free_rigid_motion(const FeMesh& mesh, const std::vector<bool>& activity,
                           const DofMap& dofs);

}  // namespace talvorn
