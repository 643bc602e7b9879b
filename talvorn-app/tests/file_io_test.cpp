#include "platform/file_io.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/platform.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(ReplaceFile, ReplacesWholeAndKeepsThePermissions) {
  TempDir dir;
  const auto file = dir.path() / "cadre.talvorn";
  write_text(file, "old contents, longer than the new ones");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  EXPECT_FALSE(replace_file_bytes(file.string(), {'n', 'e', 'w'}));
  EXPECT_EQ(read_text(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  // A new file, and an empty one.
  EXPECT_FALSE(replace_file_bytes((dir.path() / "empty").string(), {}));
  EXPECT_EQ(read_text(dir.path() / "empty"), "");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2U) << "no temporary file is left";
  // A folder that is not there, and a target that is a folder.
  EXPECT_EQ(replace_file_bytes((dir.path() / "absent" / "x").string(), {'x'}),
            std::optional<std::string>("No such file or directory"));
  std::filesystem::create_directories(dir.path() / "folder");
  EXPECT_TRUE(replace_file_bytes((dir.path() / "folder").string(), {'x'}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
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
