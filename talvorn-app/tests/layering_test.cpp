// The application library reaches windows, GL, dialogs and processes only through its platform
// interface: none of its sources outside the native platform layer, the two scene renderers and the
// program's entry may name them. Likewise the environment is read and files are written only in the platform layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

/// Reading the environment, or writing, creating, renaming or removing a file or folder.
const std::regex k_system_access[] = {
    std::regex(R"(\b(secure_)?getenv\s*\()"),
    std::regex(R"(\benviron\b)"),
    std::regex(R"(\b(ofstream|fstream|basic_ofstream|basic_fstream)\b\s*[\w({<])"),
    std::regex(R"(\b(fopen|freopen|fdopen|fwrite|fputs|fputc|mkstemp|mkdir|creat|unlink|truncate|ftruncate)\s*\()"),
    std::regex(R"((^|[^:\w])::(open|openat|write|rename|remove)\s*\()"),
    std::regex(R"(\bstd::(rename|fopen)\s*\()"),
    std::regex(R"(filesystem::(create_director\w*|create_\w*link|rename|remove\w*|copy\w*|permissions|resize_file)\s*\()"),
};

/// The code of a line without its `//` comment.
std::string code_of(const std::string& line) {
  const std::size_t comment = line.find("//");
  return comment == std::string::npos ? line : line.substr(0, comment);
}

bool reaches_the_system(const std::string& line) {
  const std::string code = code_of(line);
  for (const std::regex& re : k_system_access) {
    if (std::regex_search(code, re)) return true;
  }
  return false;
}

TEST(Layering, SystemAccessPatternsTellReadsAndWritesFromOtherCode) {
  const struct {
    const char* line;
    bool caught;
  } cases[] = {
      {"  const char* v = std::getenv(\"TALVORN_X\");", true},
      {"  if (getenv(name)) return;", true},
      {"  auto v = secure_getenv(name);", true},
      {"  for (char** e = environ; *e; ++e) {}", true},
      {"  std::ofstream out(path);", true},
      {"  std::ofstream{path} << text;", true},
      {"  std::fstream file(path, std::ios::out);", true},
      {"  FILE* f = std::fopen(path, \"wb\");", true},
      {"  fwrite(data, 1, n, f);", true},
      {"  const int fd = ::open(path, O_WRONLY);", true},
      {"  ::write(fd, data, n);", true},
      {"  std::rename(from, to);", true},
      {"  std::filesystem::create_directories(dir, ec);", true},
      {"  std::filesystem::remove(path, ec);", true},
      {"  std::filesystem::rename(from, to);", true},
      {"  std::filesystem::copy_file(from, to);", true},
      {"#include <fstream>", false},
      {"  std::ifstream in(path);", false},
      {"  v.erase(std::remove(v.begin(), v.end(), 0), v.end());", false},
      {"  const auto folder = env_raw(\"XDG_CONFIG_HOME\");", false},
      {"  (void)create_folders(dir);", false},
      {"  write_file_bytes(path, bytes);", false},
      {"  // no getenv( here, and no std::ofstream out(path) either", false},
      {"  const std::string environment_text;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(reaches_the_system(c.line), c.caught);
  }
}

TEST(Layering, OnlyThePlatformLayerReadsTheEnvironmentOrWritesFiles) {
  const std::filesystem::path src = std::filesystem::path(TALVORN_TEST_DATA).parent_path()
                                        .parent_path() / "src";
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(entry.path(), src).generic_string();
    if (rel.rfind("platform/", 0) == 0) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      EXPECT_FALSE(reaches_the_system(line)) << rel << ":" << number << ": " << line;
    }
  }
  EXPECT_GT(files, 10);
}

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
    // The two scene renderers draw with OpenGL and Vulkan; they open no window and are linked
    // only into the program.
    if (rel.rfind("viewport/render/gl_scene_renderer.", 0) == 0 ||
        rel.rfind("viewport/render/vulkan_scene_renderer.", 0) == 0) {
      continue;
    }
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
