#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "platform/system_errors.hpp"
#include "support/log.hpp"
#include "support/units.hpp"

namespace talvorn::app {

namespace {

std::mutex g_fault_mutex;
std::vector<WriteFault> g_faults;

std::vector<WriteFault> current_faults() {
  const std::lock_guard lock(g_fault_mutex);
  return g_faults;
}

/// The injected error number for `step`, or 0.
int fault_at(const std::vector<WriteFault>& faults, WriteStep step) {
  for (const WriteFault& fault : faults) {
    if (fault.step == step) return fault.error;
  }
  return 0;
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

/// Hands all of `size` bytes to `put(data, count, done)`, which writes `count` of them at
/// `done` bytes from the start, going on after short writes and interruptions; errno or 0.
template <class Put>
int put_all(const std::uint8_t* data, std::size_t size, Put put) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = put(data + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

/// Writes all of `size` bytes at the file's offset; errno or 0.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  return put_all(data, size, [fd](const std::uint8_t* from, std::size_t count, std::size_t) {
    return ::write(fd, from, count);
  });
}

/// `write_all`, or with a fault injected at `Write`, half the bytes and then that fault.
int write_all_or_fault(int fd, const std::vector<std::uint8_t>& bytes,
                       const std::vector<WriteFault>& faults) {
  if (const int err = fault_at(faults, WriteStep::Write)) {
    (void)write_all(fd, bytes.data(), bytes.size() / 2);
    return err;
  }
  return write_all(fd, bytes.data(), bytes.size());
}

/// Writes all of `size` bytes at `offset`; errno or 0. With `fault`, half of them and then that
/// error.
int pwrite_all(int fd, const std::uint8_t* data, std::size_t size, off_t offset, int fault = 0) {
  if (fault != 0) size /= 2;
  const int err =
      put_all(data, size, [fd, offset](const std::uint8_t* from, std::size_t count, std::size_t done) {
        return ::pwrite(fd, from, count, offset + static_cast<off_t>(done));
      });
  return err != 0 ? err : fault;
}

/// fsync, or the fault injected at `Sync`; errno or 0.
int sync_or_fault(int fd, const std::vector<WriteFault>& faults) {
  if (const int err = fault_at(faults, WriteStep::Sync)) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

/// Holds SIGPIPE back in this thread while it lives, and takes away one that a write raised, so
/// that a pipe whose reader has gone makes the write fail with EPIPE instead of ending the program.
class HeldBrokenPipe {
 public:
  HeldBrokenPipe() {
    ::sigemptyset(&pipe_);
    ::sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    ::sigpending(&pending);
    // One sent by someone else before the write is left for the program to receive.
    was_pending_ = ::sigismember(&pending, SIGPIPE) == 1;
  }
  HeldBrokenPipe(const HeldBrokenPipe&) = delete;
  HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;
  ~HeldBrokenPipe() {
    sigset_t pending;
    ::sigpending(&pending);
    if (!was_pending_ && ::sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      (void)::sigtimedwait(&pipe_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

/// Opens `path` for writing, retrying when interrupted; the descriptor, or -1 with errno set.
int open_for_writing(const std::string& path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// Writes `bytes` into what `path` names when it is no regular file (a pipe, a terminal, a
/// device): the bytes go as they come. errno of the write, or 0.
int write_to_special_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                          const std::vector<WriteFault>& faults) {
  if (const int err = fault_at(faults, WriteStep::Open)) return err;
  // A pipe's open waits for its reader; a terminal must not become the program's own.
  const int fd = open_for_writing(path, O_WRONLY);
  if (fd < 0) return errno;
  int err = 0;
  {
    const HeldBrokenPipe held;
    err = write_all_or_fault(fd, bytes, faults);
  }
  if (err == 0) err = fault_at(faults, WriteStep::Sync);
  // Pipes and terminals have nothing to sync (EINVAL).
  if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

/// The failure of a write in place that left the old content as it was.
std::string old_file_kept(int err) {
  return system_error_text(err) + std::string(tr(" — l'ancien fichier est conservé",
                                                 " — the old file is kept"));
}

/// The failure of a write in place after which the old content could not be put back (`lost`).
std::string incomplete(int err, int lost) {
  return fmt::format(fmt::runtime(tr("{} ; l'ancien contenu n'a pas pu être remis ({}) : le "
                                     "fichier est incomplet",
                                     "{}; the old content could not be put back ({}): the file "
                                     "is incomplete")),
                     system_error_text(err), system_error_text(lost));
}

/// Closes the descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

/// The whole content of the regular file open as `fd`, `size` bytes long; errno or 0.
int read_back(int fd, std::uint64_t size, std::vector<std::uint8_t>& out) {
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // shorter than it said: someone else is changing it
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

/// Puts `old` back as the whole content of `fd`; errno or 0.
int put_back(int fd, const std::vector<std::uint8_t>& old, const std::vector<WriteFault>& faults) {
  if (const int err = pwrite_all(fd, old.data(), old.size(), 0, fault_at(faults, WriteStep::Restore)))
    return err;
  if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

/// Replaces the content of the regular file `path` where it is, without a temporary file, so that
/// no failure leaves less than the old file: the old content is read back first; the room for the
/// new one is reserved and the part of it beyond the old end is written and synced before any old
/// byte is touched; the old bytes are then written over, the file cut to its new length and
/// synced. A failure before the old bytes are touched leaves them as they were; one after puts
/// them back. None, or the text of the failure.
std::optional<std::string> replace_in_place(const std::string& path,
                                            const std::vector<std::uint8_t>& bytes,
                                            const std::vector<WriteFault>& faults) {
  if (const int err = fault_at(faults, WriteStep::Open)) return system_error_text(err);
  Descriptor fd(open_for_writing(path, O_RDWR));
  if (fd.get() < 0) {
    const int err = errno;
    // A file this user may write but not read: nothing could be put back after a failure.
    if (err == EACCES) {
      const Descriptor write_only(open_for_writing(path, O_WRONLY));
      if (write_only.get() >= 0) {
        return std::string(tr("Fichier non remplacé : son dossier refuse un fichier temporaire et "
                              "il ne peut pas être relu pour être rétabli en cas d'échec",
                              "File not replaced: its folder takes no temporary file and it "
                              "cannot be read back to be restored should the write fail"));
      }
    }
    return system_error_text(err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error_text(errno);
  std::vector<std::uint8_t> old;
  if (const int err = read_back(fd.get(), static_cast<std::uint64_t>(st.st_size), old)) {
    return old_file_kept(err);
  }
  const std::size_t head = std::min(old.size(), bytes.size());

  // The room first, without changing what the file holds. A file system that cannot reserve
  // (EOPNOTSUPP) still makes room when the part beyond the old end is written first.
  int reserved = fault_at(faults, WriteStep::Reserve);
  if (reserved == 0 && !bytes.empty()) {
    while (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0) {
      reserved = errno;
      if (reserved != EINTR) break;
      reserved = 0;
    }
  }
  if (reserved == EOPNOTSUPP || reserved == ENOSYS) {
    app_logger()->info("{} : place non réservée ({}), la fin du nouveau contenu est écrite d'abord",
                       display_path(path), system_error_text(reserved));
  } else if (reserved != 0) {
    (void)::ftruncate(fd.get(), static_cast<off_t>(old.size()));  // what was reserved goes
    return old_file_kept(reserved);
  }
  int write_fault = fault_at(faults, WriteStep::Write);
  if (bytes.size() > old.size()) {
    int err = pwrite_all(fd.get(), bytes.data() + head, bytes.size() - head,
                         static_cast<off_t>(head), std::exchange(write_fault, 0));
    if (err == 0) err = sync_or_fault(fd.get(), faults);
    if (err != 0) {
      if (::ftruncate(fd.get(), static_cast<off_t>(old.size())) != 0) return incomplete(err, errno);
      return old_file_kept(err);
    }
  }

  int err = pwrite_all(fd.get(), bytes.data(), head, 0, write_fault);
  if (err == 0 && bytes.size() < old.size() &&
      ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) {
    err = errno;
  }
  if (err == 0) err = sync_or_fault(fd.get(), faults);
  // Once synced, the new content is on the disk: an error of the close says nothing more.
  if (err == 0) return std::nullopt;
  if (const int lost = put_back(fd.get(), old, faults)) return incomplete(err, lost);
  return old_file_kept(err);
}

/// Whether a failure to create the temporary file says that the folder takes no new file (while
/// the file already there may still be written).
bool folder_refuses_new_files(int err) { return err == EACCES || err == EPERM || err == EROFS; }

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

/// Why a path that names something other than a regular file is not read, by what it names.
std::string not_a_regular_file(mode_t mode) {
  std::string_view what = tr("un fichier spécial", "a special file");
  if (S_ISFIFO(mode)) what = tr("un tube nommé", "a named pipe");
  if (S_ISCHR(mode) || S_ISBLK(mode)) what = tr("un périphérique", "a device");
  if (S_ISSOCK(mode)) what = tr("une socket", "a socket");
  if (S_ISDIR(mode)) what = tr("un dossier", "a folder");
  return fmt::format(fmt::runtime(tr("ce n'est pas un fichier ordinaire mais {} ; il n'est pas lu",
                                     "not a regular file but {}; it is not read")),
                     what);
}

/// A size as the messages give it: whole MiB as such, anything else in bytes.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t k_mib = std::uint64_t{1} << 20;
  if (bytes >= k_mib && bytes % k_mib == 0) {
    return fmt::format(fmt::runtime(tr("{} Mio", "{} MiB")), bytes / k_mib);
  }
  return fmt::format(fmt::runtime(tr("{} octets", "{} bytes")), bytes);
}

/// errno of a write through a temporary file, or 0; `in_place` when it is to be made in place.
int write_safely(const std::string& path, const std::vector<std::uint8_t>& bytes,
                 const std::vector<WriteFault>& faults, std::optional<std::string>& in_place) {
  // What the path names, as the system resolves it: /proc's links (/dev/stdout and the like)
  // reach pipes and files that their text does not name.
  struct stat named {};
  const bool named_exists = ::stat(path.c_str(), &named) == 0;
  if (named_exists && S_ISDIR(named.st_mode)) return EISDIR;
  // Nothing can be renamed over a pipe, a terminal or a device: it takes the bytes itself.
  if (named_exists && !S_ISREG(named.st_mode)) return write_to_special_file(path, bytes, faults);

  const std::filesystem::path target(write_target(path));
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return EISDIR;

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  const int missing = existed ? 0 : errno;
  // A link that only the system can follow (to a file opened under /proc and deleted since, say)
  // leads elsewhere than its text: the file the path opens is the one to write.
  if (named_exists && (!existed || old.st_dev != named.st_dev || old.st_ino != named.st_ino)) {
    in_place = path;
    return 0;
  }
  // The new file takes the old one's permissions, or those a new file would get.
  mode_t mode = 0;
  if (existed) {
    if (S_ISDIR(old.st_mode)) return EISDIR;
    mode = old.st_mode & 07777;
  } else if (missing != ENOENT) {
    return missing;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  const int refused = fault_at(faults, WriteStep::Create);
  auto temp = refused != 0 ? tl::expected<TempFile, int>(tl::unexpect, refused)
                           : create_temp(folder, name);
  if (!temp) {
    // A folder that takes no new file may still hold a file that can be written: replace its
    // content where it is.
    if (existed && folder_refuses_new_files(temp.error())) {
      app_logger()->info("{} écrit sur place : son dossier refuse un fichier temporaire ({})",
                         target.string(), system_error_text(temp.error()));
      in_place = target.string();
      return 0;
    }
    return temp.error();
  }
  // The owner and group too, where the system lets this user give them (it refuses others').
  if (existed) (void)::fchown(temp->fd(), old.st_uid, old.st_gid);
  if (::fchmod(temp->fd(), mode) != 0) return errno;
  if (const int err = write_all_or_fault(temp->fd(), bytes, faults)) return err;
  if (const int err = fault_at(faults, WriteStep::Sync)) return err;
  if (::fsync(temp->fd()) != 0) return errno;
  if (const int err = temp->close()) return err;
  if (const int err = fault_at(faults, WriteStep::Rename)) return err;
  if (::rename(temp->path().c_str(), target.c_str()) != 0) return errno;
  temp->renamed();
  sync_folder(folder);
  return 0;
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, ReadFailure> read_file_bytes(const std::string& path,
                                                                     std::uint64_t limit) {
  const auto failed = [](int err) { return tl::unexpected(ReadFailure{system_error_text(err)}); };
  const auto refused = [&](std::string reason) {
    return tl::unexpected(ReadFailure{display_path(path) + " : " + reason, true});
  };
  const auto not_regular = [&](mode_t mode) { return refused(not_a_regular_file(mode)); };
  const auto too_large = [&](std::string size) {
    return refused(fmt::format(fmt::runtime(tr("fichier trop grand ({}, plus que les {} que le "
                                               "programme lit) ; il n'est pas lu",
                                               "file too large ({}, more than the {} the program "
                                               "reads); it is not read")),
                               size, size_text(limit)));
  };
  // What the path names is looked at before it is opened, so that opening a device has no
  // effect on it; the descriptor is looked at again, should the path have changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  int fd = -1;
  do {
    // Without O_NONBLOCK, a named pipe put there meanwhile would hold the open until a writer came.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(errno);
  const Descriptor file(fd);
  if (::fstat(fd, &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > limit) return too_large(size_text(size));

  std::vector<std::uint8_t> bytes;
  try {
    // One more byte than the bound can hold tells a file that grew past it; files that give no
    // size (those of /proc) are read in steps.
    const std::uint64_t most = limit + 1;
    bytes.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(size + 1, 65536), most)));
    std::size_t got = 0;
    for (;;) {
      if (got == bytes.size()) {
        if (bytes.size() >= most) break;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2, most)));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
      return refused(fmt::format(fmt::runtime(tr("le fichier a dépassé {} pendant sa lecture ; il "
                                                 "n'est pas lu",
                                                 "the file grew past {} while it was read; it is "
                                                 "not read")),
                                 size_text(limit)));
    }
    bytes.resize(got);
  } catch (const std::bad_alloc&) {
    return failed(ENOMEM);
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
  const std::vector<WriteFault> faults = current_faults();
  std::optional<std::string> in_place;
  if (const int err = write_safely(path, bytes, faults, in_place)) return system_error_text(err);
  if (in_place) return replace_in_place(*in_place, bytes, faults);
  return std::nullopt;
}

void inject_write_fault(std::optional<WriteFault> fault) {
  inject_write_faults(fault ? std::vector<WriteFault>{*fault} : std::vector<WriteFault>{});
}

void inject_write_faults(std::vector<WriteFault> faults) {
  const std::lock_guard lock(g_fault_mutex);
  g_faults = std::move(faults);
}

}  // namespace talvorn::app
