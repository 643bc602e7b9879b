// The model's geometry as an IGES 5.3 wireframe in the fixed 80-column ASCII form: a LINE (110)
// per segment and a POINT (116) per node that no segment uses, in mm.
#pragma once

#include <string>
#include <string_view>

#include "talvorn/core/model.hpp"

namespace talvorn::io {

/// The whole file. `file_name` is the last component of the chosen path and `timestamp` the UTC
/// time as YYYYMMDD.HHMMSS; both go into the Global section as Hollerith strings, whose lengths
/// count bytes. Never fails.
std::string write_iges(const Model& model, std::string_view file_name, std::string_view timestamp);

}  // namespace talvorn::io
