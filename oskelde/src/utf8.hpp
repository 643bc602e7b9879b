// UTF-8 decoding and encoding for the text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oskelde::detail {

/// Decodes the code point at `pos` and advances past it; a malformed sequence gives U+FFFD and
/// advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

}  // namespace oskelde::detail
