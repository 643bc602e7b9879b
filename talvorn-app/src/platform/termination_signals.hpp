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
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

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

/// How far apart the two copies of one request may reach the relaunched run: the one sent to it
/// directly and the one the first process passes on.
inline constexpr std::chrono::milliseconds k_copy_window{1000};

/// How much longer than the orderly end's limit the first process waits for the run it relaunched,
/// which keeps a limit of its own from the moment it hears the request.
inline constexpr std::chrono::milliseconds k_relay_margin{2000};

/// A termination signal as the watcher hears it.
struct HeardSignal {
  int number = 0;
  /// Passed on by the first process (the one that relaunched this run), not sent here directly.
  bool from_first_process = false;
  std::chrono::steady_clock::time_point at;
};

/// Whether `later` is the second copy of the request `earlier`: the same signal, one copy sent to
/// this process directly (a terminal, the session, a kill to the whole process group or to each of
/// its processes) and the other passed on by the first process, less than `k_copy_window` apart.
bool same_request(const HeardSignal& earlier, const HeardSignal& later);

/// Waits on a thread of its own for the termination signals (which must be blocked in every
/// thread). Each one is handed to `on_signal` on that thread, with `first` set for the first of
/// the run: the first asks for an orderly end; after any later one the process ends at once with
/// the code 128 + the signal's number. A signal sent to one thread (raise, pthread_kill) is not
/// heard: it is a library's way of saying it could not start a thread. For the first, `on_signal` may return the time the orderly
/// end may take: when the process still runs once it has passed (a thread that cannot finish,
/// short of memory), it ends the same way, at once. Destroying the watcher stops and joins its
/// thread; a program keeps it until its process ends, so that no signal goes unheard.
/// In a relaunched run, `first_process` is the process that started it: a request that reaches
/// this run both directly and passed on by that process counts once (`same_request`).
/// While a `SignalRelay` runs, every signal heard also goes on to the relaunched run, and a later
/// one no longer ends this process: it waits for that run, which ends on its own limits, and only
/// when the orderly end has taken `k_relay_margin` more than its limit does it kill that run and
/// end.
class TerminationWatcher {
 public:
  using Callback =
      std::function<std::optional<std::chrono::milliseconds>(int signal_number, bool first)>;
  explicit TerminationWatcher(Callback on_signal,
                              std::optional<pid_t> first_process = std::nullopt);
  ~TerminationWatcher();
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

 private:
  void run();

  Callback on_signal_;
  std::optional<pid_t> first_process_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

/// Passes the termination requests the watcher hears on to the relaunched run for as long as it
/// runs. Made before the run is started, it holds back the requests heard meanwhile; `start`
/// passes on the first request, when one came before, and every one from then on, except those
/// the kernel sent (a terminal's Ctrl+C, the hang-up of the session), which went to the whole
/// foreground process group and so reached the relaunched run too, in the same group. `stop`,
/// once the run has ended and before it is reaped, so that no signal goes to a reused process id.
class SignalRelay {
 public:
  SignalRelay();
  ~SignalRelay();
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;
  void start(pid_t target);
  void stop();

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace talvorn::app
