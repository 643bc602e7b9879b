// Load vector of one load case: nodal forces and moments, distributed loads and self-weight, with
// the fixed-end forces each element takes from its uniform loads.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/assembly.hpp"
#include "talvorn/core/solver/beam_element.hpp"

namespace talvorn {

/// The loads of one case on the mesh.
struct CaseLoads {
  /// Six per mesh node at 6·node + d (Fx, Fy, Fz in N, Mx, My, Mz in N·mm, global axes): nodal
  /// loads plus the equivalent nodal loads of the uniform loads.
  std::vector<double> forces;
  /// Per mesh element, for one carrying uniform loads: the sum of its equivalent nodal loads in
  /// local axes (order of `Vec12`); empty otherwise.
  std::vector<std::optional<Vec12>> fixed_end;
};

/// Loads of `load_case` on the active elements; loads naming something missing are passed over.
CaseLoads case_load_vector(const Model& model, const FeMesh& mesh, const PreparedElements& prepared,
                           const std::vector<bool>& activity, const LoadCase& load_case);

/// Adds to `loads` the equivalent nodal loads (beam fixed at both ends) of a uniform load of
/// intensity `w_local` (N/mm, local axes) on element `element`, whose prepared data is `data`.
void element_uniform_load(const FeMesh& mesh, std::size_t element, const ElementData& data,
                          const Vec3& w_local, CaseLoads& loads);

}  // namespace talvorn
