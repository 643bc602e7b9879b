// The Model tab's wireframe editing blocks: the warning about segments without section or
// material, the tool tiles that arm the viewport's editing tools, and the joint coordinates row.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string_view>

#include "talvorn/core/model.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {

struct EditScope;

/// An active segment (not disabled) without a section or without a material.
bool segment_unassigned(const Segment& segment);
/// The ids of the unassigned segments, ascending.
std::set<Id> unassigned_segments(const Model& model);

/// The warning callout with its "Show" button, which selects the `n` unassigned segments.
void unassigned_segments_warning(std::size_t n, const Model& model, std::set<Id>& selected_segments);

/// One tool tile of `width` points: when clicked, `Select` if it was drawn selected, else `value`.
std::optional<Tool> tool_tile(float width, bool selected, const Tool& value, std::string_view icon,
                              std::string_view label, std::string_view tooltip);

/// The seven tool tiles and the "New" tile, wrapping at the available width.
void tool_tiles(const EditScope& edit, float tile_width);

/// The X, Y, Z fields of the typed joint (in the display unit) and the "Add" button.
void joint_coordinates_row(const EditScope& edit);

/// The hint about the move handles and the "Add a joint" heading.
void joint_hint_and_heading();

}  // namespace talvorn::app
