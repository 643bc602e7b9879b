// The affinity mask read through the system's scheduler call (Linux); elsewhere the processors the
// standard library reports.
#include "solver/processors.hpp"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace talvorn::detail {

int allowed_processors() {
  int allowed = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
#endif
  return std::max(allowed, 1);
}

}  // namespace talvorn::detail
