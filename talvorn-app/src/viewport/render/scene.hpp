// The 3D scene of the viewport: the model, its displayed results and the view state turned into
// lit triangles, thin lines and thick wire lines that the renderers draw as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/solver/recovery.hpp"
#include "viewport/render/color_ramp.hpp"
#include "viewport/render/vertex_pool.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {

/// One vertex as the GPU reads it: 40 bytes of little-endian single-precision floats.
struct SceneVertex {
  /// Model millimetres.
  std::array<float, 3> pos{};
  /// Unit length on triangles, (0, 0, 1) on lines.
  std::array<float, 3> normal{0.0F, 0.0F, 1.0F};
  /// RGBA, 0 to 1.
  std::array<float, 4> color{};
};
static_assert(sizeof(SceneVertex) == 40 && offsetof(SceneVertex, normal) == 12 &&
                  offsetof(SceneVertex, color) == 24,
              "the vertex layout is shared with the shaders");

/// A list of vertices; its storage is recycled from one scene to the next.
using VertexList = std::vector<SceneVertex, VertexAllocator<SceneVertex>>;

/// The three vertex lists of a frame; never modified once built.
struct Scene {
  /// Three vertices per triangle.
  VertexList tris;
  /// Two vertices per thin line.
  VertexList lines;
  /// Two vertices per thick line (segments in wireframe display).
  VertexList wire;
  /// Number chosen by the caller; the renderers upload again only when it changes.
  std::uint64_t generation = 0;
};

/// Mode shape on display: ux, uy, uz, rx, ry, rz per mesh node.
using ModeShape = std::vector<std::array<double, 6>>;

/// What a scene is built from. The records are borrowed: they must outlive the call that reads
/// them, and a null pointer means "none".
struct SceneInputs {
  /// Two overlapping segments highlighted after an import.
  std::optional<std::pair<Id, Id>> overlap_pair;
  /// Animation phase in [0, 1); none when nothing animates.
  std::optional<double> phase;
  const Model* model = nullptr;
  const ViewState* view = nullptr;
  /// The current finite-element mesh.
  const FeMesh* mesh = nullptr;
  /// Result of the active case, only when the static results are current.
  const CaseResult* case_result = nullptr;
  /// Only when the modal window shows current modes.
  const ModeShape* mode_shape = nullptr;
  /// The preferences' colour of unassigned segments.
  std::optional<Rgb> unassigned_color;
  /// The selection is painted (its segments in the selection colour, with their local axes).
  /// Off for a capture's pictures, which show the model as its colouring has it.
  bool show_selection = true;
};

/// The selection's colour, in which mode shapes are drawn too, with a dark (`dark`) or light
/// palette.
Rgba selection_color(bool dark);

/// Builds the scene with the colours of the current palette (dark or light).
Scene build_scene(const SceneInputs& inputs, std::uint64_t generation);
/// Builds the scene with the colours of a dark (`dark`) or light palette.
Scene build_scene(const SceneInputs& inputs, std::uint64_t generation, bool dark);

}  // namespace talvorn::app
