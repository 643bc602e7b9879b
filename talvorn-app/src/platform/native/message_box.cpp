#include "platform/native/message_box.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/native/services.hpp"

namespace talvorn::app::native {
namespace {

std::optional<std::chrono::milliseconds> auto_close_ms(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  unsigned ms = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), ms);
  if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return std::chrono::milliseconds{ms};
}

}  // namespace

void show_error_box(std::string_view title, std::string_view message,
                    const std::optional<std::string>& timeout_ms) {
  const std::string title_text(title);
  const std::string message_text(message);
  std::fprintf(stderr, "%s\n%s\n", title_text.c_str(), message_text.c_str());
  std::fflush(stderr);
  // GTK is not thread-safe: the box goes to the thread that runs the file dialogs.
  (void)run_error_box(title_text, message_text, auto_close_ms(timeout_ms));
}

}  // namespace talvorn::app::native
