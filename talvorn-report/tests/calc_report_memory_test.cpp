// The calculation report copies each value once: a huge model name costs about its own size in
// the document, not a multiple of it. Counted with the global allocation functions of this
// test binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "report_test_util.hpp"
#include "sample_frame.hpp"
#include "talvorn/report/calc_report.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocated{0};

}  // namespace

// GCC takes the free() below for a mismatch once the replaced operator new is inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocated.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace talvorn::report {
namespace {

// Names of any size are shortened before they reach the page: a model name of megabytes costs
// one look at its first characters, not a copy.
TEST(CalcReportMemory, AHugeNameIsNotCopied) {
  testing::SampleFrame f;
  std::string name(4u << 20, 'a');
  for (std::size_t i = 0; i < name.size(); i += 64) name[i] = '<';  // some of it escaped
  f.model.sections.at(f.tube).name = name;
  g_allocated = 0;
  g_counting = true;
  const auto doc = write_calc_report(f.model, f.results, name, true, {}, f.report_time());
  g_counting = false;
  ASSERT_TRUE(doc);
  EXPECT_LT(doc->size(), 200'000u);
  EXPECT_LE(g_allocated.load(), std::size_t{2} << 20);
}

// Values go in whole, whatever bytes they hold, the render's own markers among them.
TEST(CalcReportMemory, ValuesHoldingAnyBytesComeOutWhole) {
  const testing::SampleFrame f;
  for (const std::string& name : {std::string("\x01" "0\x02"), std::string("a\x01" "7\x03<b>"), std::string("\x01")}) {
    SCOPED_TRACE(name);
    const auto doc = write_calc_report(f.model, f.results, name, false, {}, f.report_time());
    ASSERT_TRUE(doc);
    std::string escaped;
    for (const char c : name) escaped += c == '<' ? std::string("&#60;") : c == '>' ? std::string("&#62;") : std::string(1, c);
    EXPECT_NE(doc->find("<title>" + escaped + " — Rapport Talvorn</title>"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvorn::report
