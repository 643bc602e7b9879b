// Decoding of imported bytes and the choice of reader by extension.
#include <fmt/format.h>

#include "talvorn/io/iges.hpp"
#include "talvorn/io/step.hpp"
#include "talvorn/io/wireframe.hpp"
#include "talvorn/core/utf8.hpp"

namespace talvorn::io {

std::string import_error_text(const ImportError& error) {
  switch (error.kind) {
    case ImportError::Kind::Io:
      return fmt::format("Erreur d'accès au fichier : {}", error.detail);
    case ImportError::Kind::UnsupportedFormat:
      // The extension comes from the file name, which the system gives in UTF-8; a name that
      // is not valid UTF-8 is shown one character per byte.
      return fmt::format("Format non reconnu : {}",
                         valid_utf8(error.detail) ? error.detail : latin1_to_utf8(error.detail));
    case ImportError::Kind::Invalid:
      return fmt::format("Fichier invalide : {}", error.detail);
  }
  return {};
}

std::string decode_latin1(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

CadFormat classify_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "step" || lower == "stp") return {CadFormat::Kind::Step, {}};
  if (lower == "iges" || lower == "igs") return {CadFormat::Kind::Iges, {}};
  return {CadFormat::Kind::Other, std::move(lower)};
}

tl::expected<ImportedWireframe, ImportError> import_file(std::string_view file_name,
                                                         std::span<const std::uint8_t> bytes) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view extension =
      dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  // Decoding one character per byte into chars is the identity on the bytes, so the readers
  // see the bytes themselves as their text, without a copy of the whole file.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CadFormat format = classify_extension(extension);
  switch (format.kind) {
    case CadFormat::Kind::Step:
      return read_step(text);
    case CadFormat::Kind::Iges:
      return read_iges(text);
    case CadFormat::Kind::Other:
      return tl::unexpected(ImportError{ImportError::Kind::UnsupportedFormat, std::move(format.other)});
  }
  return tl::unexpected(ImportError{ImportError::Kind::UnsupportedFormat, std::move(format.other)});
}

}  // namespace talvorn::io
