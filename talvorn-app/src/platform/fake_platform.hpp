// Platform services for the tests: dialogs that answer with a chosen path, an in-memory
// clipboard, and records of every file opened and every repaint asked for.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace talvorn::app {

/// One dialog shown: which, with what.
struct FakeDialogCall {
  bool save = false;
  std::string default_name;
  std::vector<DialogFilter> filters;
  std::optional<std::string> start_dir;
};

class FakePlatform : public PlatformServices {
 public:
  /// Answers of the next dialogs, in order; none is a cancelled dialog. When no answer is left,
  /// dialogs are cancelled.
  std::deque<std::optional<std::string>> dialog_answers;
  std::vector<FakeDialogCall> dialog_calls;
  std::string clipboard;
  std::vector<std::string> opened_with_default_application;
  std::vector<std::string> opened_web_addresses;
  /// Makes `open_with_default_application` fail.
  bool open_fails = false;
  /// The dialogs stay open once shown, as the native ones do, until `close_dialog`; otherwise
  /// each answers at once.
  bool dialogs_stay_open = false;
  /// Reported by `dialog_open` even when no dialog of this fake is open.
  bool dialog_shown_elsewhere = false;

  /// Queues the answer of the next dialog.
  void answer_next_dialog(std::optional<std::string> path) {
    dialog_answers.push_back(std::move(path));
  }
  /// Every repaint delay asked for so far (any thread).
  std::vector<std::chrono::milliseconds> repaints() const;

  /// Closes the dialog left open with its next answer (see `dialog_answers`); false when none
  /// is open.
  bool close_dialog();

  void begin_open_dialog(const std::vector<DialogFilter>& filters,
                         const std::optional<std::string>& start_dir, DialogDone done) override;
  void begin_save_dialog(std::string_view default_name, const std::vector<DialogFilter>& filters,
                         const std::optional<std::string>& start_dir, DialogDone done) override;
  bool dialog_open() const override { return open_dialog_ != nullptr || dialog_shown_elsewhere; }
  std::optional<std::string> run_open_dialog(const std::vector<DialogFilter>& filters,
                                             const std::optional<std::string>& start_dir) override;
  std::optional<std::string> run_save_dialog(std::string_view default_name,
                                             const std::vector<DialogFilter>& filters,
                                             const std::optional<std::string>& start_dir) override;
  std::string clipboard_text() override { return clipboard; }
  void set_clipboard_text(std::string_view text) override { clipboard = std::string(text); }
  bool open_with_default_application(const std::string& path) override;
  bool open_web_address(const std::string& address) override {
    opened_web_addresses.push_back(address);
    return true;
  }
  void request_repaint(std::chrono::milliseconds delay) override;

 private:
  std::optional<std::string> next_answer();
  /// Shows a dialog: answers at once, or keeps `done` for `close_dialog`; a dialog asked for
  /// while one is open is refused (cancelled).
  void begin(FakeDialogCall call, DialogDone done);
  std::unique_ptr<DialogDone> open_dialog_;
  mutable std::mutex repaint_mutex_;
  std::vector<std::chrono::milliseconds> repaints_;
};

}  // namespace talvorn::app
