// The two drop-down lists of the Preferences window: the default material and the theme.
#pragma once

#include <optional>
#include <string>

#include "oskelde/theme.hpp"

namespace talvorn::app {

/// Fills an open drop-down with "(aucun)" / "(none)" then the built-in materials by name; a pick
/// sets `value` and `changed` (picking the current entry counts as a change too).
void default_material_list(std::optional<std::string>& value, bool& changed);
/// Fills an open drop-down with the six themes; picking another theme sets `value` and
/// `changed`, picking the current one changes nothing.
void theme_list(oskelde::Theme& value, bool& changed);

}  // namespace talvorn::app
