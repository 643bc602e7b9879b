#include "platform/file_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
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
}

/// Whatever step fails, the file that was there stays byte for byte, no temporary file is left,
/// and the error is the system's reason in the interface's language.
TEST(WriteFile, AFailureAtAnyStepLeavesTheOldFileWhole) {
  ScopedFlags flags;
  set_language_flag(0);
  struct Case {
    WriteStep step;
    int error;
    const char* french;
  };
  const Case cases[] = {
      {WriteStep::Create, EACCES, "Permission refusée"},
      {WriteStep::Create, EROFS, "Système de fichiers en lecture seule"},
      {WriteStep::Write, ENOSPC, "Plus de place sur le disque"},
      {WriteStep::Write, EFBIG, "Fichier trop grand (limite de taille des fichiers atteinte)"},
      {WriteStep::Sync, EIO, "Erreur d'entrée-sortie"},
      {WriteStep::Rename, EXDEV, "Lien entre deux systèmes de fichiers"},
  };
  const std::vector<std::uint8_t> old = pattern(20000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.french);
    TempDir dir;
    const auto file = dir.path() / "modele.bdf";
    ASSERT_FALSE(write_file_bytes(file.string(), old));
    inject_write_fault(WriteFault{c.step, c.error});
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
