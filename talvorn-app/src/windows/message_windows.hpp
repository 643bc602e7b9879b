// The contents of the shell's message windows: the Error window, the import report and the
// arbitration of overlapping segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/core/model.hpp"
#include "talvorn/core/wireframe_merge.hpp"

namespace talvorn::app {

/// The Error window's content: the message and an "OK" button that clears `error_message`.
void error_window_ui(std::string_view message, std::optional<std::string>& error_message);

/// One line of a message window and whether it is a warning (drawn in amber).
struct MessageLine {
  std::string text;
  bool warning = false;
  friend bool operator==(const MessageLine&, const MessageLine&) = default;
};

/// The lines of the import report window above its Close button, in the current language.
std::vector<MessageLine> import_report_lines(const ImportReport& report);
/// The overlapping-segments window's texts above its buttons: the count, the question, then the
/// orange and the cyan segment with their lengths in the display unit.
std::vector<std::string> overlap_window_lines(std::size_t live, Id a, double length_a, Id b,
                                              double length_b);

/// The import report window's content; sets `close` when the user is done with it.
void import_report_window_ui(const ImportReport& report, bool& close);

/// What the user decided about a pair of overlapping segments.
enum class OverlapChoice : std::uint8_t { KeepBoth, DeleteFirst, DeleteSecond };

/// The overlapping-segments window's content for the pair (a, b): `live` pairs are left in all;
/// sets `choice`, or `close` to keep every pair as it is.
void overlap_window_ui(std::size_t live, Id a, double length_a, Id b, double length_b,
                       std::optional<OverlapChoice>& choice, bool& close);

}  // namespace talvorn::app
