// Feeds arbitrary bytes to the project open; a document that opens must save and open again to
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "talvorn/core/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto model = talvorn::load_project(text);
  if (!model) {
    (void)talvorn::project_error_text(model.error());
    return 0;
  }
  const auto saved = talvorn::save_project(*model);
  if (!saved) std::abort();
  const auto again = talvorn::load_project(*saved);
  if (!again) std::abort();
  const auto resaved = talvorn::save_project(*again);
  if (!resaved || *resaved != *saved) std::abort();
  return 0;
}
