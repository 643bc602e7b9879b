// Reading the process environment: a variable's presence, its raw bytes, or its value as text.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.hpp"

namespace talvorn::app {

/// The value when it is valid UTF-8 text; none when absent or not text.
std::optional<std::string> env_text(const char* name);

}  // namespace talvorn::app
