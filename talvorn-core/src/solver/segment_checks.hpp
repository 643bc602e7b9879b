// Checks of the values an element takes from its segment before any matrix is built: a value that
// is not a number, infinite, or outside its physical range would otherwise pass through the
// analysis as a mechanism, as results that are not numbers, or as a reassuring safety factor.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"

namespace talvorn::detail {

/// What is wrong with `material` for an analysis, French; nothing when it is usable.
std::optional<std::string> material_fault(const Material& material);

/// What is wrong with `shape` (its dimensions, or the properties of a `Custom` shape), French;
/// nothing when it is usable.
std::optional<std::string> section_fault(const SectionShape& shape);

/// Largest coordinate magnitude an analysis accepts, mm (a million kilometres): no frame reaches
/// it, and beyond it a length's cube leaves the numbers or the model's size swamps every member.
inline constexpr double k_max_coordinate = 1e12;

/// What keeps `segment` of `model` from being placed, French: an end node whose coordinates are
/// not finite or beyond `k_max_coordinate`, a roll angle or a reference vector that is not finite (the automatic frame would
/// otherwise stand in for it without a word); nothing when it can be placed. Both end nodes exist.
std::optional<std::string> geometry_fault(const Model& model, const Segment& segment);

/// True when every entry of the element matrix is finite and its diagonal holds no zero or
/// subnormal term: values that are each finite can still overflow in their products
/// (E·A, E·I/L³) or vanish in them, which the factorisation would take for a mechanism.
bool usable_stiffness(const std::array<std::array<double, 12>, 12>& k);

/// The value of `segment` most out of scale, French, with its unit: "E = 1e+308 MPa",
/// "x du nœud 4 = 1e+308 mm". What is named when an element's stiffness is not usable:
/// a value that is not finite first, else the one whose magnitude lies furthest from what a
/// frame holds. `length` is the element's length (mm).
std::string out_of_scale_value(const Model& model, const Segment& segment,
                               const Material& material, const SectionProperties& props,
                               double length);

}  // namespace talvorn::detail
