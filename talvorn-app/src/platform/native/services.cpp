#include "platform/native/services.hpp"

#include <algorithm>
#include <string>

#include <GLFW/glfw3.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include "units.hpp"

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

bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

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

std::optional<std::string> run_chooser(GtkWidget* dialog) {
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  while (gtk_events_pending() != FALSE) gtk_main_iteration();
  return chosen;
}

}  // namespace

std::optional<std::string> NativeServices::run_open_dialog(
    const std::vector<DialogFilter>& filters) {
  if (!gtk_ready()) return std::nullopt;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, english() ? "_Cancel" : "_Annuler",
      GTK_RESPONSE_CANCEL, english() ? "_Open" : "_Ouvrir", GTK_RESPONSE_ACCEPT, nullptr);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  return run_chooser(dialog);
}

std::optional<std::string> NativeServices::run_save_dialog(
    std::string_view default_name, const std::vector<DialogFilter>& filters,
    const std::optional<std::string>& start_dir) {
  if (!gtk_ready()) return std::nullopt;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, english() ? "_Cancel" : "_Annuler",
      GTK_RESPONSE_CANCEL, english() ? "_Save" : "_Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (start_dir && !start_dir->empty())
    gtk_file_chooser_set_current_folder(chooser, start_dir->c_str());
  gtk_file_chooser_set_current_name(chooser, std::string(default_name).c_str());
  add_filters(chooser, filters);
  return run_chooser(dialog);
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

bool NativeServices::open_with_default_application(const std::string& path) {
  // xdg-open is started with an argument array, never through a shell, and is not waited for
  // beyond its own start (it hands the file over and returns).
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void NativeServices::request_repaint(std::chrono::milliseconds delay) {
  clock_.request(delay, RepaintCause{"platform services", 0}, true);
}

}  // namespace talvorn::app::native
