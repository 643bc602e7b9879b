// The finite-element mesh: every segment cut into equal two-node beam elements, stamped with the
// model revision it was built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// One two-node beam element on a segment.
struct MeshElement {
  /// Parameter of the first end along the segment (0 at end `a`, 1 at end `b`).
  double t0 = 0.0;
  /// Parameter of the second end along the segment.
  double t1 = 1.0;
  /// Mesh node on the `a` side of the segment.
  std::size_t n1 = 0;
  /// Mesh node on the `b` side of the segment.
  std::size_t n2 = 0;
  /// Id of the segment the element belongs to.
  Id segment = 0;
  friend bool operator==(const MeshElement&, const MeshElement&) = default;
};

/// Mesh of a model; immutable once built, valid while the model's revision equals `revision`.
struct FeMesh {
  /// Positions in mm, global axes: the model's nodes in ascending id order, then the interior
  /// nodes segment by segment (ascending id), each from the `a` side to the `b` side.
  std::vector<Vec3> nodes;
  /// Elements segment by segment in ascending segment id, each segment from `a` to `b`.
  std::vector<MeshElement> elements;
  /// Model revision at the time of the build.
  std::uint64_t revision = 0;
  /// Model node id to mesh node index; interior nodes have no entry.
  std::map<Id, std::size_t> node_index;
  /// Segment id to its element indices from `a` to `b`; one entry per segment of the model.
  std::map<Id, std::vector<std::size_t>> segment_elements;
  /// Elements the model asks for when that is more than `k_max_mesh_elements`; the mesh then
  /// holds the model's nodes and no element, and the analyses refuse it. 0 otherwise.
  std::size_t refused_elements = 0;
  friend bool operator==(const FeMesh&, const FeMesh&) = default;
};

/// Most elements a segment is ever cut into. A larger `subdivisions` (only a damaged or hand-made
/// file can hold one) is meshed with this many elements so that the mesh stays small, and element
/// preparation refuses the segment.
inline constexpr std::uint32_t k_max_subdivisions = 10000;

/// Most elements a mesh holds. A model asking for more (only a damaged or hostile file can: ten
/// thousand elements on each of thousands of segments) is not cut at all, so that building its
/// mesh cannot exhaust the machine's memory; the analyses then refuse it with a message.
inline constexpr std::size_t k_max_mesh_elements = 2'000'000;

/// Elements a segment is cut into: its `subdivisions`, 0 read as 1, at most `k_max_subdivisions`.
std::uint32_t mesh_subdivisions(const Segment& segment);

/// Whether `mesh` is the one `build_fe_mesh` makes of `model` as it stands: the same nodes at
/// the same positions and the same segments cut the same way. Catches a mesh of another model,
/// or of this one edited without raising its revision, which the revisions alone do not.
bool mesh_matches_model(const Model& model, const FeMesh& mesh);

/// Builds the mesh of `model`. Never fails: a segment whose end node is missing gets an empty
/// element list (element preparation refuses it unless it is disabled), and a model asking for
/// more than `k_max_mesh_elements` elements gets none (see `refused_elements`).
FeMesh build_fe_mesh(const Model& model);

}  // namespace talvorn
