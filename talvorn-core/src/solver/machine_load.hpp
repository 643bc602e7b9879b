// What the solver reads of the machine it runs on: the processors it may use, and how many of them
// other work keeps busy, for the solves whose threads step together (see row_solve.cpp). With
// memory_room.cpp (the memory it may still take), the only place of the library that reads the
// system's process tables (/proc).
#pragma once

namespace talvorn::detail {

/// Processors this process may run on (its affinity mask where the system has one, else the
/// processors the standard library reports), at least 1.
int allowed_processors();

/// Threads of other processes that run or wait for a processor at this moment, as the system
/// counts them; 0 where the system does not say.
int busy_elsewhere();

}  // namespace talvorn::detail
