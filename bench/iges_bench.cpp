// Benchmark of the IGES reader on a generated frame: lines under a shared placement, half of
// them dependent members of composite curves.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "talvorn/io/iges.hpp"

namespace {

// Generates an IGES file in memory and times its reading. Each line is cut or padded to 72
// columns, then takes its section letter and a 7-wide sequence number, 80 columns in all.
// Directory and parameter lines grow side by side in separate strings, because the file holds one
// whole section after the other. The generated text is read once and its curves counted before
// timing begins.
std::string record(const std::string& content, char section, int sequence) {
  std::string line = content.substr(0, 72);
  line.resize(72, ' ');
  return line + section + fmt::format("{:>7}\n", sequence);
}

// `n` lines (n even): one placement, then pairs of dependent lines each claimed by a composite.
std::string frame_file(int n) {
  std::string directory;
  std::string parameters;
  // Each entity takes two directory lines but one parameter line, so de moves by 2 and stays odd
  // while p moves by 1.
  int de = 1;
  int p = 1;
  const auto add = [&](int type, const std::string& params, int transform, const char* status) {
    const std::string text = fmt::format("{},{};", type, params);
    directory += record(fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}", type, p, 0, 1,
                                    0, 0, transform, 0, status),
                        'D', de);
    directory += record(fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}", type, 0, 0, 1, 0), 'D', de + 1);
    std::string chunk = text;
    // This would also cut a longer text, so an entity's parameters must fit in 64 columns. The
    // next 8 point back to its directory entry.
    chunk.resize(64, ' ');
    parameters += record(chunk + fmt::format("{:>8}", de), 'P', p++);
    de += 2;
  };
  // Must come first: it takes directory entry 1, which the lines below name as their transform. It
  // maps (x, y) to (10 - y, x).
  add(124, "0.,-1.,0.,10.,1.,0.,0.,0.,0.,0.,1.,0.", 0, "00000000");
  for (int i = 0; i < n / 2; ++i) {
    const double x = 100.0 * i;
    add(110, fmt::format("{},0.,0.,{},100.,0.", x, x + 100.0), 1, "00010000");
    add(110, fmt::format("{},100.,0.,{},0.,0.", x + 100.0, x + 100.0), 1, "00010000");
    // By now de is past both lines, so de - 4 and de - 2 are their entries: 3 and 5 for the first
    // pair, when de is 7.
    add(102, fmt::format("2,{},{}", de - 4, de - 2), 0, "00000000");
  }
  return record("frame", 'S', 1) + record("1H,,1H;,,,,,,,,,,,,2,2HMM;", 'G', 1) + directory +
         parameters + record("", 'T', 1);
}

void BM_ReadIges(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = frame_file(n);
  const auto check = talvorn::io::read_iges(text);
  if (!check || check->curves.size() != static_cast<std::size_t>(n)) {
    state.SkipWithError("the generated frame does not read back");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(talvorn::io::read_iges(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadIges)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
