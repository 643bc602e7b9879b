// What a program started by this one inherits of its signals: the mask the program started with,
// not the one that blocks the termination signals in all of its own threads.
#pragma once

#include <spawn.h>

namespace talvorn::app::native {

/// Attributes for `posix_spawn` that give the child the signal mask the program started with
/// (`original_signal_mask`): a program it starts must end on SIGTERM as it would have without this
/// one.
class ChildSignalMask {
 public:
  ChildSignalMask();
  ~ChildSignalMask();
  ChildSignalMask(const ChildSignalMask&) = delete;
  ChildSignalMask& operator=(const ChildSignalMask&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace talvorn::app::native
