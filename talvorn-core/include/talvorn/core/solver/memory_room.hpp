// How much memory an analysis may still take, so that a step that cannot fit is refused before it
// starts instead of failing half-way, or waiting in a library that retries its allocations.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvorn {

/// What this process may still allocate, each figure in bytes, nothing where the system does not
/// say.
struct MemoryRoom {
  /// The address-space limit of the process less what it has mapped already.
  std::optional<double> address_space;
  /// The memory the machine has available for new allocations without swapping.
  std::optional<double> available;
  friend bool operator==(const MemoryRoom&, const MemoryRoom&) = default;
};

/// The room of this process now (Linux: its RLIMIT_AS and /proc/self/statm, /proc/meminfo).
MemoryRoom memory_room_now();

/// The "MemAvailable:" line of the text of /proc/meminfo, in bytes; nothing without one.
std::optional<double> mem_available_from(std::string_view meminfo);

/// Megabytes (of 2²⁰ bytes) of `bytes`, rounded up, at least 1: the figure of the memory messages.
std::uint64_t megabytes_asked(double bytes);

}  // namespace talvorn
