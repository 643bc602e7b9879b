// Model editing commands run from the panels: each takes its undo snapshot, changes the model and
// writes the outcome to the status line.
#pragma once

#include <cstdint>
#include <optional>

#include "talvorn/core/model.hpp"

namespace talvorn::app {

struct AppState;

/// Sets the meshing rule (elements per segment, optional target element length in mm) and
/// re-subdivides the segments that followed the previous rule; counts set by hand stay.
void remesh_all_segments(AppState& app, std::uint32_t subdivisions, std::optional<double> mesh_size);

/// Adds a 1 m beam along X from the origin (reusing a joint there), selects it and its far joint
/// and fits the camera to the model.
void create_starter_beam(AppState& app);

/// Places a joint at the view's typed coordinates: an existing joint within the weld tolerance is
/// selected without any change (and without an undo step), a segment passing there is split, or
/// a free joint is made.
void add_joint_at_position(AppState& app);

}  // namespace talvorn::app
