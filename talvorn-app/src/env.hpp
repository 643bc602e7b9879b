// Reading the process environment: a variable's presence, its raw bytes, or its value as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvorn::app {

/// Present in the environment, whatever its value (the empty value included).
bool env_set(const char* name);
/// The value's bytes as the system gives them; none when the variable is absent.
std::optional<std::string> env_raw(const char* name);
/// The value when it is valid UTF-8 text; none when absent or not text.
std::optional<std::string> env_text(const char* name);

}  // namespace talvorn::app
