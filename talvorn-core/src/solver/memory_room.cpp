// The system's memory figures that the analyses check a large step against: the process's
// address-space limit and what it has mapped, and the machine's available memory (Linux; the
// room is unknown elsewhere). With machine_load.cpp, the only place of the library that reads
// the system's process tables (/proc).
#include "talvorn/core/solver/memory_room.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace talvorn {
namespace {

#if defined(__linux__)
// The start of a small file of /proc (they are read in one go); empty when it cannot be read.
std::string read_proc_text(const char* path, std::size_t most) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(most, '\0');
  std::size_t got = 0;
  while (got < most) {
    const ssize_t n = read(fd, text.data() + got, most - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  text.resize(got);
  return text;
}

// The address space the limit leaves: the soft limit less the pages mapped now.
std::optional<double> address_space_left() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::string statm = read_proc_text("/proc/self/statm", 128);
  std::uint64_t pages = 0;
  const auto [end, error] = std::from_chars(statm.data(), statm.data() + statm.size(), pages);
  (void)end;
  const long page = sysconf(_SC_PAGESIZE);
  if (error != std::errc{} || page <= 0) return std::nullopt;
  const double mapped = static_cast<double>(pages) * static_cast<double>(page);
  return std::max(0.0, static_cast<double>(limit.rlim_cur) - mapped);
}
#endif

}  // namespace

MemoryRoom memory_room_now() {
  MemoryRoom room;
#if defined(__linux__)
  room.address_space = address_space_left();
  room.available = mem_available_from(read_proc_text("/proc/meminfo", 8192));
#endif
  return room;
}

std::optional<double> mem_available_from(std::string_view meminfo) {
  constexpr std::string_view key = "MemAvailable:";
  std::size_t at = 0;
  while (at < meminfo.size()) {
    const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t kib = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
    if (error != std::errc{}) return std::nullopt;
    // The kernel writes "kB" and means KiB.
    const std::string_view unit = std::string_view(rest, line.data() + line.size() - rest);
    if (unit.find("kB") == std::string_view::npos) return std::nullopt;
    return static_cast<double>(kib) * 1024.0;
  }
  return std::nullopt;
}

std::uint64_t megabytes_asked(double bytes) {
  constexpr double k_megabyte = 1024.0 * 1024.0;
  if (!(bytes > 0.0)) return 1;
  const double mb = std::ceil(bytes / k_megabyte);
  if (!(mb < 1.8e19)) return UINT64_MAX;
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(mb));
}

}  // namespace talvorn
