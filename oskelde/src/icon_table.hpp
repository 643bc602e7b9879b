// The icon table generated at build time from the lucide-static drawings.
#pragma once

#include <array>
#include <string_view>

namespace oskelde::detail {

struct IconEntry {
  std::string_view name;
  std::string_view svg;
};

extern const std::array<IconEntry, 126> k_icons;

}  // namespace oskelde::detail
