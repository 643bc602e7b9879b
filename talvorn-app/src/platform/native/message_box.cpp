#include "platform/native/message_box.hpp"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "env.hpp"

namespace talvorn::app::native {
namespace {

std::optional<unsigned> auto_close_ms() {
  const auto value = env_text("TALVORN_MESSAGE_BOX_TIMEOUT_MS");
  if (!value) return std::nullopt;
  unsigned ms = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), ms);
  if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return ms;
}

gboolean close_dialog(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_error_box(std::string_view title, std::string_view message) {
  const std::string title_text(title);
  const std::string message_text(message);
  std::fprintf(stderr, "%s\n%s\n", title_text.c_str(), message_text.c_str());
  std::fflush(stderr);
  if (gtk_init_check(nullptr, nullptr) == FALSE) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message_text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_text.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (const auto ms = auto_close_ms()) {
    g_timeout_add(*ms, close_dialog, dialog);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending() != FALSE) gtk_main_iteration();
}

}  // namespace talvorn::app::native
