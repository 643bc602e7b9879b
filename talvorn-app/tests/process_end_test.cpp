// The end of the program's process: at once, with its code, whatever the libraries' exit code
// would wait for, and with what the log and the standard output still held.
#include "platform/native/process_end.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace talvorn::app {
namespace {

/// Waits at most `limit` for the child; its wait status, or none (then it is killed).
std::optional<int> wait_for_child(pid_t child, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return std::nullopt;
}

TEST(ProcessEnd, AtOnceWithItsCodeAndWithTheLogAndTheOutputFlushed) {
  const testing::TempDir scratch;
  const std::string log_path = (scratch.path() / "journal.txt").string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    auto logger = spdlog::basic_logger_mt("process_end_test", log_path);
    logger->flush_on(spdlog::level::off);
    logger->info("dernier mot");
    std::printf("sortie en attente");  // a pipe: held in the stream's buffer
    // What the linear-algebra library's exit code does short of memory: it waits for a thread
    // that never ends.
    std::atexit([] {
      for (;;) pause();
    });
    std::thread([] {
      for (;;) pause();
    }).detach();
    native::end_process(7);
  }
  close(out[1]);
  const std::optional<int> status = wait_for_child(child, std::chrono::seconds{20});
  ASSERT_TRUE(status) << "the process did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 7);
  char buffer[64] = {};
  const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
  close(out[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "sortie en attente");
  EXPECT_NE(testing::read_text(log_path).find("dernier mot"), std::string::npos);
}

}  // namespace
}  // namespace talvorn::app
