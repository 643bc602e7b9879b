#include "platform/native/message_box.hpp"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

/// The address space GTK takes to show a box, with a margin (some 200 MB: its libraries' data, its
/// theme, the fonts, and a thread or two with their stacks and heaps). With less left, GTK runs out
/// of it and ends the process, or recurses in its own report of the failure until the stack is
/// gone.
constexpr std::size_t k_box_memory = std::size_t{256} << 20;

bool room_for_the_box() {
  void* probe = std::malloc(k_box_memory);
  std::free(probe);
  return probe != nullptr;
}

}  // namespace

void show_error_box(std::string_view title, std::string_view message,
                    const std::optional<std::string>& timeout_ms) {
  const std::string title_text(title);
  const std::string message_text(message);
  std::fprintf(stderr, "%s\n%s\n", title_text.c_str(), message_text.c_str());
  std::fflush(stderr);
  if (!room_for_the_box()) {
    std::fputs("(mémoire insuffisante pour afficher ce message dans une fenêtre)\n", stderr);
    std::fflush(stderr);
    return;
  }
  // GTK is not thread-safe: the box goes to the thread that runs the file dialogs.
  (void)run_error_box(title_text, message_text, auto_close_ms(timeout_ms));
}

}  // namespace talvorn::app::native
