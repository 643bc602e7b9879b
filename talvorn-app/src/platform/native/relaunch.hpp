// Starting the program's own executable again, for the renderer fallback.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvorn::app::native {

/// Starts /proc/self/exe with `args` (the program name first) and the parent's environment plus
/// `extra` (replacing variables of the same names), with the parent's standard streams and the
/// signal mask the program started with, and waits for it. Its exit code; none when it could not
/// be started or did not exit normally.
std::optional<int> run_own_executable(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace talvorn::app::native
