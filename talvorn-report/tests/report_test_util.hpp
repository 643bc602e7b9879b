// Test helpers of the report library: golden files, inline SVG extraction and the XML check,
// external programs, and small models.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/recovery.hpp"

namespace talvorn::report::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline bool updating_golden() {
  const char* v = std::getenv("TALVORN_UPDATE_GOLDEN");
  return v && std::string_view(v) == "1";
}

/// Compares `text` with tests/data/`name` byte for byte, naming the first differing line; with
/// TALVORN_UPDATE_GOLDEN=1 the file is rewritten instead.
inline void expect_golden(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(TALVORN_TEST_DATA) / name;
  if (updating_golden()) {
    write_file(path, text);
    std::printf("rewrote %s\n", path.string().c_str());
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " is missing; run with TALVORN_UPDATE_GOLDEN=1";
  const std::string want = read_file(path);
  if (want == text) return;
  std::size_t line = 1, i = 0;
  while (i < want.size() && i < text.size() && want[i] == text[i]) {
    if (want[i] == '\n') ++line;
    ++i;
  }
  const auto around = [](const std::string& s, std::size_t at) {
    const std::size_t from = at > 80 ? at - 80 : 0;
    return s.substr(from, 160);
  };
  ADD_FAILURE() << name << " differs from the golden file at line " << line << ", byte " << i
                << "\n want: " << around(want, i) << "\n got:  " << around(text, i)
                << "\n(TALVORN_UPDATE_GOLDEN=1 rewrites the golden files)";
}

/// Every inline `<svg ...>...</svg>` of a document, in order.
inline std::vector<std::string> inline_svgs(const std::string& doc) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = doc.find("<svg", at)) != std::string::npos) {
    const std::size_t end = doc.find("</svg>", at);
    if (end == std::string::npos) {
      out.push_back(doc.substr(at));
      break;
    }
    out.push_back(doc.substr(at, end + 6 - at));
    at = end + 6;
  }
  return out;
}

inline int count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// A program on the PATH or at a usual place, or nothing.
inline std::optional<std::string> find_program(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.find('/') != std::string::npos) {
      if (fs::exists(name)) return name;
      continue;
    }
    const std::string probe = "command -v " + name + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return name;
  }
  return std::nullopt;
}

/// A fresh, empty folder under the temporary directory, private to this process (CTest runs
/// the tests of the binary as parallel processes).
inline fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() /
                       ("talvorn_report_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

/// The real python3 interpreter (asked once, so that a launcher script in front of it is paid
/// for only once), or nothing.
inline const std::optional<std::string>& python_executable() {
  static const std::optional<std::string> path = []() -> std::optional<std::string> {
    const auto launcher = find_program({"python3"});
    if (!launcher) return std::nullopt;
    const fs::path out = fresh_dir("python_path") / "path.txt";
    const std::string cmd = *launcher + " -c 'import sys; print(sys.executable)' > '" +
                            out.string() + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    std::string p = read_file(out);
    fs::remove_all(out.parent_path());
    if (rc != 0) return launcher;
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
    return p.empty() || !fs::exists(p) ? launcher : std::optional<std::string>(p);
  }();
  return path;
}

/// Parses every fragment with python3's XML parser; the parser's complaint, empty when all are
/// well-formed. Nothing when python3 is absent.
inline std::optional<std::string> xml_problems(const std::vector<std::string>& fragments,
                                               const std::string& tag) {
  const auto python = python_executable();
  if (!python) return std::nullopt;
  const fs::path dir = fresh_dir("xml_" + tag);
  std::string files;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const fs::path f = dir / ("fragment" + std::to_string(i) + ".svg");
    write_file(f, fragments[i]);
    files += " '" + f.string() + "'";
  }
  const fs::path script = dir / "check.py";
  write_file(script,
             "import sys\nimport xml.etree.ElementTree as ET\nbad = 0\n"
             "for f in sys.argv[1:]:\n"
             "    try:\n        ET.parse(f)\n"
             "    except ET.ParseError as e:\n        print(f, e)\n        bad += 1\n"
             "sys.exit(1 if bad else 0)\n");
  const fs::path log = dir / "log.txt";
  const std::string cmd = *python + " '" + script.string() + "'" + files + " > '" + log.string() +
                          "' 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string complaint = rc == 0 ? std::string() : "python3: " + read_file(log);
  fs::remove_all(dir);
  return complaint;
}

/// A model with one steel, one round tube and the given nodes; `beam` adds a segment using both.
struct SmallModel {
  Model model;
  Id steel = 0;
  Id tube = 0;
  SmallModel() {
    steel = add_material(model, {"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0});
    tube = add_section(model, {"Tube 42", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  }
  Id node(double x, double y, double z) { return add_node(model, {x, y, z}); }
  Id beam(Id a, Id b, std::uint32_t subdivisions = 1) {
    const Id s = add_segment(model, a, b);
    Segment& seg = model.segments.at(s);
    seg.section = tube;
    seg.material = steel;
    seg.subdivisions = subdivisions;
    return s;
  }
};

/// A case result shaped for `mesh`: zero displacements, every element present with zero
/// stations (safety factor 999).
inline CaseResult empty_result(const FeMesh& mesh) {
  CaseResult r;
  r.displacements.assign(mesh.nodes.size(), {});
  r.elements.assign(mesh.elements.size(), ElementResult{});
  return r;
}

}  // namespace talvorn::report::testing
