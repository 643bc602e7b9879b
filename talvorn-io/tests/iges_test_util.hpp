// Builds small fixed-format IGES files for the tests: 80-column records with their section
// letters and sequence numbers, and entities laid out over D and P records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace talvorn::io::test {

/// One 80-column record: `content` padded to 72 columns, the section letter, a sequence number.
inline std::string iges_record(const std::string& content, char section, int sequence) {
  std::string line = content.substr(0, 72);
  line.resize(72, ' ');
  line += section;
  line += fmt::format("{:>7}", sequence);
  return line;
}

/// A Global text with the default delimiters, the given sender name (parameter 3, written as
/// Hollerith) and the given unit flag text (parameter 14).
inline std::string iges_global(const std::string& unit_flag = "2",
                               const std::string& sender = "Talvorn test") {
  std::string g = fmt::format("1H,,1H;,{}H{},", sender.size(), sender);
  for (int p = 4; p < 14; ++p) g += ',';
  return g + unit_flag + ",2HMM;";
}

/// An entity to lay out: its parameter text without the type number (the builder adds it and
/// the record delimiter), its transformation pointer, status digits and form.
struct TestEntity {
  int type = 0;
  std::string parameters;
  int transform = 0;
  std::string status = "00000000";
  int form = 0;
};

/// Writes a whole file: a start record, the Global text (cut over 72-column G records), the
/// entities' directory pairs and parameter records (64 columns each), and the terminate record.
inline std::string iges_file(const std::vector<TestEntity>& entities,
                             const std::string& global = iges_global(),
                             const std::string& eol = "\n") {
  std::vector<std::string> lines;
  lines.push_back(iges_record("Test file", 'S', 1));
  int g = 0;
  for (std::size_t at = 0; at < global.size(); at += 72) {
    lines.push_back(iges_record(global.substr(at, 72), 'G', ++g));
  }
  std::vector<std::string> directory;
  std::vector<std::string> parameters;
  int de = 1;
  for (const TestEntity& e : entities) {
    const std::string text = fmt::format("{},{};", e.type, e.parameters);
    const int first = static_cast<int>(parameters.size()) + 1;
    int count = 0;
    for (std::size_t at = 0; at < text.size(); at += 64) {
      std::string chunk = text.substr(at, 64);
      chunk.resize(64, ' ');
      const int p = static_cast<int>(parameters.size()) + 1;
      parameters.push_back(iges_record(chunk + fmt::format("{:>8}", de), 'P', p));
      ++count;
    }
    directory.push_back(iges_record(fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}",
                                                e.type, first, 0, 1, 0, 0, e.transform, 0,
                                                e.status),
                                    'D', de));
    directory.push_back(iges_record(fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}", e.type, 0, 0, count,
                                                e.form),
                                    'D', de + 1));
    de += 2;
  }
  lines.insert(lines.end(), directory.begin(), directory.end());
  lines.insert(lines.end(), parameters.begin(), parameters.end());
  lines.push_back(iges_record(fmt::format("S{:>7}G{:>7}D{:>7}P{:>7}", 1, g,
                                          directory.size(), parameters.size()),
                              'T', 1));
  std::string out;
  for (const std::string& l : lines) out += l + eol;
  return out;
}

}  // namespace talvorn::io::test
