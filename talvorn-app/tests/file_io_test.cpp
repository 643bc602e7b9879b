#include "platform/file_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.hpp"
#include "platform/system_errors.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::read_text;
using testing::ScopedFlags;
using testing::TempDir;
using testing::write_text;

/// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

TEST(ReplaceFile, ReplacesWholeAndKeepsThePermissions) {
  ScopedFlags flags;
  set_language_flag(1);
  TempDir dir;
  const auto file = dir.path() / "cadre.talvorn";
  write_text(file, "old contents, longer than the new ones");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  EXPECT_FALSE(write_file_bytes(file.string(), {'n', 'e', 'w'}));
  EXPECT_EQ(read_text(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  // The owner stays, where this user may give the file to another (root may).
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0);
    EXPECT_FALSE(write_file_bytes(file.string(), {'o', 'w', 'n'}));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321U);
    EXPECT_EQ(st.st_gid, 4321U);
  }
  // A new file, and an empty one.
  EXPECT_FALSE(write_file_bytes((dir.path() / "empty").string(), {}));
  EXPECT_EQ(read_text(dir.path() / "empty"), "");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2U) << "no temporary file is left";
  // A folder that is not there, and a target that is a folder.
  EXPECT_EQ(write_file_bytes((dir.path() / "absent" / "x").string(), {'x'}),
            std::optional<std::string>("No such file or directory"));
  std::filesystem::create_directories(dir.path() / "folder");
  EXPECT_TRUE(write_file_bytes((dir.path() / "folder").string(), {'x'}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
}

TEST(WriteFile, ThroughSymbolicLinksReplacesTheFileTheyPointTo) {
  TempDir dir;
  const auto real = dir.path() / "etudes" / "cadre.talvorn";
  write_text(real, "old");
  std::filesystem::create_directories(dir.path() / "links");
  const auto absolute = dir.path() / "links" / "absolute.talvorn";
  const auto relative = dir.path() / "links" / "relative.talvorn";
  const auto chained = dir.path() / "chained.talvorn";
  std::filesystem::create_symlink(real, absolute);
  std::filesystem::create_symlink("../etudes/cadre.talvorn", relative);
  std::filesystem::create_symlink("links/relative.talvorn", chained);
  const std::pair<std::filesystem::path, std::string> writes[] = {
      {absolute, "through an absolute link"},
      {relative, "through a relative link"},
      {chained, "through a link to a link"},
  };
  for (const auto& [link, text] : writes) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::filesystem::equivalent(write_target(link.string()), real));
    ASSERT_FALSE(write_file_bytes(link.string(), {text.begin(), text.end()}));
    EXPECT_EQ(read_text(real), text);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(folder_names(dir.path() / "etudes"), std::vector<std::string>{"cadre.talvorn"});
  EXPECT_EQ(folder_names(dir.path() / "links"),
            (std::vector<std::string>{"absolute.talvorn", "relative.talvorn"}));
  // A link to a file not written yet creates that file.
  const auto dangling = dir.path() / "new.talvorn";
  std::filesystem::create_symlink("etudes/later.talvorn", dangling);
  ASSERT_FALSE(write_file_bytes(dangling.string(), {'x'}));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(read_text(dir.path() / "etudes" / "later.talvorn"), "x");
  // A link that only the system follows: /proc's name of an open file deleted since, whose text
  // reads "… (deleted)". The open file gets the bytes; no file is made after that text.
  const auto gone = dir.path() / "gone.ppm";
  write_text(gone, "old picture");
  const int fd = ::open(gone.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  EXPECT_FALSE(write_file_bytes("/proc/self/fd/" + std::to_string(fd), {'n', 'e', 'w'}));
  char back[16] = {};
  EXPECT_EQ(::pread(fd, back, sizeof back, 0), 3);
  ::close(fd);
  EXPECT_EQ(std::string(back), "new");
  EXPECT_EQ(folder_names(dir.path()),
            (std::vector<std::string>{"chained.talvorn", "etudes", "links", "new.talvorn"}));
}

/// Whatever step fails, the file that was there stays byte for byte, no temporary file is left,
/// and the error is the system's reason in the interface's language.
TEST(WriteFile, AFailureAtAnyStepLeavesTheOldFileWhole) {
  ScopedFlags flags;
  set_language_flag(0);
  struct Case {
    std::vector<WriteFault> faults;
    const char* french;
  };
  const Case cases[] = {
      // A folder that refuses the temporary file, holding a file that refuses to be written too.
      {{{WriteStep::Create, EACCES}, {WriteStep::Open, EACCES}}, "Permission refusée"},
      {{{WriteStep::Create, EROFS}, {WriteStep::Open, EROFS}}, "Système de fichiers en lecture seule"},
      // No room for a new file is no reason to write over the old one.
      {{{WriteStep::Create, ENOSPC}}, "Plus de place sur le disque"},
      {{{WriteStep::Write, ENOSPC}}, "Plus de place sur le disque"},
      {{{WriteStep::Write, EFBIG}}, "Fichier trop grand (limite de taille des fichiers atteinte)"},
      {{{WriteStep::Sync, EIO}}, "Erreur d'entrée-sortie"},
      {{{WriteStep::Rename, EXDEV}}, "Lien entre deux systèmes de fichiers"},
  };
  const std::vector<std::uint8_t> old = pattern(20000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.french);
    TempDir dir;
    const auto file = dir.path() / "modele.bdf";
    ASSERT_FALSE(write_file_bytes(file.string(), old));
    inject_write_faults(c.faults);
    const auto error = write_file_bytes(file.string(), pattern(32768, 9));
    inject_write_fault(std::nullopt);
    EXPECT_EQ(error, std::optional<std::string>(c.french));
    const std::string kept = read_text(file);
    EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), old);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"modele.bdf"});
  }
  set_language_flag(1);
  EXPECT_EQ(system_error_text(ENOSPC), "No space left on device");
}

/// The inode number of `path`.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(WriteFile, ARegularFileInAWritableFolderIsReplacedThroughATemporaryFile) {
  TempDir dir;
  const auto file = dir.path() / "projet.talvorn";
  write_text(file, "old");
  const ino_t before = inode_of(file);
  ASSERT_FALSE(write_file_bytes(file.string(), {'n', 'e', 'w'}));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_NE(inode_of(file), before) << "the file was written over, not replaced";
}

/// A folder that takes no new file (the temporary one) while its file may be written: the file is
/// written where it is, keeping its inode and permissions.
TEST(WriteFile, AFolderThatRefusesTheTemporaryFileGetsItsFileWrittenInPlace) {
  const std::pair<const char*, WriteFault> cases[] = {
      {"no permission", {WriteStep::Create, EACCES}},
      {"not permitted", {WriteStep::Create, EPERM}},
      {"read-only folder", {WriteStep::Create, EROFS}},
  };
  const std::vector<std::uint8_t> bytes = pattern(32768, 9);
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const auto file = dir.path() / "projet.talvorn";
    ASSERT_FALSE(write_file_bytes(file.string(), pattern(50000, 3)));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const ino_t before = inode_of(file);
    inject_write_fault(fault);
    const auto error = write_file_bytes(file.string(), bytes);
    // A file that is not there yet has nothing to be written in place.
    const auto absent = write_file_bytes((dir.path() / "nouveau.talvorn").string(), bytes);
    inject_write_fault(std::nullopt);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(inode_of(file), before);
    const std::string written = read_text(file);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_TRUE(absent);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"projet.talvorn"});
  }
}

/// In place, the new content goes over the old one only once it is sure to fit, and a failure at
/// any step leaves the old file byte for byte: the room refused (full disk, quota, size limit), a
/// file system that cannot reserve and then fills up, a full disk or an I/O error while the new
/// bytes go over the old ones or beyond them, a failed sync. Whatever the new length, longer,
/// shorter or the same. Only when the old content cannot be put back either is the file lost, and
/// the message says so.
TEST(WriteFile, AWriteInPlaceNeverLeavesLessThanTheOldFile) {
  ScopedFlags flags;
  set_language_flag(1);
  constexpr std::size_t k_old = 150000;
  struct Case {
    const char* name;
    std::size_t new_size;
    std::vector<WriteFault> faults;
    /// None: the write succeeds.
    std::optional<std::string> error;
  };
  const std::string kept = " — the old file is kept";
  const Case cases[] = {
      {"no room for a longer content", 204800, {{WriteStep::Reserve, ENOSPC}},
       "No space left on device" + kept},
      {"over the quota", 204800, {{WriteStep::Reserve, EDQUOT}}, "Disk quota exceeded" + kept},
      {"no room for a shorter one either", 100000, {{WriteStep::Reserve, ENOSPC}},
       "No space left on device" + kept},
      {"over the size limit", 204800, {{WriteStep::Reserve, EFBIG}}, "File too large" + kept},
      {"full disk beyond the old end", 204800, {{WriteStep::Write, ENOSPC}},
       "No space left on device" + kept},
      {"full disk over the old bytes", 100000, {{WriteStep::Write, ENOSPC}},
       "No space left on device" + kept},
      {"I/O error over the old bytes, same length", k_old, {{WriteStep::Write, EIO}},
       "Input/output error" + kept},
      {"cannot reserve, then full disk beyond the old end", 204800,
       {{WriteStep::Reserve, EOPNOTSUPP}, {WriteStep::Write, ENOSPC}},
       "No space left on device" + kept},
      {"cannot reserve, then a shorter content fails over the old bytes", 100000,
       {{WriteStep::Reserve, EOPNOTSUPP}, {WriteStep::Write, EIO}}, "Input/output error" + kept},
      {"failed sync of the longer part", 204800, {{WriteStep::Sync, EIO}},
       "Input/output error" + kept},
      {"failed sync of a shorter content", 100000, {{WriteStep::Sync, EIO}},
       "Input/output error" + kept},
      {"the old content cannot be put back", 100000,
       {{WriteStep::Write, EIO}, {WriteStep::Restore, ENOSPC}},
       "Input/output error; the old content could not be put back (No space left on device): "
       "the file is incomplete"},
      {"longer", 204800, {}, std::nullopt},
      {"shorter", 100000, {}, std::nullopt},
      {"empty", 0, {}, std::nullopt},
      {"cannot reserve, longer", 204800, {{WriteStep::Reserve, EOPNOTSUPP}}, std::nullopt},
      {"cannot reserve, shorter", 100000, {{WriteStep::Reserve, EOPNOTSUPP}}, std::nullopt},
  };
  const std::vector<std::uint8_t> old = pattern(k_old, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / "projet.talvorn";
    ASSERT_FALSE(write_file_bytes(file.string(), old));
    const ino_t before = inode_of(file);
    const std::vector<std::uint8_t> bytes = pattern(c.new_size, 9);
    std::vector<WriteFault> faults = c.faults;
    faults.push_back({WriteStep::Create, EACCES});
    inject_write_faults(faults);
    const auto error = write_file_bytes(file.string(), bytes);
    inject_write_fault(std::nullopt);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(inode_of(file), before);
    const std::string text = read_text(file);
    const std::vector<std::uint8_t> now(text.begin(), text.end());
    if (!c.error) {
      EXPECT_EQ(now, bytes);
    } else if (c.error->find("incomplete") == std::string::npos) {
      EXPECT_EQ(now, old);
    }
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"projet.talvorn"});
  }
  set_language_flag(0);
  TempDir dir;
  const auto file = dir.path() / "projet.talvorn";
  ASSERT_FALSE(write_file_bytes(file.string(), old));
  inject_write_faults({{WriteStep::Create, EROFS}, {WriteStep::Reserve, ENOSPC}});
  EXPECT_EQ(write_file_bytes(file.string(), pattern(204800, 9)),
            std::optional<std::string>("Plus de place sur le disque — l'ancien fichier est conservé"));
  inject_write_faults({{WriteStep::Create, EROFS}, {WriteStep::Write, EIO}, {WriteStep::Restore, EIO}});
  EXPECT_EQ(write_file_bytes(file.string(), pattern(1000, 9)),
            std::optional<std::string>("Erreur d'entrée-sortie ; l'ancien contenu n'a pas pu être "
                                       "remis (Erreur d'entrée-sortie) : le fichier est incomplet"));
  inject_write_fault(std::nullopt);
}

/// A file that may be written but not read back could not be put back after a failed write in
/// place: it is not written. Root reads every file, so a child process writes as another user.
TEST(WriteFile, AFileThatCannotBeReadBackIsNotWrittenInPlace) {
  constexpr uid_t k_other = 65534;  // nobody
  const bool root = ::getuid() == 0;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const auto file = dir.path() / "journal.csv";
  write_text(file, "old lines");
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), k_other, k_other), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(k_other) != 0 || ::setuid(k_other) != 0))
      ::_exit(3);
    if (::access(file.c_str(), R_OK) == 0) ::_exit(4);
    set_language_flag(1);
    inject_write_fault(WriteFault{WriteStep::Create, EACCES});
    const auto error = write_file_bytes(file.string(), {'n', 'e', 'w'});
    ::_exit(error == std::optional<std::string>(
                         "File not replaced: its folder takes no temporary file and it cannot be "
                         "read back to be restored should the write fail")
                ? 0
                : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "could not become user " << k_other;
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "this user reads a file of mode 200";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was not refused with its reason";
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(read_text(file), "old lines");
}

/// A real limit rather than an injected one: under a file-size limit between the old length and
/// the new one, the write in place is refused (by the reservation or by the write past the old
/// end, as the file system has it) and the old file stays whole. In a child process, which the
/// limit concerns.
TEST(WriteFile, AFileSizeLimitRefusesAWriteInPlaceAndKeepsTheOldFile) {
  TempDir dir;
  const auto file = dir.path() / "projet.talvorn";
  const std::vector<std::uint8_t> old = pattern(20000, 5);
  ASSERT_FALSE(write_file_bytes(file.string(), old));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{25000, 25000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    inject_write_fault(WriteFault{WriteStep::Create, EACCES});
    const auto error = write_file_bytes(file.string(), pattern(32768, 1));
    ::_exit(error && error->starts_with(system_error_text(EFBIG) + " — ") ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not report the limit";
  const std::string kept = read_text(file);
  EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), old);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"projet.talvorn"});
}

/// The same with a folder that really is read-only (mode 555) for the user who writes, holding a
/// file of that user. Root may create files anywhere, so a child process writes as another user.
TEST(WriteFile, AWritableFileInAReadOnlyFolderIsReplacedWithTheNewBytes) {
  constexpr uid_t k_other = 65534;  // nobody
  const bool root = ::getuid() == 0;
  TempDir dir;
  const auto folder = dir.path() / "lecture-seule";
  const auto file = folder / "cadre.talvorn";
  write_text(file, "the old project, longer than the new one");
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), k_other, k_other), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const ino_t before = inode_of(file);
  const std::string text = "the new project";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(k_other) != 0 || ::setuid(k_other) != 0))
      ::_exit(3);
    // The folder must refuse this user a new file, or the case is not the one under test.
    const std::string probe = (folder / "probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      ::_exit(4);
    }
    const auto error = write_file_bytes(file.string(), {text.begin(), text.end()});
    ::_exit(error ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "could not become user " << k_other;
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "this user may create files in a mode 555 folder";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failed";
  EXPECT_EQ(read_text(file), text);
  EXPECT_EQ(inode_of(file), before);
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"cadre.talvorn"});
}

/// What `write` (in a child process whose standard output is a pipe) makes reach that pipe, and
/// how the child ended.
struct PipedChild {
  std::string received;
  int status = 0;
};
template <typename Write>
PipedChild through_standard_output(Write write, bool reader_gone = false) {
  int ends[2];
  PipedChild result;
  if (::pipe(ends) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    ::_exit(write());
  }
  ::close(ends[1]);
  if (reader_gone) ::close(ends[0]);
  char buf[65536];
  for (ssize_t n = 0; !reader_gone && (n = ::read(ends[0], buf, sizeof buf)) != 0;) {
    if (n > 0) result.received.append(buf, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  if (!reader_gone) ::close(ends[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

/// A path that names no regular file is written in place: nothing is renamed over a pipe, a
/// terminal or a device, and /dev/stdout reaches whatever the standard output is.
TEST(WriteFile, WhatIsNotARegularFileTakesTheBytesWhereItIs) {
  ScopedFlags flags;
  set_language_flag(1);
  const std::vector<std::uint8_t> picture = pattern(3 * 1500 * 950 / 10, 11);
  {
    SCOPED_TRACE("/dev/stdout into a pipe, more than the pipe holds at once");
    const PipedChild piped = through_standard_output(
        [&] { return write_file_bytes("/dev/stdout", picture) ? 2 : 0; });
    ASSERT_TRUE(WIFEXITED(piped.status));
    EXPECT_EQ(WEXITSTATUS(piped.status), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(piped.received.begin(), piped.received.end()), picture);
  }
  {
    SCOPED_TRACE("/dev/stdout into a pipe whose reader has gone");
    const PipedChild piped = through_standard_output(
        [&] {
          const auto error = write_file_bytes("/dev/stdout", picture);
          return error == std::optional<std::string>(system_error_text(EPIPE)) ? 0 : 2;
        },
        true);
    ASSERT_TRUE(WIFEXITED(piped.status)) << "ended on signal " << WTERMSIG(piped.status);
    EXPECT_EQ(WEXITSTATUS(piped.status), 0) << "the broken pipe was not reported";
  }
  TempDir dir;
  {
    SCOPED_TRACE("a named pipe");
    const auto fifo = dir.path() / "capture.ppm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so that the write finds its reader; the bytes fit in the pipe.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::vector<std::uint8_t> bytes = pattern(20000, 5);
    EXPECT_FALSE(write_file_bytes(fifo.string(), bytes));
    std::vector<std::uint8_t> received(bytes.size() + 1);
    const ssize_t n = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(received, bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  {
    SCOPED_TRACE("a socket, which cannot be opened as a file");
    const auto socket_path = dir.path() / "socket";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(write_file_bytes(socket_path.string(), {'x'}),
              std::optional<std::string>("No such device or address"));
    ::close(s);
    struct stat st {};
    ASSERT_EQ(::lstat(socket_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
  }
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"capture.ppm", "socket"}));
}

/// Under a file-size limit the system refuses the write instead of ending the process; the old
/// file is kept. Run in a child process, which the limit and the signal's disposition concern.
TEST(WriteFile, AFileSizeLimitIsAnErrorNotTheEndOfTheProgram) {
  TempDir dir;
  const auto file = dir.path() / "rapport.html";
  const std::vector<std::uint8_t> old = pattern(20000, 5);
  ASSERT_FALSE(write_file_bytes(file.string(), old));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{25000, 25000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto error = write_file_bytes(file.string(), pattern(32768, 1));
    ::_exit(error && *error == system_error_text(EFBIG) ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not report the limit";
  const std::string kept = read_text(file);
  EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), old);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"rapport.html"});
}

/// Opens the named pipe `fifo` for writing once the test is over or after a long while, whichever
/// comes first, so that a read that waits for a writer (the fault under test) fails the test
/// instead of holding it for ever.
class PipeWriterLater {
 public:
  explicit PipeWriterLater(std::filesystem::path fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          std::unique_lock lock(mutex_);
          done_.wait_for(lock, std::chrono::seconds(20), [this] { return over_; });
          const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}
  PipeWriterLater(const PipeWriterLater&) = delete;
  PipeWriterLater& operator=(const PipeWriterLater&) = delete;
  ~PipeWriterLater() {
    {
      const std::lock_guard lock(mutex_);
      over_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

/// Only a regular file is read, within its bound, and nothing is waited for: a named pipe with or
/// without a writer, a device that never ends, a socket or a folder is refused at once with the
/// path named; a file over the bound too, whether its size says so or it grows past the bound as
/// it is read (those of /proc give no size). The system's own errors keep its text alone.
TEST(ReadFile, OnlyARegularFileIsReadAndOnlyWithinItsBound) {
  ScopedFlags flags;
  set_language_flag(1);
  TempDir dir;
  const auto at = [&](const char* name) { return (dir.path() / name).string(); };
  const std::vector<std::uint8_t> project = pattern(5000, 1);
  {
    std::ofstream(at("cadre.talvorn"), std::ios::binary)
        .write(reinterpret_cast<const char*>(project.data()), static_cast<std::streamsize>(project.size()));
  }
  write_text(at("vide.talvorn"), "");
  write_text(at("1000.stp"), std::string(1000, 'x'));
  write_text(at("1001.stp"), std::string(1001, 'x'));
  write_text(at("huge.talvorn"), "");
  ASSERT_EQ(::truncate(at("huge.talvorn").c_str(), static_cast<off_t>(k_project_read_limit + 1)), 0);
  ASSERT_EQ(::mkfifo(at("sans-ecrivain.talvorn").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(at("avec-ecrivain.talvorn").c_str(), 0600), 0);
  const PipeWriterLater unblock_one(at("sans-ecrivain.talvorn"));
  const PipeWriterLater unblock_other(at("avec-ecrivain.talvorn"));
  // A writer that holds its end open with bytes in the pipe.
  const int writer = ::open(at("avec-ecrivain.talvorn").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "{}", 2), 2);
  std::filesystem::create_symlink("/dev/zero", at("zero.talvorn"));
  std::filesystem::create_directories(at("dossier.talvorn"));
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at("socket").c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    std::uint64_t limit;
    std::optional<std::vector<std::uint8_t>> bytes;
    /// The refusal's reason after "{path} : ", or the system's text when `refused` is false.
    std::string error;
    bool refused = true;
  };
  const std::string pipe = "not a regular file but a named pipe; it is not read";
  const std::string device = "not a regular file but a device; it is not read";
  const Case cases[] = {
      {at("cadre.talvorn"), k_project_read_limit, project, ""},
      {at("vide.talvorn"), k_project_read_limit, std::vector<std::uint8_t>{}, ""},
      {at("1000.stp"), 1000, std::vector<std::uint8_t>(1000, 'x'), ""},
      {at("1001.stp"), 1000, std::nullopt,
       "file too large (1001 bytes, more than the 1000 bytes the program reads); it is not read"},
      {at("huge.talvorn"), k_project_read_limit, std::nullopt,
       "file too large (536870913 bytes, more than the 512 MiB the program reads); it is not "
       "read"},
      {at("sans-ecrivain.talvorn"), k_project_read_limit, std::nullopt, pipe},
      {at("avec-ecrivain.talvorn"), k_project_read_limit, std::nullopt, pipe},
      {"/dev/zero", k_cad_read_limit, std::nullopt, device},
      {"/dev/urandom", k_cad_read_limit, std::nullopt, device},
      {at("zero.talvorn"), k_project_read_limit, std::nullopt, device},
      {at("dossier.talvorn"), k_project_read_limit, std::nullopt,
       "not a regular file but a folder; it is not read"},
      {at("socket"), k_project_read_limit, std::nullopt,
       "not a regular file but a socket; it is not read"},
      {"/proc/self/status", 16, std::nullopt,
       "the file grew past 16 bytes while it was read; it is not read"},
      {at("absent.talvorn"), k_project_read_limit, std::nullopt, "No such file or directory",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto read = read_file_bytes(c.path, c.limit);
    if (c.bytes) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.bytes);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().refused, c.refused);
    EXPECT_EQ(read.error().message, c.refused ? c.path + " : " + c.error : c.error);
  }
  // A file that gives no size is read all the same, within its bound.
  const auto status = read_file_bytes("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_NE(std::string(status->begin(), status->end()).find("Name:"), std::string::npos);
  // The pipe's bytes are still there for their reader.
  char back[4] = {};
  EXPECT_EQ(::read(writer, back, sizeof back), 2);
  ::close(writer);
  ::close(s);

  set_language_flag(0);
  EXPECT_EQ(read_file_bytes(at("sans-ecrivain.talvorn"), k_project_read_limit).error().message,
            at("sans-ecrivain.talvorn") +
                " : ce n'est pas un fichier ordinaire mais un tube nommé ; il n'est pas lu");
  EXPECT_EQ(read_file_bytes("/dev/zero", 1 << 20).error().message,
            "/dev/zero : ce n'est pas un fichier ordinaire mais un périphérique ; il n'est pas lu");
  EXPECT_EQ(read_file_bytes(at("huge.talvorn"), k_project_read_limit).error().message,
            at("huge.talvorn") + " : fichier trop grand (536870913 octets, plus que les 512 Mio "
                                 "que le programme lit) ; il n'est pas lu");
  EXPECT_EQ(read_file_bytes("/proc/self/status", 16).error().message,
            "/proc/self/status : le fichier a dépassé 16 octets pendant sa lecture ; il n'est pas lu");
}

TEST(DisplayPath, ReplacesWhatIsNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"/études/cadre.talvorn", "/études/cadre.talvorn"},
      {"/a\xff" "b", "/a\xEF\xBF\xBD" "b"},
      {"/a\xC3", "/a\xEF\xBF\xBD"},  // cut in the middle of a character
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate's bytes
      {"", ""},
  };
  for (const auto& [native, shown] : cases) {
    SCOPED_TRACE(native);
    EXPECT_EQ(display_path(native), shown);
  }
}

}  // namespace
}  // namespace talvorn::app
