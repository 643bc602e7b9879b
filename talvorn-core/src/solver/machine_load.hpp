// What the solver reads of the machine it runs on: the processors it may use, and how many of them
// other work keeps busy, for the solves whose threads step together (see row_solve.cpp). With
// memory_room.cpp (the memory it may still take), the only place of the library that reads the
// system's process tables (/proc).
#pragma once

#include <optional>
#include <string_view>

namespace talvorn::detail {

/// Processors this process may run on (its affinity mask where the system has one, else the
/// processors the standard library reports), at least 1.
int allowed_processors();

/// The count of threads that run or wait for a processor in a line of /proc/loadavg ("0.52 0.58
/// 0.59 3/1234 56789": 3); none when the line does not have that form. Independent of the locale.
std::optional<int> runnable_in_load_line(std::string_view line);

/// Threads of other processes that run or wait for a processor at this moment, as the system
/// counts them; 0 where the system does not say.
int busy_elsewhere();

}  // namespace talvorn::detail
