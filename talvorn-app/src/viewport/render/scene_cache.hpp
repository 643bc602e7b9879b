// The inputs of the last 3D scene built and the scene itself, shared read-only with the paint
// callbacks; a frame whose inputs equal the key reuses the scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "talvorn/core/model.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {

struct Scene;

/// Everything a scene is built from; nothing else (camera, viewport size, animation switch...)
/// changes a scene.
struct SceneKey {
  std::optional<Id> active_case;
  /// `results_revision` when the static results are current.
  std::optional<std::uint64_t> results_revision;
  /// (modal generation, selected mode) while current modes are displayed.
  std::optional<std::pair<std::uint64_t, std::size_t>> displayed_mode;
  /// First overlapping pair awaiting arbitration whose two segments exist.
  std::optional<std::pair<Id, Id>> overlap_pair;
  /// Animation phase of the frame.
  std::optional<double> phase;
  std::optional<std::pair<double, double>> pinned_range;
  std::uint64_t model_revision = 0;
  /// Ascending.
  std::vector<Id> selected_segments;
  /// Ascending.
  std::vector<Id> hidden_segments;
  /// `deformation_scale`, 0 when automatic.
  double deformation_scale = 0.0;
  std::optional<Rgb> unassigned_color;
  bool deformed = false;
  bool local_axes = false;
  bool wireframe = false;
  bool ghost = true;
  bool show_mesh = false;
  ColorMode color_mode = ColorMode::Uniform;
  /// The interface's palette is dark: most scene colours come in a dark and a light member.
  bool dark_palette = false;
  friend bool operator==(const SceneKey&, const SceneKey&) = default;
};

struct SceneCache {
  SceneKey key;
  /// None when the scene of this key could not be built: the view stays empty.
  std::shared_ptr<const Scene> scene;
  /// Why there is no scene (memory ran short), drawn over the empty view.
  std::optional<std::string> failure;
};

}  // namespace talvorn::app
