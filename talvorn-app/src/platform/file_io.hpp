// Whole-file reads and writes with the system's error text on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace talvorn::app {

/// The whole content of a file, or the system's error text.
tl::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path);
/// Writes a file in place (created or truncated); none, or the system's error text.
std::optional<std::string> write_file_bytes(const std::string& path,
                                            const std::vector<std::uint8_t>& bytes);

/// Writes a file through a temporary file in the same folder, flushed to disk, then renamed over
/// `path`; the old file, if any, stays as it was on failure (its permissions are kept on
/// success). None, or the system's error text.
std::optional<std::string> replace_file_bytes(const std::string& path,
                                              const std::vector<std::uint8_t>& bytes);

}  // namespace talvorn::app
