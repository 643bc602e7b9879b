// Starting the program's own executable again, for the renderer fallback.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "startup/startup.hpp"

namespace talvorn::app::native {

/// Starts /proc/self/exe with `args` (the program name first) and the parent's environment plus
/// `extra` (replacing variables of the same names), with the parent's standard streams, process
/// group and the signal mask the program started with, and waits for it. A channel
/// (`RelaunchChannel`) tells whether it drew its first frame or why it could not start; while it
/// runs, the termination requests this process hears go on to it (`SignalRelay`).
RelaunchOutcome run_own_executable(const std::vector<std::string>& args,
                                   const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace talvorn::app::native
