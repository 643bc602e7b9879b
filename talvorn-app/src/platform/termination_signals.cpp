#include "platform/termination_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <pthread.h>
#include <time.h>

namespace talvorn::app {
namespace {

std::once_flag g_saved_once;
sigset_t g_original_mask;

/// A signal sent to one thread (raise, pthread_kill), which is how a thread of this process sends
/// one to itself: the linear-algebra library raises SIGINT when the system refuses it a thread,
/// which is no request of the user's to end the program. kill(), a terminal or the session reach
/// the process as a whole and are heard.
bool raised_by_this_process(const siginfo_t& info) { return info.si_code == SI_TKILL; }

}  // namespace

sigset_t termination_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void block_termination_signals() {
  const sigset_t set = termination_signal_set();
  std::call_once(g_saved_once, [] { pthread_sigmask(SIG_SETMASK, nullptr, &g_original_mask); });
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

sigset_t original_signal_mask() {
  std::call_once(g_saved_once, [] { pthread_sigmask(SIG_SETMASK, nullptr, &g_original_mask); });
  return g_original_mask;
}

TerminationWatcher::TerminationWatcher(Callback on_signal) : on_signal_(std::move(on_signal)) {
  block_termination_signals();  // the waiting thread inherits the mask from here
  thread_ = std::thread([this] { run(); });
}

TerminationWatcher::~TerminationWatcher() {
  stopping_.store(true);
  // A signal sent to the waiting thread alone wakes it; it sees the stop and leaves.
  pthread_kill(thread_.native_handle(), SIGHUP);
  thread_.join();
}

void TerminationWatcher::run() {
  const sigset_t set = termination_signal_set();
  bool first = true;
  int first_number = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    siginfo_t info{};
    int number = 0;
    if (deadline) {
      const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                 *deadline - std::chrono::steady_clock::now());
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{static_cast<time_t>(seconds.count()),
                          static_cast<long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds)
                                  .count())};
      number = sigtimedwait(&set, &info, &wait);
      if (number < 0 && errno == EAGAIN && !stopping_.load()) std::_Exit(128 + first_number);
    } else {
      number = sigwaitinfo(&set, &info);
    }
    if (stopping_.load()) return;
    if (number < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    if (raised_by_this_process(info)) continue;
    std::optional<std::chrono::milliseconds> limit;
    if (on_signal_) limit = on_signal_(number, first);
    if (!first) std::_Exit(128 + number);
    first = false;
    first_number = number;
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  }
}

}  // namespace talvorn::app
