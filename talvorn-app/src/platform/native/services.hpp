// The platform services of the program: GTK file dialogs, the clipboard of the GLFW window, the
// desktop's default application, and the repaint timer of the frame loop.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/frame.hpp"
#include "platform/platform.hpp"

struct GLFWwindow;

namespace talvorn::app::native {

/// When the next frame is due and who asked for it; shared by the frame loop and every thread
/// that asks for a repaint.
class RepaintClock {
 public:
  using Clock = std::chrono::steady_clock;

  /// Asks for a frame after `delay`; wakes the frame loop when `wake` is set (from outside a
  /// frame).
  void request(std::chrono::milliseconds delay, RepaintCause cause, bool wake);
  /// A frame after `delay`, asked from inside a frame (its causes are kept by the frame itself).
  void schedule(std::chrono::milliseconds delay);
  /// The earliest pending request, if any.
  std::optional<Clock::time_point> deadline() const;
  /// Forgets the requests that are due by `now` and hands back every cause noted since the last
  /// call.
  std::vector<RepaintCause> take_due(Clock::time_point now);

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> pending_;
  std::vector<RepaintCause> causes_;
};

class NativeServices final : public PlatformServices {
 public:
  NativeServices(GLFWwindow* window, RepaintClock& clock) : window_(window), clock_(clock) {}

  /// The GTK file chooser, shown without waiting: `done` is called on GTK's own thread.
  void begin_open_dialog(const std::vector<DialogFilter>& filters,
                         const std::optional<std::string>& start_dir, DialogDone done) override;
  void begin_save_dialog(std::string_view default_name, const std::vector<DialogFilter>& filters,
                         const std::optional<std::string>& start_dir, DialogDone done) override;
  std::optional<std::string> run_open_dialog(const std::vector<DialogFilter>& filters,
                                             const std::optional<std::string>& start_dir) override;
  std::optional<std::string> run_save_dialog(std::string_view default_name,
                                             const std::vector<DialogFilter>& filters,
                                             const std::optional<std::string>& start_dir) override;
  std::string clipboard_text() override;
  void set_clipboard_text(std::string_view text) override;
  bool open_with_default_application(const std::string& path) override;
  bool open_web_address(const std::string& address) override;
  void request_repaint(std::chrono::milliseconds delay) override;
  /// From the moment a dialog is asked for until its answer has been handed on.
  bool dialog_open() const override { return dialog_open_->load(); }

  /// After the window is gone, clipboard calls do nothing.
  void forget_window() { window_ = nullptr; }

 private:
  /// Marks a dialog open and hands back what to call when it closes; none when one is open
  /// already (the new one counts as cancelled).
  std::optional<DialogDone> open_dialog(DialogDone done);

  GLFWwindow* window_;
  RepaintClock& clock_;
  /// Shared with the dialog's answer, which may come on GTK's thread after these services are
  /// gone.
  std::shared_ptr<std::atomic<bool>> dialog_open_ = std::make_shared<std::atomic<bool>>(false);
};

/// A file dialog is shown and mapped on the screen (for the smoke test of the dialogs).
bool native_dialog_shown();
/// Cancels the dialog shown, if any, as its Cancel button would.
void cancel_native_dialog();

/// Shows an error box with one OK button on the thread of the file dialogs, which makes every GTK
/// call of the program, and waits until it is closed; `close_after` closes it by itself. A file
/// dialog still open is cancelled first, and none opens while the box is shown. False, at once,
/// when GTK cannot start (no display) or has not started within 15 s, and when a box that closes
/// by itself is still open 15 s after its time.
bool run_error_box(const std::string& title, const std::string& message,
                   std::optional<std::chrono::milliseconds> close_after);
/// An error box is shown and mapped on the screen (for the smoke test).
bool native_error_box_shown();
/// Closes the error box shown, if any, as its OK button would.
void close_native_error_box();

}  // namespace talvorn::app::native
