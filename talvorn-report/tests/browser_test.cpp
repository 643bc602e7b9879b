// Both documents opened in headless Chromium: each renders to a screenshot, and the study page's
// metric buttons switch the charts. Skipped when Chromium is not installed.
#include <gtest/gtest.h>

#include <regex>

#include "report_test_util.hpp"
#include "sample_frame.hpp"

namespace talvorn::report {
namespace {

namespace fs = std::filesystem;
using testing::fresh_dir;
using testing::read_file;
using testing::write_file;

// Gives an empty optional when none of these programs is found, which the fixture turns into a
// skip.
std::optional<std::string> chromium() {
  return testing::find_program({"chromium", "chromium-browser", "/usr/lib/chromium/chromium"});
}

/// Runs Chromium headless on `page` with `mode` (--screenshot=... or --dump-dom), a fresh
/// profile and nothing from the network; stdout goes to `out`.
int run_chromium(const std::string& program, const fs::path& dir, const std::string& mode,
                 const fs::path& page, const fs::path& out) {
  // Cleared before the run and again after it, so no state passes from one launch to the next,
  // even if an earlier run was cut short.
  const fs::path profile = dir / "profile";
  fs::remove_all(profile);
  fs::create_directories(profile);
  // The command goes through the shell, so paths are put in single quotes and must not contain one
  // themselves. The time limit turns a browser that hangs into a non-zero status, and stderr is
  // kept in a file for the failure messages.
  const std::string cmd = "timeout 90 " + program +
                          " --headless --no-sandbox --disable-gpu --disable-background-networking"
                          " --disable-component-update --disable-sync --no-first-run"
                          " --user-data-dir='" + profile.string() + "' " + mode + " 'file://" +
                          page.string() + "' > '" + out.string() + "' 2> '" +
                          (dir / "stderr.txt").string() + "'";
  const int rc = std::system(cmd.c_str());
  fs::remove_all(profile);
  return rc;
}

class Browser : public ::testing::Test {
 protected:
  // A skip raised in SetUp prevents the test body from running, so the bodies may dereference
  // program_ without a check.
  void SetUp() override {
    program_ = chromium();
    if (!program_) GTEST_SKIP() << "Chromium is not installed; the browser checks are skipped";
  }
  std::optional<std::string> program_;
};

TEST_F(Browser, BothDocumentsRenderToScreenshots) {
  static const testing::SampleFrame f;
  // Starting from a fresh directory means that a screenshot found later was made by this run.
  const fs::path dir = fresh_dir("browser_shots");
  const struct {
    const char* name;
    std::string doc;
  } docs[] = {{"rapport", f.calc_report(true)}, {"etude", f.study_page(false)}};
  for (const auto& d : docs) {
    SCOPED_TRACE(d.name);
    const fs::path page = dir / (std::string(d.name) + ".html");
    const fs::path shot = dir / (std::string(d.name) + ".png");
    write_file(page, d.doc);
    const int rc = run_chromium(*program_, dir, "--hide-scrollbars --window-size=1280,2400"
                                " --screenshot='" + shot.string() + "'", page, dir / "out.txt");
    // The status alone does not prove that a picture was written, so the file is checked
    // separately. Both assertions end the test at the first failing document and show what the
    // browser reported.
    ASSERT_EQ(rc, 0) << read_file(dir / "stderr.txt");
    ASSERT_TRUE(fs::exists(shot)) << read_file(dir / "stderr.txt");
    const std::string png = read_file(shot);
    EXPECT_TRUE(png.starts_with("\x89PNG"));
    EXPECT_GT(png.size(), 20000u);  // a blank page compresses to far less
    std::printf("screenshot: %s\n", shot.string().c_str());
  }
}

TEST_F(Browser, MetricButtonsSwitchTheCharts) {
  static const testing::SampleFrame f;
  const fs::path dir = fresh_dir("browser_dom");
  const std::string doc = f.study_page(true);
  const fs::path page = dir / "etude.html";
  const fs::path dom = dir / "dom.html";

  // As loaded: displacement charts shown, stress charts hidden.
  write_file(page, doc);
  ASSERT_EQ(run_chromium(*program_, dir, "--dump-dom", page, dom), 0)
      << read_file(dir / "stderr.txt");
  std::string text = read_file(dom);
  // Matches only a group without a style attribute, which is how write_chart writes a displacement
  // chart. The pattern for hidden charts also tolerates the spacing and semicolon a browser may
  // use when it writes the style back.
  const std::regex shown_u(R"re(<g class="chart" data-metric="u">)re");
  const std::regex hidden_s(R"re(<g class="chart" data-metric="s" style="display: ?none;?">)re");
  // The sample is expected to give two charts per metric; a change to its cases or sensors changes
  // this number.
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), shown_u), {}), 2);
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), hidden_s), {}), 2);

  // A click on the stress button, made by a script placed after the page's own.
  std::string clicked = doc;
  const std::string click = "<script>document.getElementById(\"b-s\").click();</script>\n";
  // Inserting before the last closing body tag puts the click after the page's own script, whose
  // listeners must be attached for it to have any effect.
  clicked.insert(clicked.rfind("</body>"), click);
  write_file(page, clicked);
  // The dump shows the document after its scripts have run, so the effect of the click is visible
  // in the text.
  ASSERT_EQ(run_chromium(*program_, dir, "--dump-dom", page, dom), 0)
      << read_file(dir / "stderr.txt");
  text = read_file(dom);
  const std::regex hidden_u(R"re(<g class="chart" data-metric="u" style="display: ?none;?">)re");
  // Showing a chart sets its display to an empty string, which may leave an empty style attribute
  // behind; both forms are accepted.
  const std::regex shown_s(R"re(<g class="chart" data-metric="s"( style="")?>)re");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), hidden_u), {}), 2) << text;
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), shown_s), {}), 2) << text;
  // The buttons must follow the charts, since their pressed state is set by the same function of
  // the page.
  EXPECT_NE(text.find("<button id=\"b-u\" aria-pressed=\"false\">"), std::string::npos);
  EXPECT_NE(text.find("<button id=\"b-s\" aria-pressed=\"true\">"), std::string::npos);

  // And back to the displacement.
  clicked.insert(clicked.rfind("</body>"),
                 "<script>document.getElementById(\"b-u\").click();</script>\n");
  // The second click is inserted after the first, again before the last closing tag, so the page
  // goes to stress and then returns to displacement.
  write_file(page, clicked);
  ASSERT_EQ(run_chromium(*program_, dir, "--dump-dom", page, dom), 0);
  text = read_file(dom);
  const std::regex shown_u_again(R"re(<g class="chart" data-metric="u"( style="")?>)re");
  // The displacement groups have now been hidden and shown again, so the strict pattern used at
  // load may no longer fit; the stress groups are back to the hidden form.
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), shown_u_again), {}), 2);
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), hidden_s), {}), 2);
  EXPECT_NE(text.find("<button id=\"b-u\" aria-pressed=\"true\">"), std::string::npos);
}

}  // namespace
}  // namespace talvorn::report
