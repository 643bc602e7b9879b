// The processors this process may run on, for the thread counts of the linear algebra: the only
// place of the library that asks the system about the machine it runs on.
#pragma once

namespace talvorn::detail {

/// Processors this process may run on (its affinity mask where the system has one, else the
/// processors the standard library reports), at least 1.
int allowed_processors();

}  // namespace talvorn::detail
