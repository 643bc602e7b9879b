// The capture engine run headless: a fake window paints a picture that encodes the view's display
// settings and hands each requested screenshot to the next frame, as the GUI toolkit does.
#include "capture/view_capture.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app_state.hpp"
#include "startup/automation.hpp"
#include "platform/fake_platform.hpp"
#include "platform/file_io.hpp"
#include "platform/frame.hpp"
#include "platform/platform.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/model.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "support/units.hpp"

namespace talvorn::app {
namespace {

// ---------------------------------------------------------------------------------------------
// The fake window

constexpr std::uint32_t k_window_w = 300;  // pixels, 200 points at 1.5 pixels a point
constexpr std::uint32_t k_window_h = 225;
// Pixels per point. It turns the viewport's edges into the pixel bounds that paint_window fills:
// 20 × 1.5 = 30 and 180 × 1.5 = 270 across.
constexpr float k_ppp = 1.5F;
/// The 3D view, points: pixels 30 to 270 across and 15 to 210 down, 240 × 194 once evened.
constexpr RectPoints k_viewport{20.0F, 10.0F, 180.0F, 140.0F};
constexpr std::uint32_t k_view_w = 240;
// The painted view covers rows 15 to 209, which is 195 rows; the capture leaves one out to reach
// an even height.
constexpr std::uint32_t k_view_h = 194;

/// The colour the fake renderer gives the 3D view for a display setting.
std::array<std::uint8_t, 3> view_colour(ColorMode mode, bool deformed,
                                        std::optional<double> phase) {
  // One setting per channel, so a wrong pixel tells which setting was stale. A phase from 0 to 1
  // maps to 0 to 240 (0.25 gives 60), which leaves 255 free to mean that no phase is forced.
  return {static_cast<std::uint8_t>(static_cast<int>(mode) * 30),
          static_cast<std::uint8_t>(deformed ? 200 : 50),
          static_cast<std::uint8_t>(phase ? static_cast<int>(*phase * 240.0 + 0.5) : 255)};
}

// Paints the whole window as rows of RGBA, 300 × 225 × 4 = 270000 bytes. The view's bounds are
// written out here instead of being taken from the application, so a crop at the wrong place picks
// up the surrounding grey. That grey cannot pass for the view, whose green is 200 or 50 and not
// 77.
Bytes paint_window(const ViewState& view) {
  const auto c = view_colour(view.color_mode, view.deformed, view.forced_phase);
  Bytes rgba;
  rgba.reserve(std::size_t{k_window_w} * k_window_h * 4);
  for (std::uint32_t y = 0; y < k_window_h; ++y) {
    for (std::uint32_t x = 0; x < k_window_w; ++x) {
      const bool inside = x >= 30 && x < 270 && y >= 15 && y < 210;
      if (inside) {
        rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
      } else {
        rgba.insert(rgba.end(), {77, 77, 77, 255});
      }
    }
  }
  return rgba;
}

/// Runs frames as the GUI shell does: each frame hands over the pictures asked for in the one
/// before, draws the 3D view (before the capture step, as the panels come first), runs the capture
/// step, and keeps the window as painted in this frame when a picture was asked for.
struct FakeWindow {
  // Pictures asked for in the previous frame, handed to the next capture step. Empty when none was
  // asked for.
  std::vector<Bytes> delivered;
  int frames = 0;
  int screenshots_asked = 0;
  // Turns false for good once a frame with a capture still running, or with a picture asked for,
  // did not also ask for a repaint. Without repaints a real window could stop drawing before the
  // last picture arrives.
  bool repaint_every_frame = true;

  // Plays one frame in the order the capture engine relies on: hand over, draw, step, paint. The
  // hook `between` runs last, once the new picture is stored, so a test can look at the session or
  // change the model before the next frame.
  void frame(AppState& app, const std::function<void(AppState&)>& between = {}) {
    std::vector<RgbaView> views;
    for (const Bytes& b : delivered) views.push_back({k_window_w, k_window_h, b});
    // Copied before the step, because the step may change the view for the next frame. A picture
    // asked for now must show what this frame drew, not the settings just applied.
    const ViewState drawn = app.viewport.view;
    const CaptureRequests r = capture_step(app, views, k_ppp);
    ++frames;
    // Checked after the step, so the frame that takes the last picture and closes the session owes
    // no repaint.
    if (app.capture || r.screenshot) repaint_every_frame = repaint_every_frame && r.repaint;
    std::vector<Bytes> next;
    if (r.screenshot) {
      ++screenshots_asked;
      next.push_back(paint_window(drawn));
    }
    // Replaced only after the step has returned, as `views` was built from these buffers. A frame
    // that asks for nothing leaves the list empty, so a picture is delivered once.
    delivered = std::move(next);
    if (between) between(app);
  }

  /// Frames until the capture ends (at most `limit`).
  void run(AppState& app, int limit = 200) {
    while (app.capture && frames < limit) frame(app);
  }
};

// ---------------------------------------------------------------------------------------------
// Application state with a solved model

struct Solved {
  Model model;
  StaticResults results;
};

/// A cantilever of two segments, fixed at one end, loaded at the other.
Solved solved_cantilever() {
  // Builds the model completely before meshing it: the mesh and the analysis both read it. Nodes
  // stand at x = 0, 500 and 1000, and both segments share one section and one material.
  Solved s;
  Model& m = s.model;
  const Id sec = add_section(m, default_sections()[8]);
  const Id mat = add_material(m, default_materials()[1]);
  const Id a = add_node(m, {0, 0, 0});
  const Id b = add_node(m, {500, 0, 0});
  const Id c = add_node(m, {1000, 0, 0});
  for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, c}}) {
    const Id seg = add_segment(m, p, q);
    m.segments.at(seg).section = sec;
    m.segments.at(seg).material = mat;
  }
  LoadCase lc;
  lc.name = "Bout";
  // All six degrees of freedom of the first node are held at zero, which leaves the structure no
  // free movement for the static analysis.
  lc.supports = {Support{a, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}};
  lc.loads = {NodalForce{c, {0, 0, -500}}};
  const Id id = add_load_case(m, lc);
  const FeMesh mesh = build_fe_mesh(m);
  // Solves the one load case just added. The caller pairs these results with the model by copying
  // its revision.
  s.results = run_static_analysis(m, mesh, {id}, no_progress());
  return s;
}

// Gives each test an application with a solved model, current results, a known viewport and an
// output folder of its own. The language flag and the platform events are process-wide, so both
// are put in order before and after a test.
class ViewCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_language_ = language_flag();
    // The expected messages are the English ones. Events left by earlier code are then taken and
    // dropped, since the tests count exactly how many a capture posts.
    set_language_flag(1);
    (void)take_platform_events();
    platform_ = std::make_shared<FakePlatform>();
    app_.platform = platform_;
    app_.viewport.viewport_rect = k_viewport;
    // Solved once per process, by the first test that gets here, then copied into each application
    // so that a test may change its own model and results.
    static const Solved solved = solved_cantilever();
    app_.doc.model = solved.model;
    app_.doc.results = solved.results;
    // Marks the results as those of this model; when the two revisions differ, a capture ends with
    // an error in place of a file.
    app_.doc.results_revision = app_.doc.model.revision;
    // The process number and the test's name keep apart runs and tests that go on at the same
    // time.
    dir_ = std::filesystem::temp_directory_path() /
           ("talvorn_view_capture_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    set_language_flag(saved_language_);
    (void)take_platform_events();
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  AppState app_;
  std::shared_ptr<FakePlatform> platform_;
  std::filesystem::path dir_;
  std::uint8_t saved_language_ = 0;
};

// Compares the captured picture with one uniform colour. The size is asserted first; a failed
// assertion leaves this function only, and the calling test goes on. Wrong pixels are counted and
// reported once, rather than as up to 240 × 194 = 46560 separate failures.
void expect_view_shows(const CapturedFrame& image, const std::array<std::uint8_t, 3>& colour) {
  ASSERT_EQ(image.width, k_view_w);
  ASSERT_EQ(image.height, k_view_h);
  std::size_t wrong = 0;
  for (std::size_t p = 0; p < image.rgb.size(); p += 3) {
    if (image.rgb[p] != colour[0] || image.rgb[p + 1] != colour[1] ||
        image.rgb[p + 2] != colour[2]) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0U) << "pixels of another setting, or of the window around the view";
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so the caller's
// own checks on the contents fail.
std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------------------------
// Capture sessions

TEST_F(ViewCapture, EachPictureShowsTheFrameAppliedBeforeItsRequest) {
  // These settings differ from those of the last step, which is deformed with phase 0 and another
  // colour mode, so the checks at the end see whether the view was put back or merely left as the
  // last picture had it.
  app_.viewport.view.color_mode = ColorMode::BySection;
  app_.viewport.view.deformed = false;
  app_.viewport.view.animate = true;
  app_.viewport.view.forced_phase = 0.25;
  // The steps change colour mode, deformation and phase together, and one has no phase at all, so
  // a picture taken a frame early or late has the wrong colour.
  const std::vector<CaptureStep> steps = {{0.5, "a", true, ColorMode::VonMises},
                                          {std::nullopt, "b", false, ColorMode::SafetyFactor},
                                          {0.0, "c", true, ColorMode::Displacement}};
  start_capture(app_, steps, CaptureGif{8, path("x.gif")});
  ASSERT_TRUE(app_.capture);
  EXPECT_FALSE(app_.viewport.view.animate) << "the animation stops while the capture runs";

  // Keep the pictures as they arrive: the session is gone once the last one is in.
  std::vector<CapturedFrame> seen;
  FakeWindow window;
  while (app_.capture && window.frames < 20) {
    window.frame(app_, [&](AppState& app) {
      // Copied after each frame while the session lives. The frame that takes the third picture
      // also ends the session, so the last copy holds the first two.
      if (app.capture) seen = app.capture->images;
    });
  }
  ASSERT_FALSE(app_.capture);
  EXPECT_EQ(window.screenshots_asked, 3);
  // Frames 2, 4 and 6 ask for a picture and frames 3, 5 and 7 take it, each taking frame but the
  // last also moving on to the next step.
  EXPECT_EQ(window.frames, 7) << "two frames per picture, and the one that takes the last";
  EXPECT_TRUE(window.repaint_every_frame);
  ASSERT_EQ(seen.size(), 2U);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].caption, steps[i].label);
    expect_view_shows(seen[i], view_colour(steps[i].color_mode, steps[i].deformed, steps[i].phase));
  }
  // The view as it was.
  EXPECT_EQ(app_.viewport.view.color_mode, ColorMode::BySection);
  EXPECT_FALSE(app_.viewport.view.deformed);
  EXPECT_TRUE(app_.viewport.view.animate);
  EXPECT_EQ(app_.viewport.view.forced_phase, 0.25);
}

TEST_F(ViewCapture, PicturesThatArriveUnaskedAreDropped) {
  start_capture(app_, animation_frames(2, ColorMode::VonMises), CaptureGif{8, path("x.gif")});
  // A stray picture before any request, then two in one frame.
  std::vector<Bytes> stray = {paint_window(app_.viewport.view)};
  std::vector<RgbaView> views = {{k_window_w, k_window_h, stray[0]}};
  // Nothing has been asked for yet, so this picture must not count as the first frame's.
  capture_step(app_, views, k_ppp);
  ASSERT_TRUE(app_.capture);
  EXPECT_FALSE(app_.capture->awaiting_screenshot) << "first the view shows the frame";
  capture_step(app_, {}, k_ppp);
  EXPECT_TRUE(app_.capture->images.empty());
  EXPECT_TRUE(app_.capture->awaiting_screenshot);
  const Bytes first = paint_window(app_.viewport.view);
  ViewState other = app_.viewport.view;
  // Only the colour mode differs, which changes the red channel and is enough to tell which of the
  // two pictures was kept.
  other.color_mode = ColorMode::Uniform;
  const Bytes second = paint_window(other);
  views = {{k_window_w, k_window_h, first}, {k_window_w, k_window_h, second}};
  // One request takes one picture: the first is stored, the second dropped. The session stays
  // open, as the second of its two frames is still to come.
  capture_step(app_, views, k_ppp);
  ASSERT_TRUE(app_.capture);
  ASSERT_EQ(app_.capture->images.size(), 1U);
  expect_view_shows(app_.capture->images[0], view_colour(ColorMode::VonMises, true, 0.0));
}

TEST_F(ViewCapture, ASecondStartOrAnEmptyListIsIgnored) {
  // With no frames there would be no last picture to end the session, so none is opened.
  start_capture(app_, {}, CaptureGif{8, path("x.gif")});
  EXPECT_FALSE(app_.capture);
  start_report_capture(app_, path("r.html"));
  ASSERT_TRUE(app_.capture);
  start_animation_capture(app_, path("a.gif"), AnimationFormat::Gif);
  // The running report keeps its target and its three frames; the 24 of the refused animation do
  // not replace or join them.
  EXPECT_TRUE(std::holds_alternative<CaptureReport>(app_.capture->target));
  EXPECT_EQ(app_.capture->frames.size(), 3U);
  EXPECT_EQ(app_.status, "Animation: 24 frames being captured…") << "announced even when refused";
}

TEST_F(ViewCapture, AnimationFramesCoverOneCycle) {
  const auto frames = animation_frames(24, ColorMode::Displacement);
  ASSERT_EQ(frames.size(), 24U);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].label, "t" + std::to_string(i));
    // The phases run from 0 to 23/24 and stop short of 1, which would show the same position as 0
    // and make a looping animation pause there.
    EXPECT_EQ(frames[i].phase, i / 24.0);
    EXPECT_TRUE(frames[i].deformed);
    EXPECT_EQ(frames[i].color_mode, ColorMode::Displacement);
  }
}

// ---------------------------------------------------------------------------------------------
// Animations written

constexpr const char* k_gif_colours = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.n_frames, im.info.get("loop"), im.size[0], im.size[1])
for i in range(im.n_frames):
    im.seek(i)
    print(im.info["duration"], *im.convert("RGB").getpixel((im.size[0] // 2, im.size[1] // 2)))
)PY";

// Returns what the command prints on standard output, or an empty string when it cannot be
// started. The exit status is not looked at, so callers compare the text. Lines longer than the
// buffer arrive in pieces and are joined again.
std::string run_output(const std::string& cmd) {
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) out += buf.data();
  ::pclose(pipe);
  return out;
}

TEST_F(ViewCapture, GifExportWritesTwentyFourFramesInPhaseOrder) {
  // The check reads the file back with an independent decoder; where Python or that library is
  // missing, the test is skipped instead of failed.
  if (std::system("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-pil is not installed";
  }
  app_.viewport.view.color_mode = ColorMode::VonMises;
  app_.viewport.view.deformed = true;
  const std::string file = path("animation.gif");
  start_animation_capture(app_, file, AnimationFormat::Gif);
  EXPECT_EQ(app_.status, "Animation: 24 frames being captured…");
  FakeWindow window;
  window.run(app_);
  ASSERT_FALSE(app_.capture);
  // The message is dereferenced only when the expectation fails, which is just when it holds a
  // value.
  EXPECT_FALSE(app_.windows.error_message) << *app_.windows.error_message;

  const std::vector<PlatformEvent> events = take_platform_events();
  ASSERT_EQ(events.size(), 1U);
  const auto* written = std::get_if<FileWritten>(&events[0]);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->kind, FileKind::AnimationGif);
  EXPECT_EQ(written->path, file);
  EXPECT_EQ(written->status, "Export finished (24 frames) : " + file);
  // An export started from the menu opens its file once written; the fake platform records the
  // path instead of launching a program.
  EXPECT_EQ(platform_->opened_with_default_application, std::vector<std::string>{file});

  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python reads it.
  std::ofstream(dir_ / "read.py") << k_gif_colours;
  std::ostringstream want;
  // First line: 24 frames, loop count 0 (repeat without end) and the picture's size.
  want << "24 0 " << k_view_w << " " << k_view_h << "\n";
  for (int i = 0; i < 24; ++i) {
    const auto c = view_colour(ColorMode::VonMises, true, i / 24.0);
    // Each frame lasts 80 ms and shows its own colour at the centre. Blue rises by 10 a frame,
    // from 0 to 230, so a swapped or repeated frame shows. The braces turn the bytes into
    // integers, which would otherwise print as characters.
    want << "80 " << int{c[0]} << " " << int{c[1]} << " " << int{c[2]} << "\n";
  }
  EXPECT_EQ(run_output("/usr/bin/python3 " + (dir_ / "read.py").string() + " " + file), want.str());
}

TEST_F(ViewCapture, AviExportIsWrittenWithItsFrames) {
  const std::string file = path("animation.avi");
  start_animation_capture(app_, file, AnimationFormat::Avi);
  FakeWindow window;
  window.run(app_);
  ASSERT_FALSE(app_.capture);
  EXPECT_FALSE(app_.windows.error_message);
  const std::vector<PlatformEvent> events = take_platform_events();
  ASSERT_EQ(events.size(), 1U);
  ASSERT_TRUE(std::holds_alternative<FileWritten>(events[0]));
  EXPECT_EQ(std::get<FileWritten>(events[0]).kind, FileKind::AnimationAvi);
  const std::string avi = read_file(file);
  // Asserted before the fixed offsets below are read, the last of which reaches byte 135.
  ASSERT_GT(avi.size(), 228U);
  EXPECT_EQ(avi.substr(0, 4), "RIFF");
  // Reads four bytes as a little-endian number, highest byte first: F0 00 00 00 gives 240.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(avi[at + k]);
    return v;
  };
  // In the AVI layout the main header holds the frame count at 48 and the width and height at 64
  // and 68; offset 132 falls on the rate in the stream header.
  EXPECT_EQ(u32(48), 24U);
  EXPECT_EQ(u32(64), k_view_w);
  EXPECT_EQ(u32(68), k_view_h);
  EXPECT_EQ(u32(132), 12U);
}

// ---------------------------------------------------------------------------------------------
// The report's views

struct DecodedRgb {
  // The size stays 0 × 0 when the decoding fails, so the size check in expect_view_shows catches
  // it.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgb;
};

/// A PNG given as Base64, decoded by libpng.
DecodedRgb decode_png_rgb(const std::string& base64) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes png;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char ch : base64) {
    if (ch == '=') break;
    // Expects characters of the alphabet only; the caller cuts the text to them. Older bits are
    // shifted out at the top, which does no harm because at most 12 are pending. For "YQ==", 24
    // and 16 give 1552 on 12 bits, and 1552 >> 4 is 97, the letter a; the 4 bits left over are
    // padding.
    acc = acc << 6 | static_cast<std::uint32_t>(alphabet.find(ch));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      png.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  png_image image{};
  // libpng requires a zeroed structure with its version set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  DecodedRgb out;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return out;
  // Set after the header is read, which fills in the image's own format, and before the size is
  // computed, which depends on it: three bytes a pixel here.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

TEST_F(ViewCapture, ReportHoldsItsThreeViewsAndRestoresTheView) {
  app_.viewport.view.color_mode = ColorMode::BySection;
  app_.viewport.view.deformed = false;
  const std::string file = path("rapport.html");
  start_report_capture(app_, file);
  FakeWindow window;
  window.run(app_);
  ASSERT_FALSE(app_.capture);
  EXPECT_FALSE(app_.windows.error_message) << *app_.windows.error_message;
  EXPECT_EQ(app_.viewport.view.color_mode, ColorMode::BySection);
  EXPECT_FALSE(app_.viewport.view.deformed);

  const std::vector<PlatformEvent> events = take_platform_events();
  ASSERT_EQ(events.size(), 1U);
  const auto* written = std::get_if<FileWritten>(&events[0]);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->kind, FileKind::HtmlReport);
  EXPECT_EQ(written->status, "Export finished (3 frames) : " + file);

  const std::string html = read_file(file);
  // Captions and colours in the order the report must hold them. No view forces a phase, so blue
  // is 255 in all three.
  const std::pair<const char*, std::array<std::uint8_t, 3>> views[] = {
      {"von Mises stresses on the deformed shape", view_colour(ColorMode::VonMises, true, {})},
      {"Displacements |u| on the deformed shape", view_colour(ColorMode::Displacement, true, {})},
      {"Safety factor", view_colour(ColorMode::SafetyFactor, false, {})}};
  const std::string marker = "data:image/png;base64,";
  std::size_t at = 0;
  for (const auto& [caption, colour] : views) {
    SCOPED_TRACE(caption);
    EXPECT_NE(html.find(caption), std::string::npos);
    // The search resumes after the previous picture, which ties each colour to its place in the
    // report. The caption is looked for in the whole text.
    at = html.find(marker, at);
    ASSERT_NE(at, std::string::npos);
    at += marker.size();
    // The padding sign belongs to the set, so the first character outside it is the one that
    // closes the data in the page.
    const std::size_t end = html.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", at);
    const DecodedRgb image = decode_png_rgb(html.substr(at, end - at));
    // The caption is left empty, as expect_view_shows compares size and pixels only.
    CapturedFrame frame{"", image.width, image.height, image.rgb};
    expect_view_shows(frame, colour);
  }
  EXPECT_EQ(html.find(marker, at), std::string::npos) << "three views only";
  // An unsaved project is titled with the name it would first be saved under.
  EXPECT_NE(html.find(" — projet</h1>"), std::string::npos);
}

// The report carries the project's name, whatever the name chosen for its own file.
TEST_F(ViewCapture, ReportIsTitledWithTheProjectsName) {
  // Only the path is set; no project file is written, so the title has to come from the name.
  app_.doc.project_path = std::filesystem::path(path("portique_final.talvorn"));
  const std::string file = path("envoi du 3 mars.html");
  start_report_capture(app_, file);
  FakeWindow window;
  window.run(app_);
  ASSERT_FALSE(app_.windows.error_message) << *app_.windows.error_message;
  const std::string html = read_file(file);
  EXPECT_NE(html.find("<title>portique_final — "), std::string::npos);
  EXPECT_NE(html.find(" — portique_final</h1>"), std::string::npos);
  // The report's own file name must appear nowhere in the page.
  EXPECT_EQ(html.find("envoi"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Captures that must write nothing

TEST_F(ViewCapture, ACaptureOverAChangedModelOrLostResultsWritesNothing) {
  struct Case {
    const char* name;
    bool report;
    // The change made while the capture runs, called between two frames.
    std::function<void(AppState&)> during;
    std::string error;
  };
  const std::string stale = "Results no longer match the model — re-solve.";
  const Case cases[] = {
      {"report, model edited", true, [](AppState& a) { ++a.doc.model.revision; }, stale},
      {"report, model edited and re-solved", true,
       [](AppState& a) {
         ++a.doc.model.revision;
         // The results are current again, yet the capture must still refuse: pictures from before
         // and after the change would show two different models in one file.
         a.doc.results_revision = a.doc.model.revision;
       },
       stale},
      {"report, results removed", true, [](AppState& a) { a.doc.results.reset(); }, "No results."},
      {"gif, model edited", false, [](AppState& a) { ++a.doc.model.revision; }, stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case, because the change spoils the model or the results for the
    // next one.
    AppState app;
    app.platform = platform_;
    app.viewport.viewport_rect = k_viewport;
    app.doc.model = app_.doc.model;
    app.doc.results = app_.doc.results;
    app.doc.results_revision = app.doc.model.revision;
    app.viewport.view.color_mode = ColorMode::ByMaterial;
    const std::string file = path(c.report ? "r.html" : "a.gif");
    if (c.report) {
      start_report_capture(app, file);
    } else {
      start_animation_capture(app, file, AnimationFormat::Gif);
    }
    FakeWindow window;
    window.frame(app);
    // After two frames the first picture has been asked for but not taken, so the change falls in
    // the middle of the session.
    window.frame(app);
    ASSERT_TRUE(app.capture);
    c.during(app);  // between two frames, with pictures still to come
    window.run(app);
    ASSERT_FALSE(app.capture);
    EXPECT_EQ(app.windows.error_message, c.error);
    // The view is put back after a refused capture too.
    EXPECT_EQ(app.viewport.view.color_mode, ColorMode::ByMaterial);
    EXPECT_TRUE(take_platform_events().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(ViewCapture, AnEncoderErrorIsShownAndNothingWritten) {
  // A viewport outside the window: every picture is empty, which no encoder takes.
  for (const int kind : {0, 1, 2}) {
    const bool report = kind == 0;
    SCOPED_TRACE(kind);
    app_.windows.error_message.reset();
    // In pixels this begins at 750 on both axes, far past a window of 300 × 225.
    app_.viewport.viewport_rect = {500, 500, 600, 600};
    const std::string file = path(report ? "r.html" : kind == 1 ? "a.avi" : "a.gif");
    if (report) {
      start_report_capture(app_, file);
    } else {
      start_animation_capture(app_, file, kind == 1 ? AnimationFormat::Avi : AnimationFormat::Gif);
    }
    FakeWindow window;
    window.run(app_);
    ASSERT_FALSE(app_.capture);
    // The encoder's error goes straight to the error window and posts no event, unlike a failed
    // write, which arrives as a Failed event.
    ASSERT_TRUE(app_.windows.error_message);
    EXPECT_FALSE(app_.windows.error_message->empty());
    EXPECT_TRUE(take_platform_events().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(Base64, EncodesWithPadding) {
  // Inputs of one to four bytes cover each amount of padding. The bytes above 127 would show a
  // sign extension, and the zero bytes need an explicit length because a plain C string would end
  // at the first.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"a", "YQ=="},         {"ab", "YWI="},
      {"abc", "YWJj"},   {"abcd", "YWJjZA=="},  {"\xFF\xFE\xFD", "//79"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="}, {"Talvorn 0.55.1", "VGFsdm9ybiAwLjU1LjE="}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(out);
    EXPECT_EQ(base64_encode(Bytes(in.begin(), in.end())), out);
  }
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

// ---------------------------------------------------------------------------------------------
// The frame loop's entry points

TEST_F(ViewCapture, TheFrameStepAsksForScreenshotsAndRepaints) {
  Frame idle;
  run_capture(app_, idle);
  EXPECT_FALSE(idle.screenshot_requested);
  EXPECT_FALSE(idle.repaint_after) << "nothing while no capture runs";

  capture_animation(app_, CaptureRequest::Avi, dir_ / "animation.avi");
  ASSERT_TRUE(app_.capture);
  int frames = 0;
  std::vector<WindowPicture> pending;
  // The limit stops the loop if the capture never ends; the frame count below then fails.
  while (app_.capture && frames < 100) {
    Frame frame;
    frame.screenshots = std::move(pending);
    // Puts the moved-from vector back into a known empty state before it is filled again.
    pending.clear();
    // The settings drawn in this frame, copied before the step can replace them, as in FakeWindow.
    const ViewState drawn = app_.viewport.view;
    run_capture(app_, frame);
    ++frames;
    // Expected of the closing frame as well, which FakeWindow leaves out of its own check.
    EXPECT_EQ(frame.repaint_after, std::chrono::milliseconds{0});
    if (frame.screenshot_requested) {
      pending.push_back(
          {static_cast<int>(k_window_w), static_cast<int>(k_window_h), paint_window(drawn)});
    }
  }
  EXPECT_EQ(frames, 2 * 12 + 1) << "12 frames for the scripted animation";
  const std::vector<PlatformEvent> events = take_platform_events();
  ASSERT_EQ(events.size(), 1U);
  ASSERT_TRUE(std::holds_alternative<FileWritten>(events[0]));
  EXPECT_EQ(std::get<FileWritten>(events[0]).status,
            "Export finished (12 frames) : " + (dir_ / "animation.avi").string());
}

TEST_F(ViewCapture, AnUnreadableWindowEndsTheCaptureWithAnError) {
  capture_animation(app_, CaptureRequest::Gif, dir_ / "a.gif");
  bool asked = false;
  // A picture nobody asked for is dropped, so the unreadable one must wait until a request is out.
  // The request comes in the second frame; the bound keeps a failure from looping.
  for (int i = 0; i < 4 && !asked; ++i) {
    Frame frame;
    run_capture(app_, frame);
    asked = frame.screenshot_requested;
  }
  ASSERT_TRUE(asked);
  Frame answer;
  // A default picture, without size or pixels, stands for a window that could not be read.
  answer.screenshots.push_back(WindowPicture{});
  run_capture(app_, answer);
  EXPECT_FALSE(app_.capture);
  ASSERT_TRUE(app_.windows.error_message);
  EXPECT_EQ(*app_.windows.error_message,
            "Capture impossible: the window's picture cannot be read.");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.gif"));
  EXPECT_TRUE(app_.scripted_output_failed) << "a scripted capture that writes nothing says so";
}

TEST_F(ViewCapture, ScriptedCapturesPickTheirTarget) {
  capture_animation(app_, CaptureRequest::Gif, dir_ / "a.gif");
  ASSERT_TRUE(app_.capture);
  EXPECT_EQ(app_.capture->frames.size(), 12U);
  EXPECT_EQ(app_.capture->target, (CaptureTarget{CaptureGif{8, (dir_ / "a.gif").string()}}));
  EXPECT_TRUE(app_.status.empty()) << "the scripted capture announces nothing";
  // A start is ignored while a session runs, so the checks below would prove nothing if this one
  // stayed open.
  app_.capture.reset();
  // Neither value names an animation format, so no session may start.
  for (const CaptureRequest other : {CaptureRequest::Report, CaptureRequest::Other}) {
    capture_animation(app_, other, dir_ / "a.gif");
    EXPECT_FALSE(app_.capture);
  }
  capture_report(app_, dir_ / "rapport.html");
  ASSERT_TRUE(app_.capture);
  EXPECT_EQ(app_.capture->target, (CaptureTarget{CaptureReport{(dir_ / "rapport.html").string()}}));
}

// A capture started by the automation variables writes its file and opens nothing in another
// program; one that cannot write shows the failure as the menu's export does and marks the run's
// outputs as failed. The menu's exports go on opening what they wrote.
TEST_F(ViewCapture, AScriptedCaptureOpensNothingAndMarksAFailedWrite) {
  const struct {
    const char* name;
    // Starts the capture through the entry point under test; the file name carries no extension,
    // so the format comes from this call alone.
    std::function<void(AppState&, const std::string&)> start;
    bool scripted;
  } cases[] = {
      {"scripted gif",
       [](AppState& app, const std::string& file) {
         capture_animation(app, CaptureRequest::Gif, file);
       },
       true},
      {"scripted avi",
       [](AppState& app, const std::string& file) {
         capture_animation(app, CaptureRequest::Avi, file);
       },
       true},
      {"scripted report",
       [](AppState& app, const std::string& file) { capture_report(app, file); }, true},
      {"menu gif",
       [](AppState& app, const std::string& file) {
         start_animation_capture(app, file, AnimationFormat::Gif);
       },
       false},
      {"menu report",
       [](AppState& app, const std::string& file) { start_report_capture(app, file); }, false},
  };
  for (const auto& c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", full disk" : ", written"));
      // The application and the platform are shared by all the rounds, so traces of the previous
      // one are cleared first.
      platform_->opened_with_default_application.clear();
      app_.scripted_output_failed = false;
      app_.windows.error_message.reset();
      const std::string file = path(std::string("sortie_") + (fails ? "pleine" : "ecrite"));
      // The file names repeat from case to case; a file left by an earlier round would upset the
      // check on whether this one exists.
      std::filesystem::remove(file);
      c.start(app_, file);
      ASSERT_TRUE(app_.capture);
      EXPECT_EQ(app_.capture->scripted, c.scripted);
      // Set before the run because the file is written once the last picture is in.
      if (fails) inject_write_fault(WriteFault{WriteStep::Write, ENOSPC});
      FakeWindow window;
      window.run(app_);
      // Cleared before the first assertion, which may leave the test early and would otherwise
      // pass the fault on to later tests.
      inject_write_fault(std::nullopt);
      ASSERT_FALSE(app_.capture);
      const std::vector<PlatformEvent> events = take_platform_events();
      ASSERT_EQ(events.size(), 1U);
      if (fails) {
        const auto* failed = std::get_if<Failed>(&events[0]);
        ASSERT_NE(failed, nullptr);
        // The path and the system's reason, in the interface's language, as the menu's export.
        EXPECT_EQ(failed->message, file + " : No space left on device");
        EXPECT_FALSE(std::filesystem::exists(file));
        // The mark follows the way the capture was started: a failed menu export is reported to
        // the user but does not fail the run's outputs.
        EXPECT_EQ(app_.scripted_output_failed, c.scripted);
        EXPECT_TRUE(platform_->opened_with_default_application.empty());
      } else {
        ASSERT_NE(std::get_if<FileWritten>(&events[0]), nullptr);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_FALSE(app_.scripted_output_failed);
        const std::vector<std::string> opened =
            c.scripted ? std::vector<std::string>{} : std::vector<std::string>{file};
        EXPECT_EQ(platform_->opened_with_default_application, opened);
      }
    }
  }
}

}  // namespace
}  // namespace talvorn::app
