#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace talvorn::app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

tl::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path) {
  errno = 0;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return tl::unexpected(errno_text(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return tl::unexpected(errno_text(errno != 0 ? errno : EIO));
      break;
    }
  }
  return bytes;
}

std::optional<std::string> write_file_bytes(const std::string& path,
                                            const std::vector<std::uint8_t>& bytes) {
  errno = 0;
  std::FILE* raw = std::fopen(path.c_str(), "wb");
  if (raw == nullptr) return errno_text(errno);
  FilePtr f(raw);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    return errno_text(errno != 0 ? errno : EIO);
  }
  // Closing flushes; a full disk shows here.
  if (std::fclose(f.release()) != 0) return errno_text(errno != 0 ? errno : EIO);
  return std::nullopt;
}

}  // namespace talvorn::app
