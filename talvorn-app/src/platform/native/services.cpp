#include "platform/native/services.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <GLFW/glfw3.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/units.hpp"
#include "platform/native/child_signal_mask.hpp"

extern char** environ;

namespace talvorn::app::native {

void RepaintClock::request(std::chrono::milliseconds delay, RepaintCause cause, bool wake) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(Clock::now() + std::max(delay, std::chrono::milliseconds{0}));
    causes_.push_back(std::move(cause));
  }
  if (wake) glfwPostEmptyEvent();
}

void RepaintClock::schedule(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  pending_.push_back(Clock::now() + std::max(delay, std::chrono::milliseconds{0}));
}

std::optional<RepaintClock::Clock::time_point> RepaintClock::deadline() const {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return std::nullopt;
  return *std::min_element(pending_.begin(), pending_.end());
}

std::vector<RepaintCause> RepaintClock::take_due(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [&](Clock::time_point t) { return t <= now; });
  return std::exchange(causes_, {});
}

namespace {

// The file dialogs run on a thread of their own that runs GTK's main loop, so that the frame loop
// goes on drawing (and receiving job results) while a dialog is open. Every GTK call is made on
// that thread: the other threads only hand it tasks through GLib's idle queue, which is safe
// across threads. The error box of a failed start is shown there too, since a dialog may still be
// open when the window fails. One dialog is shown at a time; a dialog asked for while one (or
// the error box) is open is treated as cancelled.
/// How long GTK may take to start, and a box that closes by itself to close.
constexpr std::chrono::seconds k_gtk_start_limit{15};

class GtkThread {
 public:
  static GtkThread& get() {
    static GtkThread* thread = new GtkThread();  // lives until the process ends, like GTK
    return *thread;
  }

  /// Runs `task` on the GTK thread; false when GTK could not start (no display).
  bool post(std::function<void()> task) {
    if (!ready_) return false;
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
          (*f)();
          return G_SOURCE_REMOVE;
        },
        boxed);
    return true;
  }

  /// Set while a dialog is shown (GTK thread only).
  GtkWidget* current = nullptr;
  /// Set while the error box is shown (GTK thread only).
  GtkWidget* error_box = nullptr;

 private:
  GtkThread() {
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> result = started->get_future();
    std::thread([started] {
      // GTK would set the whole locale from the desktop, the numbers' included, while the other
      // threads print and read numbers: `main` has set it already, numbers apart.
      gtk_disable_setlocale();
      const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
      started->set_value(ok);
      if (ok) gtk_main();
    }).detach();
    // GTK's start can wait for ever: the accessibility bus it asks for may fork a helper, and a
    // fork waits for the linear-algebra library's threads, which never end when they cannot get
    // their buffers (memory short). GTK is then taken as missing.
    ready_ = result.wait_for(k_gtk_start_limit) == std::future_status::ready && result.get();
  }
  bool ready_ = false;
};

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string label = f.name + " (";
    for (std::size_t i = 0; i < f.extensions.size(); ++i) {
      if (i > 0) label += ", ";
      label += "*." + f.extensions[i];
      // GTK matches patterns by case; accept the upper-case spelling too.
      gtk_file_filter_add_pattern(filter, ("*." + f.extensions[i]).c_str());
      std::string upper = f.extensions[i];
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    label += ")";
    gtk_file_filter_set_name(filter, label.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct DialogRequest {
  bool save = false;
  std::string default_name;
  std::vector<DialogFilter> filters;
  std::optional<std::string> start_dir;
  DialogDone done;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The file name in the file system's own bytes, whatever they are.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  GtkThread::get().current = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  request->done(std::move(chosen));
}

/// Builds and shows the dialog (GTK thread).
void show_dialog(std::unique_ptr<DialogRequest> request) {
  GtkThread& gtk = GtkThread::get();
  if (gtk.current != nullptr || gtk.error_box != nullptr) {
    gtk_window_present(GTK_WINDOW(gtk.current != nullptr ? gtk.current : gtk.error_box));
    request->done(std::nullopt);
    return;
  }
  const bool save = request->save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      english() ? "_Cancel" : "_Annuler", GTK_RESPONSE_CANCEL,
      save ? (english() ? "_Save" : "_Enregistrer") : (english() ? "_Open" : "_Ouvrir"),
      GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request->start_dir && !request->start_dir->empty())
    gtk_file_chooser_set_current_folder(chooser, request->start_dir->c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request->default_name.c_str());
  }
  add_filters(chooser, request->filters);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request.release());
  gtk.current = dialog;
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void begin_dialog(std::unique_ptr<DialogRequest> request) {
  auto* raw = request.release();
  const bool posted = GtkThread::get().post([raw] {
    show_dialog(std::unique_ptr<DialogRequest>(raw));
  });
  if (!posted) {
    std::unique_ptr<DialogRequest> owned(raw);
    owned->done(std::nullopt);
  }
}

/// Waits for a dialog shown through `begin`.
template <typename Begin>
std::optional<std::string> wait_for_dialog(Begin&& begin) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> chosen = promise->get_future();
  begin([promise](std::optional<std::string> path) { promise->set_value(std::move(path)); });
  return chosen.get();
}

/// The error box on the screen, its timer and who waits for it (GTK thread).
struct ErrorBox {
  GtkWidget* dialog = nullptr;
  guint timer = 0;
  std::shared_ptr<std::promise<void>> closed;
};

gboolean close_error_box_later(gpointer data) {
  auto* box = static_cast<ErrorBox*>(data);
  box->timer = 0;  // this source ends here
  gtk_dialog_response(GTK_DIALOG(box->dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_REMOVE;
}

void on_error_box_response(GtkDialog* dialog, gint, gpointer data) {
  std::unique_ptr<ErrorBox> box(static_cast<ErrorBox*>(data));
  if (box->timer != 0) g_source_remove(box->timer);
  GtkThread& gtk = GtkThread::get();
  if (gtk.error_box == GTK_WIDGET(dialog)) gtk.error_box = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  box->closed->set_value();
}

/// Builds and shows the error box (GTK thread).
void show_error_box_now(const std::string& title, const std::string& message,
                        std::optional<std::chrono::milliseconds> close_after,
                        std::shared_ptr<std::promise<void>> closed) {
  GtkThread& gtk = GtkThread::get();
  // The program is ending: a file dialog left open would only hide the box.
  if (gtk.current != nullptr) gtk_dialog_response(GTK_DIALOG(gtk.current), GTK_RESPONSE_CANCEL);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto box = std::make_unique<ErrorBox>();
  box->dialog = dialog;
  box->closed = std::move(closed);
  if (close_after) {
    const auto ms = std::max<std::chrono::milliseconds::rep>(close_after->count(), 0);
    box->timer = g_timeout_add(static_cast<guint>(std::min<std::chrono::milliseconds::rep>(
                                   ms, G_MAXUINT)),
                               close_error_box_later, box.get());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_error_box_response), box.release());
  gtk.error_box = dialog;
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

std::optional<DialogDone> NativeServices::open_dialog(DialogDone done) {
  if (dialog_open_->exchange(true)) {
    // The dialog on the screen stays the only one; bring it to the front.
    (void)GtkThread::get().post([] {
      if (GtkWidget* current = GtkThread::get().current) gtk_window_present(GTK_WINDOW(current));
    });
    done(std::nullopt);
    return std::nullopt;
  }
  return [open = dialog_open_, done = std::move(done)](std::optional<std::string> path) {
    open->store(false);
    // The window takes input again, and shows it undimmed, even when nothing was chosen (through
    // the process-wide slot, which is emptied before the window goes).
    talvorn::app::request_repaint();
    done(std::move(path));
  };
}

void NativeServices::begin_open_dialog(const std::vector<DialogFilter>& filters,
                                       const std::optional<std::string>& start_dir,
                                       DialogDone done) {
  std::optional<DialogDone> closed = open_dialog(std::move(done));
  if (!closed) return;
  begin_dialog(std::make_unique<DialogRequest>(
      DialogRequest{false, {}, filters, start_dir, std::move(*closed)}));
}

void NativeServices::begin_save_dialog(std::string_view default_name,
                                       const std::vector<DialogFilter>& filters,
                                       const std::optional<std::string>& start_dir,
                                       DialogDone done) {
  std::optional<DialogDone> closed = open_dialog(std::move(done));
  if (!closed) return;
  begin_dialog(std::make_unique<DialogRequest>(
      DialogRequest{true, std::string(default_name), filters, start_dir, std::move(*closed)}));
}

std::optional<std::string> NativeServices::run_open_dialog(
    const std::vector<DialogFilter>& filters, const std::optional<std::string>& start_dir) {
  return wait_for_dialog(
      [&](DialogDone done) { begin_open_dialog(filters, start_dir, std::move(done)); });
}

std::optional<std::string> NativeServices::run_save_dialog(
    std::string_view default_name, const std::vector<DialogFilter>& filters,
    const std::optional<std::string>& start_dir) {
  return wait_for_dialog([&](DialogDone done) {
    begin_save_dialog(default_name, filters, start_dir, std::move(done));
  });
}

namespace {

// Whether the GTK thread's window in `slot` (the file dialog or the error box) is on screen.
bool shown_on_gtk_thread(GtkWidget* GtkThread::*slot) {
  auto shown = std::make_shared<std::promise<bool>>();
  std::future<bool> result = shown->get_future();
  if (!GtkThread::get().post([shown, slot] {
        GtkWidget* window = GtkThread::get().*slot;
        shown->set_value(window != nullptr && gtk_widget_get_mapped(window) != FALSE);
      })) {
    return false;
  }
  return result.get();
}

}  // namespace

bool native_dialog_shown() { return shown_on_gtk_thread(&GtkThread::current); }

void cancel_native_dialog() {
  (void)GtkThread::get().post([] {
    if (GtkWidget* current = GtkThread::get().current)
      gtk_dialog_response(GTK_DIALOG(current), GTK_RESPONSE_CANCEL);
  });
}

bool run_error_box(const std::string& title, const std::string& message,
                   std::optional<std::chrono::milliseconds> close_after) {
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  if (!GtkThread::get().post([title, message, close_after, closed] {
        show_error_box_now(title, message, close_after, closed);
      })) {
    return false;
  }
  // A box that closes by itself is waited for a little longer than its time, no more: the GTK
  // thread may be held past it (see the start above) and the run must still end.
  if (close_after) {
    return done.wait_for(*close_after + k_gtk_start_limit) == std::future_status::ready;
  }
  done.wait();
  return true;
}

bool native_error_box_shown() { return shown_on_gtk_thread(&GtkThread::error_box); }

void close_native_error_box() {
  (void)GtkThread::get().post([] {
    if (GtkWidget* box = GtkThread::get().error_box)
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  });
}

std::string NativeServices::clipboard_text() {
  if (window_ == nullptr) return {};
  const char* text = glfwGetClipboardString(window_);
  return text != nullptr ? std::string(text) : std::string();
}

void NativeServices::set_clipboard_text(std::string_view text) {
  if (window_ == nullptr) return;
  glfwSetClipboardString(window_, std::string(text).c_str());
}

namespace {

/// Starts xdg-open on one argument, with an argument array and never through a shell, and reaps
/// it on a thread of its own: the desktop may take a while to answer.
bool spawn_xdg_open(std::string argument) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // With the signal mask the program started with: the viewer must end on SIGTERM.
  const ChildSignalMask mask;
  if (posix_spawnp(&pid, "xdg-open", nullptr, mask.get(), argv, environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    (void)waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace

bool NativeServices::open_with_default_application(const std::string& path) {
  // An absolute path never starts with "-", so it cannot pass for an option.
  std::error_code ec;
  std::string argument = std::filesystem::absolute(path, ec).string();
  if (ec) return false;
  return spawn_xdg_open(argument);
}

bool NativeServices::open_web_address(const std::string& address) {
  // Only web addresses, so that nothing else reaches xdg-open through this door.
  if (!address.starts_with("https://")) return false;
  return spawn_xdg_open(address);
}

void NativeServices::request_repaint(std::chrono::milliseconds delay) {
  clock_.request(delay, RepaintCause{"platform services", 0}, true);
}

}  // namespace talvorn::app::native
