// The move and pull handles drawn on the one selected joint: three arrows along the global axes
// that move the joint, or pull a new segment out of it, when dragged.
#pragma once

#include "talvorn/core/model.hpp"
#include "viewport/camera.hpp"
#include "viewport/viewport_state.hpp"

struct ImDrawList;

namespace talvorn::app {

struct AppState;
struct RectPoints;
struct ViewportResponse;

/// Draws the handles of the selected joint and runs their drags (inside the viewport's frame,
/// after the scene and the axis triad); the drag lives in `app.viewport_state`.
void handles_ui(AppState& app, ImDrawList* draw, const ViewportResponse& response,
                const Mat4& overlay_matrix, const RectPoints& rect);

}  // namespace talvorn::app
