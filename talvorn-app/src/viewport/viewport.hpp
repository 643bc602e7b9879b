// The 3D view in the central area: the mesh and the scene kept current, the scene handed to the
// renderer, and the overlays drawn over it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "viewport/render/scene_cache.hpp"

struct ImGuiContext;

namespace talvorn::app {

struct ViewportScope;
struct RectPoints;

/// Draws the 3D view and records its rectangle in `scope.viewport.viewport_rect`.
void viewport_ui(ImGuiContext* ctx, const ViewportScope& scope);

/// The index of the mode shape the view draws: the Natural modes window is open, its modes are
/// current and one of them is shown; none otherwise.
std::optional<std::size_t> displayed_mode(const ViewportScope& scope);

/// The animation phase of a frame at toolkit time `time` seconds: the forced phase, else, while an
/// animation of current results or modes runs, frac(time / period); none otherwise.
std::optional<double> animation_phase(const ViewportScope& scope, double time);

/// The scene key of the frame.
SceneKey scene_key(const ViewportScope& scope, std::optional<double> phase);

/// The keys name the same scene: every field equal, numbers compared as bit patterns.
bool same_scene_key(const SceneKey& a, const SceneKey& b);

/// Builds the scene again when the frame's key differs from the cached one (raising
/// `scene_generation`); true when it did.
bool refresh_scene(const ViewportScope& scope, std::optional<double> phase);

/// The text of the selection chip; none when there is no chip.
std::optional<std::string> selection_chip_text(const ViewportScope& scope);

}  // namespace talvorn::app
