#include "platform/native/relaunch.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/native/child_signal_mask.hpp"

extern char** environ;

namespace talvorn::app::native {

std::optional<int> run_own_executable(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;

  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      replaced = replaced || entry.starts_with(name + "=");
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);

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
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, mask.get(), argv.data(), envp.data()) != 0) {
    return std::nullopt;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace talvorn::app::native
