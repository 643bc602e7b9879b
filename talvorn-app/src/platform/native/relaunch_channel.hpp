// The channel between the first process and the run it relaunched with the other renderer: the
// relaunched run says on it that it drew its first frame, or why it could not start, and it ties
// that run's life to the first process's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace talvorn::app::native {

/// What the relaunched run said on the channel.
struct RelaunchReport {
  /// It drew its first frame.
  bool started = false;
  /// Why it could not start.
  std::optional<std::string> failure;
};

/// The report in the bytes read from the channel: "S" once the first frame was drawn, "F" and the
/// text of a failure to start; anything else ends the reading.
RelaunchReport parse_relaunch_report(std::string_view bytes);

/// The first process's side: a connected pair of local sockets, the one end kept here and the
/// other inherited by the relaunched run, which finds it by the number in its environment.
class RelaunchChannel {
 public:
  /// Without sockets (none left, say) the channel is not `valid` and the run goes without it.
  RelaunchChannel();
  ~RelaunchChannel();
  RelaunchChannel(const RelaunchChannel&) = delete;
  RelaunchChannel& operator=(const RelaunchChannel&) = delete;
  bool valid() const { return own_ >= 0 && child_ >= 0; }
  /// The variable that names the relaunched run's end in its environment.
  std::pair<std::string, std::string> variable() const;
  /// Lets the next program started inherit the relaunched run's end (right before it is started).
  void pass_on();
  /// Closes the relaunched run's end here, once that run has been started (or could not be).
  void close_child_end();
  /// What the relaunched run wrote, read once it has ended.
  RelaunchReport read_report();

 private:
  int own_ = -1;
  int child_ = -1;
};

/// The relaunched run's side: takes the channel whose end `channel` (TALVORN_FALLBACK_CHANNEL)
/// names, when it is a socket whose other end the parent process holds. This run then gets SIGHUP
/// when the first process ends, as it does at once when the first process is already gone (an
/// orderly end through the signal watcher, which must block it before). The first process's id;
/// none when this run has no first process listening.
std::optional<pid_t> join_first_process(const std::optional<std::string>& channel);

/// Tells the first process, once, that this run drew its first frame; nothing without one.
void tell_first_process_started();

/// Hands the first process the reason this run could not start; false when none listens (then
/// this run reports it itself).
bool tell_first_process_failure(std::string_view failure);

}  // namespace talvorn::app::native
