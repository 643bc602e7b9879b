// Work cut into a few independent parts, one thread each.
#pragma once

#include <cstddef>

namespace talvorn::detail {

/// Runs call(work, part) for the parts 1 … parts − 1 on as many threads at once and part 0 on
/// this one; returns once all are done. The threads come from a pool kept for the whole process
/// (starting a thread costs as much as a millisecond on some virtual machines); new ones are
/// started when the pool has no idle thread left, and when no thread can be started this one
/// takes the parts left over, after its own. What a part throws (on any thread) is thrown again
/// here once every part has ended, this thread's own failure first.
void run_parts_erased(std::size_t parts, void (*call)(const void* work, std::size_t part),
                      const void* work);

/// Runs work(part) for the parts 0 … parts − 1 (at least one) as above.
template <class Work>
void run_parts(std::size_t parts, const Work& work) {
  if (parts <= 1) {
    work(0);
    return;
  }
  run_parts_erased(
      parts,
      [](const void* w, std::size_t part) { (*static_cast<const Work*>(w))(part); },
      &work);
}

}  // namespace talvorn::detail
