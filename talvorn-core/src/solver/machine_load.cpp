// The system's process tables read for the thread policy of the linear algebra (Linux; elsewhere
// every processor counts as free).
#include "solver/machine_load.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace talvorn::detail {
namespace {

#if defined(__linux__)
// Threads of this process that are running or ready to run now.
int own_runnable_threads() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    // The state follows the name, which is in parentheses and may hold anything.
    const char* close_paren = std::strrchr(text, ')');
    if (close_paren && close_paren[1] == ' ' && close_paren[2] == 'R') ++count;
  }
  closedir(dir);
  return std::max(count, 1);
}

// Processors that this process may run on and that other processes leave free at this moment.
// BLAS threads that share processors with other work wait for each other at every step of a
#endif

}  // namespace

std::optional<int> runnable_in_load_line(std::string_view line) {
  // Three load averages, then "runnable/total": the fields are only counted, never read as
  // decimals, so the C library's locale plays no part.
  const auto skip_spaces = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  for (int field = 0; field < 3; ++field) {
    skip_spaces();
    const std::size_t end = line.find_first_of(" \t\n");
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    line.remove_prefix(end);
  }
  skip_spaces();
  int runnable = 0, total = 0;
  const char* const last = line.data() + line.size();
  const auto [slash, runnable_error] = std::from_chars(line.data(), last, runnable);
  if (runnable_error != std::errc{} || slash == last || *slash != '/') return std::nullopt;
  const auto [after, total_error] = std::from_chars(slash + 1, last, total);
  if (total_error != std::errc{} || runnable < 0) return std::nullopt;
  return runnable;
}

int allowed_processors() {
  int allowed = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
#endif
  return std::max(allowed, 1);
}

int busy_elsewhere() {
#if defined(__linux__)
  // The fourth field of the load line counts the threads of the whole machine that run or are
  // ready to run now.
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const std::optional<int> runnable = runnable_in_load_line(std::string_view(text, got));
  if (!runnable) return 0;
  return std::max(*runnable - own_runnable_threads(), 0);
#else
  return 0;
#endif
}

}  // namespace talvorn::detail
