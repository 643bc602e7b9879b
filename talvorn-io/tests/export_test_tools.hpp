// Helpers of the writer tests: golden-file comparison and independent readers run through the
// system's Python (VTK, gmsh).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace talvorn::io::test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

/// Compares `text` with tests/data/golden/<name> byte for byte. With TALVORN_UPDATE_GOLDEN set
/// the file is rewritten instead (then review the diff before committing it).
inline void expect_golden(const std::string& name, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(TALVORN_TEST_DATA) / "golden" / name;
  if (std::getenv("TALVORN_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    write_text(path, text);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden file " << path;
  const std::string want = read_text(path);
  if (want == text) return;
  std::size_t i = 0;
  while (i < want.size() && i < text.size() && want[i] == text[i]) ++i;
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
  ADD_FAILURE() << name << " differs from its golden file from line " << line << " (byte " << i
                << ")\nwant: " << want.substr(i, 80) << "\n got: " << text.substr(i, 80);
}

/// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            ("talvorn_" + tag + "_" + std::to_string(std::rand()) + "_" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The Debian interpreter, whose packages (python3-vtk9, python3-gmsh) the tests read with; a
/// Python earlier on PATH may not see them.
inline const char* system_python() { return "/usr/bin/python3"; }

/// Whether the system Python can import `module`.
inline bool python_has(const std::string& module) {
  if (!std::filesystem::exists(system_python())) return false;
  const std::string cmd =
      std::string(system_python()) + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct RunResult {
  int status = -1;
  std::string output;
};

/// Runs `script` (saved in `dir`) with the arguments given; standard output and error together.
inline RunResult run_python(const std::filesystem::path& dir, const std::string& script,
                            const std::string& args) {
  const auto file = dir / "check.py";
  write_text(file, script);
  const std::string cmd =
      std::string(system_python()) + " " + file.string() + " " + args + " 2>&1";
  RunResult r;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe)) r.output += buf.data();
  r.status = ::pclose(pipe);
  return r;
}

}  // namespace talvorn::io::test
