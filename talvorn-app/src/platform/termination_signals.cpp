#include "platform/termination_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <pthread.h>
#include <signal.h>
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

/// A signal the kernel sent itself (a terminal's Ctrl+C, the hang-up of the session),
/// which went to the whole foreground process group.
bool sent_to_the_group(const siginfo_t& info) { return info.si_code == SI_KERNEL; }

/// The relay's state: the relaunched run the requests go to (0: none), and the number of the
/// first request heard (0: none yet).
std::mutex g_relay_mutex;
pid_t g_relay_target = 0;
int g_first_request = 0;

bool relaying() {
  const std::lock_guard lock(g_relay_mutex);
  return g_relay_target > 0;
}

/// Ends the process at once with `code`, and the relaunched run with it: it is never left
/// without the process that waits for it.
[[noreturn]] void end_now(int code) {
  {
    const std::lock_guard lock(g_relay_mutex);
    if (g_relay_target > 0) kill(g_relay_target, SIGKILL);
  }
  std::_Exit(code);
}

}  // namespace

bool same_request(const HeardSignal& earlier, const HeardSignal& later) {
  return earlier.number == later.number &&
         earlier.from_first_process != later.from_first_process &&
         later.at - earlier.at < k_copy_window;
}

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

TerminationWatcher::TerminationWatcher(Callback on_signal, std::optional<pid_t> first_process)
    : on_signal_(std::move(on_signal)), first_process_(first_process) {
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
  bool extended = false;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The last request heard whose other copy has not come yet (number 0: none).
  HeardSignal unpaired;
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
      if (number < 0 && errno == EAGAIN && !stopping_.load()) {
        // The relaunched run keeps its own limit from the moment it heard the request.
        if (!extended && relaying()) {
          extended = true;
          *deadline += k_relay_margin;
          continue;
        }
        end_now(128 + first_number);
      }
    } else {
      number = sigwaitinfo(&set, &info);
    }
    if (stopping_.load()) return;
    if (number < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    if (raised_by_this_process(info)) continue;
    const HeardSignal heard{number,
                            first_process_ && info.si_code == SI_USER &&
                                info.si_pid == *first_process_,
                            std::chrono::steady_clock::now()};
    if (unpaired.number != 0 && same_request(unpaired, heard)) {
      unpaired = HeardSignal{};
      continue;
    }
    unpaired = heard;
    bool relayed = false;
    {
      const std::lock_guard lock(g_relay_mutex);
      if (g_first_request == 0) g_first_request = number;
      if (g_relay_target > 0) {
        relayed = true;
        if (!sent_to_the_group(info)) kill(g_relay_target, number);
      }
    }
    std::optional<std::chrono::milliseconds> limit;
    if (on_signal_) limit = on_signal_(number, first);
    if (!first && !relayed) end_now(128 + number);
    if (!first) continue;
    first = false;
    first_number = number;
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  }
}

SignalRelay::SignalRelay() : lock_(g_relay_mutex) {}

SignalRelay::~SignalRelay() { stop(); }

void SignalRelay::start(pid_t target) {
  if (!lock_.owns_lock()) lock_.lock();
  g_relay_target = target;
  if (g_first_request != 0) kill(target, g_first_request);
  lock_.unlock();
}

void SignalRelay::stop() {
  if (!lock_.owns_lock()) lock_.lock();
  g_relay_target = 0;
  lock_.unlock();
}

}  // namespace talvorn::app
