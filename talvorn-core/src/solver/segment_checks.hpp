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

/// What keeps `segment` of `model` from being placed, French: an end node whose coordinates are
/// not finite, a roll angle or a reference vector that is not finite (the automatic frame would
/// otherwise stand in for it without a word); nothing when it can be placed. Both end nodes exist.
std::optional<std::string> geometry_fault(const Model& model, const Segment& segment);

}  // namespace talvorn::detail
