// The process environment as the system holds it: the one place the program asks for a variable.
#pragma once

#include <optional>
#include <string>

namespace talvorn::app {

/// Present in the environment, whatever its value (the empty value included).
bool env_set(const char* name);
/// The value's bytes as the system gives them; none when the variable is absent.
std::optional<std::string> env_raw(const char* name);

}  // namespace talvorn::app
