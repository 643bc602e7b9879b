// What the side panels keep between frames.
#pragma once

#include <cstddef>

namespace talvorn::app {

struct PanelsRecord {
  /// Entry selected in the built-in section library of the left panel.
  std::size_t section_library_index = 0;
  /// Entry selected in the built-in material library of the left panel.
  std::size_t material_library_index = 0;
};

}  // namespace talvorn::app
