/*
 * Stands in for the platform's dialogs, file opening and repaint requests, working in memory.
 * Blocking dialogs and those begun with a callback share one record of calls and one queue of
 * answers, taken from the front. A begun dialog finishes inside the begin call or, with
 * dialogs_stay_open, waits for close_dialog.
 */
#include "platform/fake_platform.hpp"

namespace talvorn::app {

std::optional<std::string> FakePlatform::next_answer() {
  if (dialog_answers.empty()) return std::nullopt;
  // A queued empty answer is consumed like a path, so it cancels exactly one dialog and leaves the
  // following answers in step.
  std::optional<std::string> answer = std::move(dialog_answers.front());
  dialog_answers.pop_front();
  return answer;
}

std::optional<std::string> FakePlatform::run_open_dialog(
    const std::vector<DialogFilter>& filters, const std::optional<std::string>& start_dir) {
  dialog_calls.push_back(FakeDialogCall{false, {}, filters, start_dir});
  return next_answer();
}

void FakePlatform::begin(FakeDialogCall call, DialogDone done) {
  // A refused dialog is neither recorded nor given an answer, so the queue stays intact for the
  // next one.
  if (dialog_open()) {
    done(std::nullopt);
    return;
  }
  dialog_calls.push_back(std::move(call));
  if (!dialogs_stay_open) {
    // The callback runs before begin returns, so callers must have their state ready beforehand.
    done(next_answer());
    return;
  }
  open_dialog_ = std::make_unique<DialogDone>(std::move(done));
}

void FakePlatform::begin_open_dialog(const std::vector<DialogFilter>& filters,
                                     const std::optional<std::string>& start_dir,
                                     DialogDone done) {
  begin(FakeDialogCall{false, {}, filters, start_dir}, std::move(done));
}

void FakePlatform::begin_save_dialog(std::string_view default_name,
                                     const std::vector<DialogFilter>& filters,
                                     const std::optional<std::string>& start_dir,
                                     DialogDone done) {
  begin(FakeDialogCall{true, std::string(default_name), filters, start_dir}, std::move(done));
}

bool FakePlatform::close_dialog() {
  if (!open_dialog_) return false;
  // Emptying the member before the callback lets that callback begin another dialog without this
  // one causing a refusal. The answer is drawn now, so it may be queued after the dialog was
  // begun.
  std::unique_ptr<DialogDone> done = std::move(open_dialog_);
  (*done)(next_answer());
  return true;
}

std::optional<std::string> FakePlatform::run_save_dialog(
    std::string_view default_name, const std::vector<DialogFilter>& filters,
    const std::optional<std::string>& start_dir) {
  dialog_calls.push_back(FakeDialogCall{true, std::string(default_name), filters, start_dir});
  return next_answer();
}

bool FakePlatform::open_with_default_application(const std::string& path) {
  opened_with_default_application.push_back(path);
  return !open_fails;
}

void FakePlatform::request_repaint(std::chrono::milliseconds delay) {
  std::lock_guard lock(repaint_mutex_);
  repaints_.push_back(delay);
}

std::vector<std::chrono::milliseconds> FakePlatform::repaints() const {
  // Returns a copy made under the lock, so the caller can read it while other threads keep adding
  // delays.
  std::lock_guard lock(repaint_mutex_);
  return repaints_;
}

}  // namespace talvorn::app
