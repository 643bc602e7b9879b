// Opens the real GTK save dialog once under the display of the environment and cancels it: the
// call that shows it must return at once (the frame loop goes on), the dialog must appear on the
// screen, and its cancellation must come back as no path and queue no event. Exits 0 on success.
// Built apart from the unit tests because it links GTK.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/native/services.hpp"
#include "platform/platform.hpp"

namespace {

using namespace std::chrono_literals;
using talvorn::app::dialog_filter;
namespace native = talvorn::app::native;

int fail(const char* what) {
  std::fprintf(stderr, "dialog smoke test: %s\n", what);
  return 1;
}

template <typename F>
bool wait_until(F&& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // An optional number of seconds to leave the dialog on the screen (to look at it).
  const int hold = argc > 1 ? std::atoi(argv[1]) : 0;
  native::RepaintClock clock;
  native::NativeServices services(nullptr, clock);
  std::promise<std::optional<std::string>> answered;
  std::future<std::optional<std::string>> answer = answered.get_future();

  const auto start = std::chrono::steady_clock::now();
  services.begin_save_dialog("modele.stp", {dialog_filter("STEP", {"stp", "step"})}, std::nullopt,
                             [&](std::optional<std::string> path) { answered.set_value(path); });
  if (std::chrono::steady_clock::now() - start > 2s) return fail("showing the dialog blocked");
  if (!wait_until([] { return native::native_dialog_shown(); }, std::chrono::seconds{30}))
    return fail("the dialog never appeared");
  std::puts("dialog shown");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds{hold});

  // A second dialog asked for meanwhile is refused, the first one stays.
  std::promise<std::optional<std::string>> second;
  auto second_answer = second.get_future();
  services.begin_open_dialog({dialog_filter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})},
                             [&](std::optional<std::string> path) { second.set_value(path); });
  if (second_answer.wait_for(10s) != std::future_status::ready || second_answer.get())
    return fail("a second dialog was not refused");
  if (!native::native_dialog_shown()) return fail("the first dialog closed");

  native::cancel_native_dialog();
  if (answer.wait_for(10s) != std::future_status::ready) return fail("the dialog did not close");
  if (answer.get()) return fail("a cancelled dialog gave a path");
  if (native::native_dialog_shown()) return fail("the dialog is still shown");
  if (!talvorn::app::take_platform_events().empty()) return fail("an event was queued");
  std::puts("dialog cancelled");
  return 0;
}
