// The contents of the shell's message windows: the Error window, the import report and the
// arbitration of overlapping segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "talvorn/core/model.hpp"
#include "talvorn/core/wireframe_merge.hpp"

namespace talvorn::app {

/// The Error window's content: the message and an "OK" button that clears `error_message`.
void error_window_ui(std::string_view message, std::optional<std::string>& error_message);

/// The import report window's content; sets `close` when the user is done with it.
void import_report_window_ui(const ImportReport& report, bool& close);

/// What the user decided about a pair of overlapping segments.
enum class OverlapChoice : std::uint8_t { KeepBoth, DeleteFirst, DeleteSecond };

/// The overlapping-segments window's content for the pair (a, b): `live` pairs are left in all;
/// sets `choice`, or `close` to keep every pair as it is.
void overlap_window_ui(std::size_t live, Id a, double length_a, Id b, double length_b,
                       std::optional<OverlapChoice>& choice, bool& close);

}  // namespace talvorn::app
