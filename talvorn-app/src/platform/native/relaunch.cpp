#include "platform/native/relaunch.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/native/child_signal_mask.hpp"
#include "platform/native/relaunch_channel.hpp"
#include "platform/termination_signals.hpp"

extern char** environ;

namespace talvorn::app::native {

RelaunchOutcome run_own_executable(const std::vector<std::string>& args,
                                   const std::vector<std::pair<std::string, std::string>>& extra) {
  RelaunchOutcome outcome;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return outcome;

  RelaunchChannel channel;
  std::vector<std::pair<std::string, std::string>> added = extra;
  if (channel.valid()) added.push_back(channel.variable());
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : added) {
      replaced = replaced || entry.starts_with(name + "=");
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : added) env.push_back(name + "=" + value);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(exe.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  // The link itself, not its target: it runs this very binary even when a build replaced the file.
  // The child blocks the termination signals itself, from its start, as this process did.
  const ChildSignalMask mask;
  // A request heard while the child starts waits for its process id.
  SignalRelay relay;
  channel.pass_on();
  const int spawned =
      posix_spawn(&pid, "/proc/self/exe", nullptr, mask.get(), argv.data(), envp.data());
  channel.close_child_end();
  if (spawned != 0) return outcome;
  relay.start(pid);
  // Waited for without reaping it, so that the relay stops before its id can be reused.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  relay.stop();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  const RelaunchReport report = channel.read_report();
  outcome.started = report.started;
  outcome.failure = report.failure;
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.exit_code = 128 + WTERMSIG(status);
    const sigset_t requests = termination_signal_set();
    outcome.ended_on_request = sigismember(&requests, WTERMSIG(status)) == 1;
  }
  return outcome;
}

}  // namespace talvorn::app::native
