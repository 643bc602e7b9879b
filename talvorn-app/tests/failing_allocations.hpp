// Allocations that fail on purpose, on the thread that asks for it: the test binary's own
// operator new and, once `checked_toolkit_allocations` is called, Dear ImGui's allocations.
#pragma once

#include <cstddef>

namespace talvorn::app::testing {

/// While it lives, allocations of at least `least` bytes made on the calling thread fail (operator
/// new throws std::bad_alloc, the toolkit's allocator hands back null) once `skip` of them have
/// gone through, `failures` times at most (a negative number: every one); the toolkit's only with
/// `toolkit`.
class FailingAllocations {
 public:
  FailingAllocations(std::size_t least, long skip, int failures = -1, bool toolkit = true);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  /// Allocations refused so far.
  int failed() const;
};

/// Routes Dear ImGui's allocations through the failing switch above (as the program's own checked
/// allocations do, over std::malloc).
void checked_toolkit_allocations();

}  // namespace talvorn::app::testing
