// Giving segments their number of elements from the model's meshing rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// Gives every segment the meshing rule's number of elements for its length, overwriting counts set
/// by hand. Raises `revision` by one, also without segments.
void apply_mesh_rule_to_all(Model& model);

/// Sets the meshing rule (`default_subdivisions` := max(`subdivisions`, 1), `mesh_size` := `size`
/// in mm) and re-cuts only the segments that followed the old rule. Returns how many changed;
/// raises `revision` by one.
std::size_t set_mesh_rule(Model& model, std::uint32_t subdivisions, std::optional<double> size);

}  // namespace talvorn
