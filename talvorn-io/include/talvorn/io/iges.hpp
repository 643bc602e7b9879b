// IGES wireframe import: lines, arcs, copious data, points and rational B-splines, in mm.
#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// Reads the decoded text of an IGES file (one character per byte, see `decode_latin1`).
tl::expected<ImportedWireframe, ImportError> read_iges(std::string_view text);

}  // namespace talvorn::io
