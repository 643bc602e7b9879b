/*
 * Prepares the spawn attributes once at construction; they must outlive each `posix_spawn` call
 * given them.
 */
#include "platform/native/child_signal_mask.hpp"

#include "platform/termination_signals.hpp"

namespace talvorn::app::native {

ChildSignalMask::ChildSignalMask() {
  posix_spawnattr_init(&attributes_);
  const sigset_t mask = original_signal_mask();
  posix_spawnattr_setsigmask(&attributes_, &mask);
  // Without this flag the spawn ignores the mask set above and the child inherits the calling
  // thread's.
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
}

ChildSignalMask::~ChildSignalMask() { posix_spawnattr_destroy(&attributes_); }

}  // namespace talvorn::app::native
