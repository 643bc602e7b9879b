// Table header texts of the reports: the style sheet upper-cases header cells, which would turn
// units and symbols into other ones (mm into MM, ν into N), so those are marked to keep their case.
#pragma once

#include <string>
#include <string_view>

namespace talvorn::report::detail {

/// The header text with every word that is a unit or a symbol — bracketed ("[mm]"), between
/// bars ("|u|") or holding a Greek letter ("σvm") — wrapped in <span class="sym">. For the
/// program's own label texts, which hold no markup characters.
std::string header_markup(std::string_view text);

}  // namespace talvorn::report::detail
