// Writing helpers of the project document shared inside the core library.
#pragma once

#include <string>
#include <string_view>

#include "talvorn/core/model.hpp"

namespace talvorn {

/// Appends `s` as a JSON string: quote, backslash and control characters escaped, every other
/// byte (UTF-8 included) unchanged.
void append_json_string(std::string& out, std::string_view s);

/// The pretty document of `model`, every key in declaration order.
std::string write_project_json(const Model& model);

}  // namespace talvorn
