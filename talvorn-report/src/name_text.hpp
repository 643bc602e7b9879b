// Names as the reports show them: a name of any length stays readable and keeps the document
// small, so one beyond a few hundred characters is cut, with an ellipsis.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvorn::report::detail {

/// Characters (code points) a report shows of one name, the ellipsis included.
inline constexpr std::size_t k_shown_name_chars = 200;

/// `name` unchanged when it holds at most `k_shown_name_chars` characters; otherwise its first
/// `k_shown_name_chars` − 1 characters (never a partial UTF-8 sequence) and "…".
std::string shown_name(std::string_view name);

}  // namespace talvorn::report::detail
