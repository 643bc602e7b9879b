// The editing tools' clicks in the viewport: what a primary click does with the model, the
// selection and the status line for each tool, and the keys the viewport answers.
#pragma once

#include "viewport/camera.hpp"

namespace talvorn::app {

struct ViewportScope;
class PickIndex;
struct ViewportInput;

/// Builds `scope.viewport.pick_index` again when the model has changed since it was built.
const PickIndex& refresh_pick_index(const ViewportScope& scope);
/// The index when it is that of the model as it stands, else none (pick on the model itself).
const PickIndex* current_pick_index(const ViewportScope& scope);

/// Applies the current tool's rule to a primary click along `ray` in a viewport
/// `viewport_height` points high; `ctrl` extends or trims the segment selection of `Select`.
/// Picks through the current index when there is one.
void apply_tool_click(const ViewportScope& scope, const PickRay& ray, double viewport_height,
                      bool ctrl);

/// Escape leaves any tool for `Select`; Delete and H delete or hide the selected segments, only
/// while the pointer is over the viewport.
void apply_viewport_keys(const ViewportScope& scope, const ViewportInput& input,
                         bool pointer_over_viewport);

}  // namespace talvorn::app
