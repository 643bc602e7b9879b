#include "platform/file_io.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/log.hpp"
#include "platform/system_errors.hpp"

namespace talvorn::app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::mutex g_fault_mutex;
std::optional<WriteFault> g_fault;

std::optional<WriteFault> current_fault() {
  const std::lock_guard lock(g_fault_mutex);
  return g_fault;
}

/// The injected error number for `step`, or 0.
int fault_at(const std::optional<WriteFault>& fault, WriteStep step) {
  return fault && fault->step == step ? fault->error : 0;
}

/// Closes a descriptor and removes the temporary file it was writing, keeping the first error.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  /// Closes the descriptor; errno on failure (the file is still removed later).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  /// The file has been renamed: nothing is left to remove.
  void renamed() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

/// Writes all of `size` bytes, going on after short writes and interruptions; errno or 0.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

/// A new temporary file in `folder` for the target named `name`: hidden, unique, readable and
/// writable by the owner only until it gets its final permissions.
tl::expected<TempFile, int> create_temp(const std::filesystem::path& folder,
                                        const std::string& name) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp =
        (folder / ("." + name + ".tmp-" + std::to_string(random() % 1000000000))).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, temp);
    if (errno != EEXIST) return tl::unexpected(errno);
  }
  return tl::unexpected(EEXIST);
}

/// Syncs the folder so that the rename itself is on the disk. Folders that cannot be synced
/// (some file systems refuse) are only logged: the new file is in place either way.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    app_logger()->warn("dossier {} non synchronisé : {}", folder.string(), system_error_text(errno));
    return;
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    app_logger()->warn("dossier {} non synchronisé : {}", folder.string(), system_error_text(errno));
  }
  ::close(fd);
}

/// errno of the whole write, or 0.
int write_safely(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::optional<WriteFault> fault = current_fault();
  const std::filesystem::path target(write_target(path));
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return EISDIR;

  // The new file takes the old one's permissions, or those a new file would get.
  struct stat old {};
  mode_t mode = 0;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    if (S_ISDIR(old.st_mode)) return EISDIR;
    mode = old.st_mode & 07777;
  } else if (errno == ENOENT) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  } else {
    return errno;
  }

  if (const int err = fault_at(fault, WriteStep::Create)) return err;
  auto temp = create_temp(folder, name);
  if (!temp) return temp.error();
  // The owner and group too, where the system lets this user give them (it refuses others').
  if (existed) (void)::fchown(temp->fd(), old.st_uid, old.st_gid);
  if (::fchmod(temp->fd(), mode) != 0) return errno;
  if (const int err = fault_at(fault, WriteStep::Write)) {
    (void)write_all(temp->fd(), bytes.data(), bytes.size() / 2);
    return err;
  }
  if (const int err = write_all(temp->fd(), bytes.data(), bytes.size())) return err;
  if (const int err = fault_at(fault, WriteStep::Sync)) return err;
  if (::fsync(temp->fd()) != 0) return errno;
  if (const int err = temp->close()) return err;
  if (const int err = fault_at(fault, WriteStep::Rename)) return err;
  if (::rename(temp->path().c_str(), target.c_str()) != 0) return errno;
  temp->renamed();
  sync_folder(folder);
  return 0;
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::string& path) {
  errno = 0;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return tl::unexpected(system_error_text(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return tl::unexpected(system_error_text(errno != 0 ? errno : EIO));
      break;
    }
  }
  return bytes;
}

std::error_code create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec;
}

std::string write_target(const std::string& path) {
  std::filesystem::path p(path);
  // As many links as the system itself follows before it gives up (ELOOP).
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const std::filesystem::path link = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p.string();
}

void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::optional<std::string> write_file_bytes(const std::string& path,
                                            const std::vector<std::uint8_t>& bytes) {
  ignore_file_size_signal();
  if (const int err = write_safely(path, bytes)) return system_error_text(err);
  return std::nullopt;
}

void inject_write_fault(std::optional<WriteFault> fault) {
  const std::lock_guard lock(g_fault_mutex);
  g_fault = fault;
}

}  // namespace talvorn::app
