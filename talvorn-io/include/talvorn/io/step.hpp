// STEP (ISO 10303-21) wireframe import: the exchange-file parser, the curve conversion and the
// reader that decides which entities of a file become curves.
#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {

/// Reads the decoded text of a STEP file (one character per byte, see `decode_latin1`): the
/// wireframe curves and the isolated points of geometric sets, in mm. Fails only on a syntax
/// error of the DATA section.
tl::expected<ImportedWireframe, ImportError> read_step(std::string_view text);

}  // namespace talvorn::io
