#include "platform/native/relaunch_channel.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvorn::app::native {
namespace {

/// The first process's end in the relaunched run (-1: none).
std::atomic<int> g_first_process_channel{-1};
std::atomic<bool> g_started_told{false};

/// The longest failure text passed on: the socket's buffer takes it without waiting, and the box
/// would not show more.
constexpr std::size_t k_failure_limit = 16 * 1024;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

RelaunchReport parse_relaunch_report(std::string_view bytes) {
  RelaunchReport report;
  while (!bytes.empty()) {
    const char tag = bytes.front();
    bytes.remove_prefix(1);
    if (tag == 'S') {
      report.started = true;
    } else {
      if (tag == 'F') report.failure = std::string(bytes);
      break;
    }
  }
  return report;
}

RelaunchChannel::RelaunchChannel() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  own_ = ends[0];
  child_ = ends[1];
}

RelaunchChannel::~RelaunchChannel() {
  close_child_end();
  if (own_ >= 0) close(own_);
}

std::pair<std::string, std::string> RelaunchChannel::variable() const {
  return {"TALVORN_FALLBACK_CHANNEL", std::to_string(child_)};
}

void RelaunchChannel::pass_on() {
  if (child_ >= 0) fcntl(child_, F_SETFD, 0);
}

void RelaunchChannel::close_child_end() {
  if (child_ >= 0) close(child_);
  child_ = -1;
}

RelaunchReport RelaunchChannel::read_report() {
  std::string bytes;
  char buffer[4096];
  while (own_ >= 0) {
    const ssize_t got = recv(own_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // The end of what it wrote (a program it started may still hold its end open).
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return parse_relaunch_report(bytes);
}

std::optional<pid_t> join_first_process(const std::optional<std::string>& channel) {
  if (!channel) return std::nullopt;
  int fd = -1;
  const char* end = channel->data() + channel->size();
  const auto [last, ec] = std::from_chars(channel->data(), end, fd);
  if (ec != std::errc{} || last != end || fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  // The programs this run starts do not inherit it.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_first_process_channel.store(fd);
  // The first process killed outright (SIGKILL) must not leave this run on its own.
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  pollfd hang_up{fd, POLLRDHUP, 0};
  const bool gone = getppid() != peer.pid ||
                    (poll(&hang_up, 1, 0) > 0 && (hang_up.revents & (POLLHUP | POLLRDHUP)) != 0);
  if (gone) kill(getpid(), SIGHUP);
  return peer.pid;
}

void tell_first_process_started() {
  const int fd = g_first_process_channel.load();
  if (fd < 0 || g_started_told.exchange(true)) return;
  (void)send_all(fd, "S");
}

bool tell_first_process_failure(std::string_view failure) {
  const int fd = g_first_process_channel.load();
  if (fd < 0) return false;
  std::size_t size = std::min(failure.size(), k_failure_limit);
  // Never inside a character of the UTF-8 text.
  while (size < failure.size() && size > 0 && (failure[size] & 0xC0) == 0x80) --size;
  std::string message = "F";
  message += failure.substr(0, size);
  return send_all(fd, message);
}

}  // namespace talvorn::app::native
