// Checks of the values an element takes from its segment before any matrix is built: a value that
// is not a number, infinite, or outside its physical range would otherwise pass through the
// analysis as a mechanism, as results that are not numbers, or as a reassuring safety factor.
#pragma once

#include <optional>
#include <string>

#include "talvorn/core/model.hpp"

namespace talvorn::detail {

/// What is wrong with `material` for an analysis, French; nothing when it is usable.
std::optional<std::string> material_fault(const Material& material);

/// What is wrong with `shape` (its dimensions, or the properties of a `Custom` shape), French;
/// nothing when it is usable.
std::optional<std::string> section_fault(const SectionShape& shape);

}  // namespace talvorn::detail
