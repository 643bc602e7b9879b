/*
 * Reduces a project document to its length and a 128-bit hash, leaving out the closing revision
 * counter so that undone edits do not count as changes. A model is first written to text by
 * `save_project` and then takes the same path as a document already at hand: the revision is cut
 * off and the rest is hashed. A document with another ending is hashed whole.
 */
#include "commands/project_fingerprint.hpp"

#include <cstring>

#include "talvorn/core/project.hpp"

namespace talvorn::app {
namespace {

// `r` must stay within 1 to 63: with 0 the right shift would be by 64 bits, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

constexpr std::uint64_t final_mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

constexpr std::uint64_t k_c1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t k_c2 = 0x4cf5ad432745937fULL;

std::uint64_t mixed_first(std::uint64_t k) { return rotl(k * k_c1, 31) * k_c2; }
std::uint64_t mixed_second(std::uint64_t k) { return rotl(k * k_c2, 33) * k_c1; }

/// MurmurHash3's 128-bit variant over 16-byte blocks: fast on a document of tens of megabytes
/// and far from any chance collision. Its values are never stored, so the byte order of the
/// machine does not matter.
std::array<std::uint64_t, 2> hash128(std::string_view bytes) {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  const char* data = bytes.data();
  const std::size_t blocks = bytes.size() / 16;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::uint64_t k1 = 0;
    std::uint64_t k2 = 0;
    std::memcpy(&k1, data + 16 * i, 8);
    std::memcpy(&k2, data + 16 * i + 8, 8);
    h1 ^= mixed_first(k1);
    h1 = rotl(h1, 27) + h2;
    h1 = h1 * 5 + 0x52dce729;
    h2 ^= mixed_second(k2);
    h2 = rotl(h2, 31) + h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  // The last 1 to 15 bytes are padded with zeros to a full block. The length mixed in below keeps
  // "a" apart from "a" followed by a zero byte.
  const std::size_t rest = bytes.size() % 16;
  if (rest > 0) {
    char tail[16] = {};
    std::memcpy(tail, data + 16 * blocks, rest);
    std::uint64_t k1 = 0;
    std::uint64_t k2 = 0;
    std::memcpy(&k1, tail, 8);
    std::memcpy(&k2, tail + 8, 8);
    // With 8 bytes or fewer `k2` is zero and would mix to zero, so skipping it changes nothing.
    if (rest > 8) h2 ^= mixed_second(k2);
    h1 ^= mixed_first(k1);
  }
  h1 ^= bytes.size();
  h2 ^= bytes.size();
  h1 += h2;
  h2 += h1;
  h1 = final_mix(h1);
  h2 = final_mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

}  // namespace

std::optional<std::string_view> written_content(std::string_view document) {
  constexpr std::string_view key = "\"revision\": ";
  // Searches from the end, since the same text may also occur earlier in the document.
  const std::size_t at = document.rfind(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = document.substr(at + key.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // For a document ending in `"revision": 12` and a closing brace on its own line, `digits` is 2
  // and the remainder must be exactly that line break and brace. Even one further line break after
  // the brace gives none.
  if (digits == 0 || rest.substr(digits) != "\n}") return std::nullopt;
  return document.substr(0, at);
}

ProjectFingerprint document_fingerprint(std::string_view document) {
  const std::string_view content = written_content(document).value_or(document);
  return ProjectFingerprint{content.size(), hash128(content)};
}

std::optional<ProjectFingerprint> model_fingerprint(const Model& model) {
  const auto document = save_project(model);
  if (!document) return std::nullopt;
  return document_fingerprint(*document);
}

}  // namespace talvorn::app
