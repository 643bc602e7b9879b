// libFuzzer target: arbitrary bytes read as an IGES file must never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "talvorn/io/iges.hpp"
#include "talvorn/io/wireframe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = talvorn::io::decode_latin1(bytes);
  const auto result = talvorn::io::read_iges(text);
  if (result) {
    // Read every coordinate so the sanitisers see any value that was never set.
    volatile double sink = 0.0;
    for (const auto& p : result->points) sink = sink + p[0] + p[1] + p[2];
    (void)sink;
  }
  (void)talvorn::io::import_file("fuzz.igs", bytes);
  // Short inputs are mostly single parameters: exercise the value readers directly too.
  (void)talvorn::io::split_iges_parameters(text, ',', ';');
  (void)talvorn::io::parse_iges_real(text);
  (void)talvorn::io::parse_iges_status(text.substr(0, 8));
  return 0;
}
