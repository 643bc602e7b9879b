#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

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

std::optional<std::string> replace_file_bytes(const std::string& path,
                                              const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path target(path);
  // The new file takes the old one's permissions, or those a new file would get.
  struct stat old_stat {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &old_stat) == 0) {
    mode = old_stat.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // A fresh name beside the target, so that the rename stays within one file system. O_SYNC:
  // the bytes are on the disk when the file is closed, before it replaces the old one.
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = (target.parent_path() /
            ("." + target.filename().string() + ".tmp-" + std::to_string(random())))
               .string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_SYNC | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return errno_text(errno);
  std::FILE* raw = ::fdopen(fd, "wb");
  if (raw == nullptr) {  // out of memory: the descriptor is lost with the temporary file
    const int err = errno;
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return errno_text(err);
  }
  FilePtr f(raw);
  const auto fail = [&](int err) -> std::optional<std::string> {
    f.reset();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return errno_text(err != 0 ? err : EIO);
  };
  errno = 0;
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    return fail(errno);
  }
  if (std::fclose(f.release()) != 0) return fail(errno);
  if (std::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

}  // namespace talvorn::app
