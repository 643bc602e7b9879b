// Opens the real GTK save dialog once under the display of the environment and cancels it: the
// call that shows it must return at once (the frame loop goes on), the dialog must appear on the
// screen, and its cancellation must come back as no path and queue no event. Then the error box
// of a failed start, asked from another thread while a dialog is open: it must be made by the
// dialogs' own GTK thread, take the place of the dialog, and return once closed (by its button,
// or by itself after the time-out it is given). GTK must leave the process's locale as it found
// it (the program sets it itself, numbers apart). Exits 0 on success. Built apart from the
// unit tests because it links GTK.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/native/message_box.hpp"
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
  // A desktop locale other than the process's: a GTK that set the locale itself would show.
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string locale_before = std::setlocale(LC_ALL, nullptr);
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
  if (std::setlocale(LC_ALL, nullptr) != locale_before)
    return fail("GTK changed the process's locale");
  std::puts("dialog shown");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds{hold});

  // A second dialog asked for meanwhile is refused, the first one stays.
  std::promise<std::optional<std::string>> second;
  auto second_answer = second.get_future();
  if (!services.dialog_open()) return fail("the services do not say a dialog is open");
  services.begin_open_dialog({dialog_filter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})},
                             std::nullopt,
                             [&](std::optional<std::string> path) { second.set_value(path); });
  if (second_answer.wait_for(10s) != std::future_status::ready || second_answer.get())
    return fail("a second dialog was not refused");
  if (!native::native_dialog_shown()) return fail("the first dialog closed");
  if (!services.dialog_open()) return fail("the refused dialog ended the first one's hold");

  native::cancel_native_dialog();
  if (answer.wait_for(10s) != std::future_status::ready) return fail("the dialog did not close");
  if (answer.get()) return fail("a cancelled dialog gave a path");
  if (native::native_dialog_shown()) return fail("the dialog is still shown");
  if (services.dialog_open()) return fail("the services still say a dialog is open");
  if (!talvorn::app::take_platform_events().empty()) return fail("an event was queued");
  std::puts("dialog cancelled");

  // The error box while a dialog is open, from a thread that is not GTK's.
  std::promise<std::optional<std::string>> third;
  auto third_answer = third.get_future();
  services.begin_open_dialog({dialog_filter("JSON", {"json"})}, std::nullopt,
                             [&](std::optional<std::string> path) { third.set_value(path); });
  if (!wait_until([] { return native::native_dialog_shown(); }, std::chrono::seconds{30}))
    return fail("the dialog before the error box never appeared");
  auto box = std::async(std::launch::async, [] {
    native::show_error_box("Talvorn — startup failure", "The window could not start.",
                           std::nullopt);
  });
  if (!wait_until([] { return native::native_error_box_shown(); }, std::chrono::seconds{30}))
    return fail("the error box never appeared on the GTK thread");
  if (third_answer.wait_for(10s) != std::future_status::ready || third_answer.get())
    return fail("the open dialog did not give way to the error box");
  std::promise<std::optional<std::string>> fourth;
  auto fourth_answer = fourth.get_future();
  services.begin_save_dialog("modele.json", {dialog_filter("JSON", {"json"})}, std::nullopt,
                             [&](std::optional<std::string> path) { fourth.set_value(path); });
  if (fourth_answer.wait_for(10s) != std::future_status::ready || fourth_answer.get())
    return fail("a dialog opened over the error box");
  if (box.wait_for(0s) == std::future_status::ready) return fail("the error box did not wait");
  std::puts("error box shown");
  std::fflush(stdout);
  native::close_native_error_box();
  if (box.wait_for(10s) != std::future_status::ready) return fail("the error box did not close");
  if (native::native_error_box_shown()) return fail("the error box is still shown");

  // A scripted run: the box closes by itself, and the dialogs work again afterwards.
  auto timed = std::async(std::launch::async, [] {
    native::show_error_box("Talvorn — échec du démarrage", "La fenêtre n'a pas pu démarrer.",
                           "100");
  });
  if (timed.wait_for(30s) != std::future_status::ready)
    return fail("the error box did not close by itself");
  std::promise<std::optional<std::string>> fifth;
  auto fifth_answer = fifth.get_future();
  services.begin_open_dialog({dialog_filter("JSON", {"json"})}, std::nullopt,
                             [&](std::optional<std::string> path) { fifth.set_value(path); });
  if (!wait_until([] { return native::native_dialog_shown(); }, std::chrono::seconds{30}))
    return fail("no dialog after the error box");
  native::cancel_native_dialog();
  if (fifth_answer.wait_for(10s) != std::future_status::ready || fifth_answer.get())
    return fail("the dialog after the error box did not cancel");
  if (!talvorn::app::take_platform_events().empty()) return fail("an event was queued");
  std::puts("error box closed");
  return 0;
}
