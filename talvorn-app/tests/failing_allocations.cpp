#include "failing_allocations.hpp"

#include <cstdlib>
#include <new>

#include "oskelde/allocation.hpp"

namespace talvorn::app::testing {
namespace {

struct Switch {
  bool armed = false;
  std::size_t least = 0;
  long skip = 0;
  int failures = -1;
  bool toolkit = true;
  int failed = 0;
};
thread_local Switch t_switch;

/// True when this allocation is to fail.
bool refuse(std::size_t bytes) {
  Switch& s = t_switch;
  if (!s.armed || bytes < s.least) return false;
  if (s.skip > 0) {
    --s.skip;
    return false;
  }
  if (s.failures == 0) return false;
  if (s.failures > 0) --s.failures;
  ++s.failed;
  return true;
}

void* toolkit_allocate(std::size_t bytes) {
  return t_switch.toolkit && refuse(bytes) ? nullptr : std::malloc(bytes);
}

}  // namespace

FailingAllocations::FailingAllocations(std::size_t least, long skip, int failures, bool toolkit) {
  t_switch = Switch{true, least, skip, failures, toolkit, 0};
}

FailingAllocations::~FailingAllocations() { t_switch.armed = false; }

int FailingAllocations::failed() const { return t_switch.failed; }

void checked_toolkit_allocations() { oskelde::use_checked_allocations(&toolkit_allocate); }

}  // namespace talvorn::app::testing

// The test binary's own operator new and delete, for the failures above (the array and no-throw
// forms reach these through the standard library's defaults).
void* operator new(std::size_t bytes) {
  if (talvorn::app::testing::refuse(bytes)) throw std::bad_alloc();
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
