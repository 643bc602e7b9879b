// The termination signals (SIGTERM, SIGINT, SIGHUP), taken on one thread of the program's own and
// turned into an orderly close of the window. They are blocked in every thread from before the
// first library starts one, so that no handler ever runs for them: the graph-partitioning library
// behind the sparse ordering installs a SIGTERM handler while it works and jumps from it into a
// buffer of the thread that called it, which, run on any other thread, crashes the program.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

namespace talvorn::app {

/// SIGTERM, SIGINT and SIGHUP.
sigset_t termination_signal_set();

/// Blocks the termination signals in the calling thread; every thread it starts afterwards
/// inherits the mask. The first call remembers the mask the thread had before, for the children
/// the program starts; later calls only block again.
void block_termination_signals();

/// The signal mask of the process before `block_termination_signals` (the current one when it
/// was never called): the mask the programs it starts are given.
sigset_t original_signal_mask();

/// Waits on a thread of its own for the termination signals (which must be blocked in every
/// thread). Each one is handed to `on_signal` on that thread, with `first` set for the first of
/// the run: the first asks for an orderly end; after any later one the process ends at once with
/// the code 128 + the signal's number. A signal sent to one thread (raise, pthread_kill) is not
/// heard: it is a library's way of saying it could not start a thread. For the first, `on_signal` may return the time the orderly
/// end may take: when the process still runs once it has passed (a thread that cannot finish,
/// short of memory), it ends the same way, at once. Destroying the watcher stops and joins its
/// thread; a program keeps it until its process ends, so that no signal goes unheard.
class TerminationWatcher {
 public:
  using Callback =
      std::function<std::optional<std::chrono::milliseconds>(int signal_number, bool first)>;
  explicit TerminationWatcher(Callback on_signal);
  ~TerminationWatcher();
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

 private:
  void run();

  Callback on_signal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace talvorn::app
