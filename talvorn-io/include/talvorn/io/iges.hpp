// IGES wireframe import: lines, arcs, copious data, points and rational B-splines, in mm.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "talvorn/io/iges_parser.hpp"
#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// Reads the decoded text of an IGES file (one character per byte, see `decode_latin1`).
tl::expected<ImportedWireframe, ImportError> read_iges(std::string_view text);

/// A placement of a transformation matrix entity (124), in file units: p maps to
/// `rotation`·p + `translation`. Default-constructed it is the identity.
struct IgesTransform {
  /// Row-major R11 ... R33.
  std::array<std::array<double, 3>, 3> rotation{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  Point3 translation{};
  friend bool operator==(const IgesTransform&, const IgesTransform&) = default;
};

/// Composed placements already resolved during one read, by DE number of the 124 entry.
using IgesTransformCache = std::map<std::uint64_t, IgesTransform>;

/// The placement that `pointer` (a directory entry's transformation pointer) names, composed
/// with its own parents; chains longer than nine entries are cut there, so loops end. A 124
/// with too few values counts as the identity, and a pointer to no 124 as no transformation,
/// each with a note in `warnings` when given.
IgesTransform iges_transform(const IgesFile& file, std::uint64_t pointer, unsigned depth,
                             IgesTransformCache& cache, std::vector<std::string>* warnings = nullptr);

/// The DE numbers an entity of type `type` references through its parameters (the type number
/// first), in parameter order.
std::vector<std::uint64_t> iges_child_refs(std::int64_t type,
                                           const std::vector<std::string>& parameters);

}  // namespace talvorn::io
