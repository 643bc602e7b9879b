// Which entities of a STEP file become curves, points or counts.
#include "talvorn/io/step.hpp"

namespace talvorn::io {

tl::expected<ImportedWireframe, ImportError> read_step(std::string_view /*text*/) {
  return ImportedWireframe{};
}

}  // namespace talvorn::io
