#include "platform/termination_signals.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <pthread.h>

namespace talvorn::app {
namespace {

std::once_flag g_saved_once;
sigset_t g_original_mask;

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
  for (;;) {
    siginfo_t info{};
    const int number = sigwaitinfo(&set, &info);
    if (stopping_.load()) return;
    if (number < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (on_signal_) on_signal_(number, first);
    if (!first) std::_Exit(128 + number);
    first = false;
  }
}

}  // namespace talvorn::app
