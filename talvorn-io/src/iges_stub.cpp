// Stand-in until the IGES reader lands: every IGES file imports as an empty wireframe.
#include "talvorn/io/iges.hpp"

namespace talvorn::io {

tl::expected<ImportedWireframe, ImportError> read_iges(std::string_view /*text*/) {
  return ImportedWireframe{};
}

}  // namespace talvorn::io
