// What the solver reads of the machine it runs on: how many processors it may use and how many of
// them other work keeps busy. The only place of the library that reads the system's process
// tables (/proc); everything else asks here.
#pragma once

namespace talvorn::detail {

/// Processors this process may run on (its affinity mask), at least 1.
int allowed_processors();

/// Threads of other processes that run or wait for a processor at this moment, as the system
/// counts them; 0 where the system does not say.
int busy_elsewhere();

}  // namespace talvorn::detail
