// The application library reaches windows, GL, dialogs and processes only through its platform
// interface: none of its sources outside the native platform layer and the program's entry may
// name them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(Layering, LibrarySourcesCallNoWindowingDialogOrProcess) {
  const std::filesystem::path src = std::filesystem::path(TALVORN_TEST_DATA).parent_path()
                                        .parent_path() / "src";
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  const std::regex forbidden[] = {
      std::regex(R"(#\s*include\s*[<"](GLFW/|GL/|epoxy/|vulkan/|gtk/|gdk/|X11/))"),
      std::regex(R"(#\s*include\s*[<"](windows\.h|unistd\.h|spawn\.h))"),
      std::regex(R"(\b(glfw[A-Z]\w*|vk[A-Z]\w*|gtk_\w+)\s*\()"),
      std::regex(R"(\b(popen|fork|execv\w*|execl\w*|posix_spawn\w*)\s*\()"),
      std::regex(R"(\bsystem\s*\()"),
  };
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(entry.path(), src).generic_string();
    if (rel == "main.cpp" || rel.rfind("platform/native/", 0) == 0) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    ++files;
    // The safe file write needs the POSIX calls of unistd.h (fsync, write, close): the file
    // layer of the platform may include it, and still calls no process function.
    const bool file_layer = rel == "platform/file_io.cpp";
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      for (const std::regex& re : forbidden) {
        if (file_layer && &re == &forbidden[1] && line.find("unistd.h") != std::string::npos) {
          continue;
        }
        EXPECT_FALSE(std::regex_search(line, re)) << rel << ":" << number << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
