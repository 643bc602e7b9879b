// What the relaunched run tells the first process: that it drew, or why it could not start.
#include "platform/native/relaunch_channel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace talvorn::app::native {
namespace {

TEST(RelaunchChannel, ReportsReadBack) {
  const struct {
    const char* what;
    std::string bytes;
    bool started;
    std::optional<std::string> failure;
  } cases[] = {
      {"nothing said", "", false, std::nullopt},
      {"drew its first frame", "S", true, std::nullopt},
      {"could not start", "Faucun pilote Vulkan", false, "aucun pilote Vulkan"},
      {"an empty reason", "F", false, ""},
      {"drew, then nothing else is read", "SFboom", true, "boom"},
      {"unknown bytes end the reading", "?S", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RelaunchReport report = parse_relaunch_report(c.bytes);
    EXPECT_EQ(report.started, c.started);
    EXPECT_EQ(report.failure, c.failure);
  }
}

// A child joins the channel by the number the first process gives it, as a relaunched run does.
TEST(RelaunchChannel, TheRelaunchedRunsWordsReachTheFirstProcess) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "could not start");
    RelaunchChannel channel;
    ASSERT_TRUE(channel.valid());
    const auto [name, number] = channel.variable();
    EXPECT_EQ(name, "TALVORN_FALLBACK_CHANNEL");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::optional<pid_t> first = join_first_process(number);
      if (!first || *first != getppid()) std::_Exit(3);
      if (started) {
        tell_first_process_started();
      } else if (!tell_first_process_failure("aucun pilote Vulkan")) {
        std::_Exit(4);
      }
      std::_Exit(0);
    }
    channel.close_child_end();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const RelaunchReport report = channel.read_report();
    EXPECT_EQ(report.started, started);
    EXPECT_EQ(report.failure,
              started ? std::nullopt : std::optional<std::string>("aucun pilote Vulkan"));
  }
  // Not a socket, or not a number: no first process.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(join_first_process(std::to_string(ends[0])));
  close(ends[0]);
  close(ends[1]);
  EXPECT_FALSE(join_first_process(std::string("trois")));
  EXPECT_FALSE(join_first_process(std::nullopt));
  EXPECT_FALSE(tell_first_process_failure("personne n'écoute"));
}

}  // namespace
}  // namespace talvorn::app::native
