#include "platform/termination_signals.hpp"
#include "platform/native/child_signal_mask.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvorn::app {
namespace {

// Each case runs in a child process of its own (a death test), so that the signals it blocks,
// sends and waits for never touch the test runner.

/// Waits until `flag` is set, at most 10 s.
bool wait_for(const std::atomic<int>& flag, int value) {
  for (int i = 0; i < 10000 && flag.load() != value; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return flag.load() == value;
}

/// Sends `first` from another thread of the process, as a signal may reach any of them, waits
/// for the watcher to hand it over, then sends `second`, which must end the process.
[[noreturn]] void first_then_second(int first, int second) {
  block_termination_signals();
  std::atomic<int> seen{0};
  const TerminationWatcher watcher(
      [&seen](int number, bool is_first) -> std::optional<std::chrono::milliseconds> {
        std::fprintf(stderr, "%s %d\n", is_first ? "premier" : "suivant", number);
        if (is_first) seen.store(number);
        return std::nullopt;
      });
  std::thread([first] { kill(getpid(), first); }).join();
  if (!wait_for(seen, first)) std::_Exit(90);
  kill(getpid(), second);
  std::this_thread::sleep_for(std::chrono::seconds{10});
  std::_Exit(91);
}

/// A first signal whose orderly end is given 200 ms, and a process that never gets there (its
/// interface thread stuck): it ends at once when the time has passed, as after a second signal.
[[noreturn]] void orderly_end_that_never_comes(int number) {
  block_termination_signals();
  const TerminationWatcher watcher([](int, bool first) -> std::optional<std::chrono::milliseconds> {
    if (first) return std::chrono::milliseconds{200};
    return std::nullopt;
  });
  kill(getpid(), number);
  std::this_thread::sleep_for(std::chrono::seconds{10});
  std::_Exit(94);
}

/// A library's raise(SIGINT) (sent to its own thread) is not heard; a kill() to the process is.
[[noreturn]] void raised_then_sent() {
  block_termination_signals();
  std::atomic<int> heard{0};
  const TerminationWatcher watcher([&heard](int, bool) -> std::optional<std::chrono::milliseconds> {
    heard.fetch_add(1);
    return std::nullopt;
  });
  std::thread([] { raise(SIGINT); }).join();
  std::this_thread::sleep_for(std::chrono::milliseconds{200});
  if (heard.load() != 0) std::_Exit(95);
  kill(getpid(), SIGINT);
  std::_Exit(wait_for(heard, 1) ? 0 : 96);
}

/// Makes and drops a watcher with no signal, then sends one: nothing may hear it.
[[noreturn]] void stopped_without_signal() {
  block_termination_signals();
  std::atomic<int> calls{0};
  {
    const TerminationWatcher watcher([&calls](int, bool) -> std::optional<std::chrono::milliseconds> {
      calls.fetch_add(1);
      return std::nullopt;
    });
  }
  // The watcher is gone; a signal sent now stays pending, blocked.
  kill(getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds{100});
  std::_Exit(calls.load() == 0 ? 0 : 92);
}

/// How /bin/sh ends when it sends itself SIGTERM, started with `attributes`: 100 + the signal
/// that ended it, or its exit code (7 when the signal stayed blocked).
int shell_sending_itself_sigterm(const posix_spawnattr_t* attributes) {
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  char script[] = "kill -TERM $$; exit 7";
  char* argv[] = {sh, dash_c, script, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, attributes, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

[[noreturn]] void children_with_and_without_the_mask() {
  block_termination_signals();
  const native::ChildSignalMask mask;
  const int with_mask = shell_sending_itself_sigterm(mask.get());
  const int inherited = shell_sending_itself_sigterm(nullptr);
  std::fprintf(stderr, "avec %d, hérité %d\n", with_mask, inherited);
  std::_Exit(with_mask == 100 + SIGTERM && inherited == 7 ? 0 : 93);
}

/// Reads one byte from `fd`, at most 10 s: false when none came.
bool read_byte(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, 10000) == 1 && read(fd, &byte, 1) == 1;
}

/// The first process and the run it relaunched (a child here), each with its watcher. Two
/// requests sent to the first process both reach the run; the run's first request, sent to it
/// directly as well (as a group's kill sends it), counts once; the first process keeps waiting
/// after its second request and ends once the run has ended, with the run's end known.
[[noreturn]] void first_process_and_relaunched_run() {
  block_termination_signals();
  const TerminationWatcher watcher(
      [](int, bool) -> std::optional<std::chrono::milliseconds> { return std::nullopt; });
  int ready[2];
  int heard[2];
  if (pipe(ready) != 0 || pipe(heard) != 0) std::_Exit(80);
  const pid_t run = fork();
  if (run < 0) std::_Exit(81);
  if (run == 0) {
    std::atomic<int> calls{0};
    const TerminationWatcher relaunched(
        [&calls](int number, bool first) -> std::optional<std::chrono::milliseconds> {
          std::fprintf(stderr, "%s %d\n", first ? "premier" : "suivant", number);
          // The same request straight to this process, as a kill to the group sends it.
          if (first) kill(getpid(), number);
          calls.fetch_add(1);
          return std::nullopt;
        },
        getppid());
    (void)!write(ready[1], "r", 1);
    if (!wait_for(calls, 1)) std::_Exit(82);
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    (void)!write(heard[1], "h", 1);
    std::this_thread::sleep_for(std::chrono::seconds{10});
    std::_Exit(83);
  }
  if (!read_byte(ready[0])) std::_Exit(84);
  SignalRelay relay;
  relay.start(run);
  kill(getpid(), SIGTERM);
  if (!read_byte(heard[0])) std::_Exit(85);
  kill(getpid(), SIGINT);  // a second request: passed on, and this process waits
  siginfo_t ended{};
  if (waitid(P_PID, static_cast<id_t>(run), &ended, WEXITED | WNOWAIT) != 0) std::_Exit(86);
  relay.stop();
  int status = 0;
  waitpid(run, &status, 0);
  std::_Exit(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT ? 0 : 87);
}

/// A relaunched run that never takes the request (its signals blocked, no watcher): the first
/// process gives it the orderly end's 200 ms and the relay's margin, then kills it and ends with
/// 128 + SIGTERM. The run holds the write end of a pipe, which reads its end once it is gone.
[[noreturn]] void relaunched_run_that_never_ends() {
  int held[2];
  if (pipe(held) != 0) std::_Exit(70);
  const pid_t first = fork();
  if (first < 0) std::_Exit(71);
  if (first == 0) {
    block_termination_signals();
    const TerminationWatcher watcher(
        [](int, bool is_first) -> std::optional<std::chrono::milliseconds> {
          if (is_first) return std::chrono::milliseconds{200};
          return std::nullopt;
        });
    const pid_t run = fork();
    if (run == 0) {
      for (;;) pause();
    }
    close(held[1]);
    SignalRelay relay;
    relay.start(run);
    kill(getpid(), SIGTERM);
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(run), &ended, WEXITED | WNOWAIT);
    std::_Exit(72);  // the run ended by itself: it never does
  }
  close(held[1]);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(first, &status, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM) std::_Exit(73);
  if (took < k_relay_margin || took > std::chrono::seconds{8}) std::_Exit(74);
  pollfd gone{held[0], POLLIN, 0};
  char byte = 0;
  if (poll(&gone, 1, 5000) != 1 || read(held[0], &byte, 1) != 0) std::_Exit(75);
  std::_Exit(0);
}

TEST(TerminationSignals, TheTwoCopiesOfOneRequestAreTakenForOne) {
  using namespace std::chrono_literals;
  const auto t = std::chrono::steady_clock::now();
  const struct {
    const char* what;
    HeardSignal earlier;
    HeardSignal later;
    bool same;
  } cases[] = {
      {"direct, then passed on", {SIGTERM, false, t}, {SIGTERM, true, t + 5ms}, true},
      {"passed on, then direct", {SIGHUP, true, t}, {SIGHUP, false, t + 900ms}, true},
      {"two sent directly", {SIGINT, false, t}, {SIGINT, false, t + 5ms}, false},
      {"two passed on", {SIGTERM, true, t}, {SIGTERM, true, t + 5ms}, false},
      {"another signal", {SIGTERM, false, t}, {SIGINT, true, t + 5ms}, false},
      {"too far apart", {SIGTERM, false, t}, {SIGTERM, true, t + k_copy_window}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(same_request(c.earlier, c.later), c.same);
  }
}

TEST(TerminationSignals, TheFirstProcessPassesTheRequestsOnAndWaitsForTheRelaunchedRun) {
  EXPECT_EXIT(first_process_and_relaunched_run(), ::testing::ExitedWithCode(0),
              "premier 15\nsuivant 2\n$");
}

TEST(TerminationSignals, ARelaunchedRunThatNeverEndsIsKilledAfterTheLimitAndTheMargin) {
  EXPECT_EXIT(relaunched_run_that_never_ends(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminationSignals, TheFirstSignalIsHandedOverAndASecondEndsTheProcess) {
  const struct {
    int first;
    int second;
  } cases[] = {{SIGTERM, SIGINT}, {SIGINT, SIGHUP}, {SIGHUP, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "signals " << c.first << " then " << c.second);
    EXPECT_EXIT(first_then_second(c.first, c.second), ::testing::ExitedWithCode(128 + c.second),
                "premier " + std::to_string(c.first) + "\nsuivant " + std::to_string(c.second));
  }
}

TEST(TerminationSignals, AnOrderlyEndThatTakesTooLongEndsTheProcess) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(orderly_end_that_never_comes(number), ::testing::ExitedWithCode(128 + number), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{8});
  }
}

TEST(TerminationSignals, ASignalALibraryRaisesAtItsOwnThreadIsNotHeard) {
  EXPECT_EXIT(raised_then_sent(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminationSignals, TheWatcherStopsAndJoinsWithoutASignal) {
  EXPECT_EXIT(stopped_without_signal(), ::testing::ExitedWithCode(0), "");
}

// A child inherits a blocked SIGTERM unless it is given the program's first mask: the shell
// dies of its own SIGTERM only with the attributes.
TEST(TerminationSignals, AChildStartsWithTheMaskTheProgramStartedWith) {
  EXPECT_EXIT(children_with_and_without_the_mask(), ::testing::ExitedWithCode(0),
              "avec 115, hérité 7");
}

}  // namespace
}  // namespace talvorn::app
