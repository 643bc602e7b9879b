// The application library reaches windows, GL, dialogs and processes only through its platform
// interface: none of its sources outside the native platform layer, the two scene renderers and the
// program's entry may name them. Likewise the environment is read and files are written only in the
// platform layer: the program's variables are read once, into the record that `main` hands down,
// and the libraries below the application read none.
// Its own includes run one way: the state includes only the records it is made of, and the
// viewport and the panels never reach up to the state, the frame loop, the start-up or the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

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

/// Reading the environment (the first two patterns of `k_system_access`).
bool reads_the_environment(const std::string& line) {
  const std::string code = code_of(line);
  return std::regex_search(code, k_system_access[0]) || std::regex_search(code, k_system_access[1]);
}

/// One of the program's variables named as a bare string, "TALVORN_…": handed to a lookup, it
/// would read the variable past the environment record. A name that opens a braced pair is not a
/// read: the variables added to a child process's environment ({"TALVORN_FALLBACK", "1"}), or a
/// table that names a variable for a message. The environment record's reader is called from
/// `main` alone, once.
bool reads_a_variable_by_name(const std::string& line) {
  static const std::regex name(R"re("TALVORN_[A-Z0-9_]*")re");
  static const std::regex pair_key(R"re(\{\s*"TALVORN_[A-Z0-9_]*"\s*,)re");
  static const std::regex reader(R"(\bread_program_environment\s*\()");
  const std::string code = std::regex_replace(code_of(line), pair_key, "{,");
  return std::regex_search(code, name) || std::regex_search(code, reader);
}

/// The sources of a folder of the project, given relative to its root, with their paths relative
/// to that folder.
std::vector<std::pair<std::string, std::filesystem::path>> sources_under(const char* folder) {
  const std::filesystem::path root =
      std::filesystem::path(TALVORN_TEST_DATA).parent_path().parent_path().parent_path();
  const std::filesystem::path dir = root / folder;
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    files.emplace_back(std::filesystem::relative(entry.path(), dir).generic_string(),
                       entry.path());
  }
  return files;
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

TEST(Layering, VariableNamesTellReadsFromNamesGivenToOthers) {
  const struct {
    const char* line;
    bool caught;
  } cases[] = {
      {"  if (env_set(\"TALVORN_NO_SPLASH\")) return;", true},
      {"  const auto folder = lookup(\"TALVORN_EXPORT\");", true},
      {"  for (const char* name : {\"TALVORN_SCREENSHOT\", \"TALVORN_CAPTURE\"}) {", true},
      {"  constexpr const char* k_variable = \"TALVORN_FAKE_POINTER\";", true},
      {"  const auto found = vars.find(\"TALVORN_MIRROR\");", true},
      {"  return names[\"TALVORN_HIDE\"];", true},
      {"  if (lookup({\"TALVORN_MODAL\"})) run_modal_analysis(app);", true},
      {"  const ProgramEnvironment environment = read_program_environment();", true},
      {"  relaunch({{\"TALVORN_RENDERER\", \"vulk\"}, {\"TALVORN_FALLBACK\", \"1\"}});", false},
      {"      {\"TALVORN_SCREENSHOT_DELAY_S\", \"seconds before the screenshot\"},", false},
      {"  log(\"TALVORN_SCREENSHOT_DELAY_S is not a number\");", false},
      {"  if (vars.screenshot) state.waited_for_capture = false;", false},
      {"  // TALVORN_WIREFRAME is read once, as \"TALVORN_WIREFRAME\" in the record", false},
      {"inline constexpr std::string_view k_window_title = \"Talvorn \" TALVORN_VERSION;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(reads_a_variable_by_name(c.line), c.caught);
  }
}

TEST(Layering, OnlyTheEnvironmentRecordNamesTheVariablesItReads) {
  int files = 0;
  for (const auto& [rel, path] : sources_under("talvorn-app/src")) {
    if (rel.rfind("platform/environment.", 0) == 0) continue;
    ++files;
    const bool entry = rel == "main.cpp";
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // The program's entry reads the record, once.
      if (entry && line.find("= read_program_environment();") != std::string::npos) continue;
      EXPECT_FALSE(reads_a_variable_by_name(line)) << rel << ":" << number << ": " << line;
    }
  }
  EXPECT_GT(files, 10);
}

TEST(Layering, TheLibrariesBelowTheApplicationReadNoEnvironment) {
  // The interface library is handed the desktop's variables by the program.
  for (const char* folder : {"talvorn-core/src", "talvorn-core/include", "talvorn-io/src",
                             "talvorn-io/include", "talvorn-report/src",
                             "talvorn-report/include", "oskelde/src", "oskelde/include"}) {
    const auto files = sources_under(folder);
    EXPECT_FALSE(files.empty()) << folder;
    for (const auto& [rel, path] : files) {
      std::ifstream in(path);
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        ++number;
        EXPECT_FALSE(reads_the_environment(line)) << folder << "/" << rel << ":" << number << ": "
                                                  << line;
      }
    }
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

/// The headers of the records the state is made of, and of the data types they hold: what the
/// state's header, and the commands, may include of the folders above them.
const std::vector<std::string> k_record_headers = {
    "commands/document.hpp",
    "commands/edit_scope.hpp",
    "jobs/jobs.hpp",
    "panels/panels_record.hpp",
    "panels/panel_scope.hpp",
    "windows/windows_record.hpp",
    "viewport/viewport_record.hpp",
    "viewport/viewport_scope.hpp",
    "viewport/view_state.hpp",
    "viewport/viewport_state.hpp",
    "viewport/camera.hpp",
    "viewport/picking.hpp",
    "viewport/pick_target.hpp",
    "viewport/render/renderer.hpp",
    "viewport/render/scene_cache.hpp",
    "viewport/render/gl_renderer_slot.hpp",
};

/// What the files of a part of the application may not include: headers starting with one of
/// `forbidden`, unless they are record headers and `records_allowed`.
struct IncludeRule {
  /// A folder ("viewport/") or a file ("app_state.hpp") of the sources.
  std::string part;
  std::vector<std::string> forbidden;
  bool records_allowed = false;
};

const std::vector<IncludeRule> k_include_rules = {
    // The 3D view is drawn from its own record and the few others it is handed.
    {"viewport/",
     {"app_state.hpp", "frame_update.hpp", "startup/", "windows/", "panels/", "jobs/"}},
    // The panels take the records they show and change.
    {"panels/", {"app_state.hpp", "frame_update.hpp", "startup/", "windows/"}, true},
    // The commands change the document; the viewport and the panels call them.
    {"commands/", {"frame_update.hpp", "startup/", "windows/", "panels/", "viewport/"}, true},
    // The state is made of the records, and of nothing that draws.
    {"app_state.hpp",
     {"frame_update.hpp", "startup/", "windows/", "panels/", "viewport/", "commands/", "jobs/",
      "capture/view_capture.hpp"},
     true},
    {"support/",
     {"app_state.hpp", "frame_update.hpp", "startup/", "windows/", "panels/", "viewport/",
      "commands/", "jobs/", "capture/", "preferences/"}},
};

/// Includes that stand against the rules for a reason: the menu bar shows the brand of the About
/// window.
const std::vector<std::pair<std::string, std::string>> k_include_exceptions = {
    {"panels/menus.cpp", "windows/splash.hpp"},
};

/// The header named by an `#include "..."` line, or an empty text.
std::string included_header(const std::string& line) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::smatch m;
  return std::regex_search(line, m, include) ? m[1].str() : std::string();
}

/// The rule of `file` that forbids `header`, if any: its part, else an empty text.
std::string broken_rule(const std::string& file, const std::string& header) {
  for (const IncludeRule& rule : k_include_rules) {
    const bool in_part =
        rule.part.back() == '/' ? file.rfind(rule.part, 0) == 0 : file == rule.part;
    if (!in_part) continue;
    for (const std::string& prefix : rule.forbidden) {
      if (header.rfind(prefix, 0) != 0) continue;
      const bool record = std::find(k_record_headers.begin(), k_record_headers.end(), header) !=
                          k_record_headers.end();
      if (rule.records_allowed && record) continue;
      // A part may include its own folder's headers.
      if (rule.part.back() == '/' && header.rfind(rule.part, 0) == 0) continue;
      return rule.part;
    }
  }
  return {};
}

TEST(Layering, IncludeRulesTellUpwardIncludesFromOthers) {
  const struct {
    const char* file;
    const char* line;
    bool broken;
  } cases[] = {
      {"viewport/tools.cpp", "#include \"app_state.hpp\"", true},
      {"viewport/render/scene.cpp", "#include \"panels/left.hpp\"", true},
      {"viewport/hover.cpp", "  #  include \"windows/splash.hpp\"", true},
      {"viewport/tools.cpp", "#include \"commands/edit_commands.hpp\"", false},
      {"viewport/tools.cpp", "#include \"viewport/picking.hpp\"", false},
      {"panels/left.cpp", "#include \"startup/automation.hpp\"", true},
      {"panels/left.cpp", "#include \"viewport/view_state.hpp\"", false},
      {"panels/left.cpp", "#include \"windows/splash.hpp\"", true},
      {"panels/panel_scope.hpp", "#include \"windows/windows_record.hpp\"", false},
      {"commands/undo.cpp", "#include \"viewport/tools.hpp\"", true},
      {"commands/undo.cpp", "#include \"viewport/viewport_record.hpp\"", false},
      {"app_state.hpp", "#include \"viewport/viewport.hpp\"", true},
      {"app_state.hpp", "#include \"viewport/viewport_record.hpp\"", false},
      {"app_state.hpp", "#include \"startup/automation.hpp\"", true},
      {"app_state.cpp", "#include \"startup/automation.hpp\"", false},
      {"support/units.cpp", "#include \"app_state.hpp\"", true},
      {"viewport/tools.cpp", "// #include \"app_state.hpp\" would reach up", false},
      {"viewport/tools.cpp", "#include <app_state.hpp>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    EXPECT_EQ(!broken_rule(c.file, included_header(c.line)).empty(), c.broken);
  }
}

TEST(Layering, NoIncludeRunsBackUpTheApplicationsLayers) {
  const std::filesystem::path src =
      std::filesystem::path(TALVORN_TEST_DATA).parent_path().parent_path() / "src";
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(entry.path(), src).generic_string();
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string header = included_header(line);
      if (header.empty()) continue;
      if (std::find(k_include_exceptions.begin(), k_include_exceptions.end(),
                    std::make_pair(rel, header)) != k_include_exceptions.end()) {
        continue;
      }
      EXPECT_EQ(broken_rule(rel, header), "") << rel << ":" << number << ": " << line;
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
