/*
 * Checks how the automation variables are read and how the per-frame hooks act on them. The hooks
 * take the time, the frame and the variables as arguments, so the tests build frames by hand and
 * need no window. What must last from one frame to the next sits in a FrameHookState, which is why
 * some tests pass one state through a series of frames. The last part uses the application fixture
 * to check when a capture still holds the screenshot back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "app_state.hpp"
#include "startup/automation.hpp"
#include "test_support.hpp"

namespace talvorn::app {
namespace {

TEST(Automation, ReadingIds) {
  // Blanks around the number and a single plus directly before the digits are accepted; a minus is
  // refused even for 0. The last two rows sit on each side of the 64-bit limit: one more than the
  // largest value gives no id instead of wrapping round to 0.
  const struct {
    const char* piece;
    std::optional<Id> id;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"  12\t", 12},
      {"+ 7", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {"++7", std::nullopt},
      {"7a", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(parse_id(c.piece), c.id);
  }
  // A piece that is no id is dropped and the rest is kept: this text splits into 4, an empty
  // piece, 9 and foo, which leaves 4 and 9.
  EXPECT_EQ(parse_id_list("4,,9,foo"), (std::vector<Id>{4, 9}));
  EXPECT_EQ(parse_id_list("3, 5 ,x"), (std::vector<Id>{3, 5}));
  EXPECT_EQ(parse_id_list(""), std::vector<Id>{});
  EXPECT_EQ(parse_id_list(",2,"), std::vector<Id>{2});
}

TEST(Automation, MirrorValues) {
  using Ids = std::vector<Id>;
  // The plane is matched whatever its case, but without trimming. No colon, or nothing after it,
  // gives no list at all, whereas xy:foo gives a list that is present but empty. The two must stay
  // apart, or a list of bad ids would read like a request without one.
  const struct {
    const char* value;
    std::optional<MirrorRequest> expected;
  } cases[] = {
      {"XY", MirrorRequest{MirrorPlane::Xy, std::nullopt}},
      {"xy:", MirrorRequest{MirrorPlane::Xy, std::nullopt}},
      {"xy:3, 5 ,x", MirrorRequest{MirrorPlane::Xy, Ids{3, 5}}},
      {"Xz:", MirrorRequest{MirrorPlane::Xz, std::nullopt}},
      {"yZ:2", MirrorRequest{MirrorPlane::Yz, Ids{2}}},
      {"xy:foo", MirrorRequest{MirrorPlane::Xy, Ids{}}},
      {"zx", std::nullopt},
      {" xy", std::nullopt},
      {"", std::nullopt},
      {"xyz:1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_mirror(c.value), c.expected);
  }
}

TEST(Automation, ScreenshotDelay) {
  // A value counts only if the whole text is a number; otherwise the delay is 1.0 second. Unlike
  // ids, blanks are not trimmed, so " 2" gives 1.0. A negative delay is passed on as it is.
  const struct {
    std::optional<std::string> value;
    double seconds;
  } cases[] = {
      {std::nullopt, 1.0}, {"2.5", 2.5}, {"0", 0.0}, {"+3", 3.0},   {"word", 1.0},
      {" 2", 1.0},         {"2 ", 1.0},  {"", 1.0},  {"1e1", 10.0}, {"-1", -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    EXPECT_DOUBLE_EQ(screenshot_delay(c.value), c.seconds);
  }
}

TEST(Automation, PpmOfASmallPicture) {
  WindowPicture picture;
  picture.width = 4;
  picture.height = 2;
  // Each byte is ten times its pixel's index plus its channel, so a wrong offset shows in the
  // value. The header takes 11 bytes and 8 pixels of 3 bytes take 24, which makes 35. Byte 34 is
  // the blue of pixel 7, that is 72.
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) picture.rgba.push_back(static_cast<std::uint8_t>(i * 10 + k));
  }
  const std::string ppm = ppm_bytes(picture);
  ASSERT_EQ(ppm.size(), 35u);
  EXPECT_EQ(ppm.substr(0, 11), "P6\n4 2\n255\n");
  // Alpha is dropped: the second pixel starts at its red byte, 10.
  EXPECT_EQ(static_cast<int>(ppm[11 + 3]), 10);
  EXPECT_EQ(static_cast<int>(ppm[34]), 72);
}

TEST(Automation, ScreenshotHookWaitsAsksOnceThenWritesAndEnds) {
  const testing::TempDir scratch;
  const auto& dir = scratch.path();
  const std::string path = (dir / "shot.ppm").string();
  FrameHookState state;
  AutomationVariables env;
  env.screenshot = path;
  env.screenshot_delay = "2.5";

  Frame early;
  early.input_time = 2.4;
  EXPECT_FALSE(screenshot_hook(early, state, env));
  EXPECT_FALSE(early.screenshot_requested);
  // The hook asks for another frame itself; otherwise an idle window might not draw again when the
  // delay ends.
  EXPECT_EQ(early.repaint_after, std::chrono::milliseconds{200});

  Frame after;
  after.input_time = 2.6;
  EXPECT_FALSE(screenshot_hook(after, state, env));
  EXPECT_TRUE(after.screenshot_requested);
  Frame again;
  again.input_time = 3.0;
  EXPECT_FALSE(screenshot_hook(again, state, env));
  EXPECT_FALSE(again.screenshot_requested) << "asked once per process";
  EXPECT_TRUE(again.repaint_after);

  Frame delivered;
  delivered.screenshots.push_back(WindowPicture{1, 1, {1, 2, 3, 4}});
  // Only the first picture is written: the file checked below is 1 by 1, not 2 by 1.
  delivered.screenshots.push_back(WindowPicture{2, 1, {0, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(screenshot_hook(delivered, state, env));
  EXPECT_EQ(delivered.exit_code, 0);
  EXPECT_EQ(testing::read_text(path), std::string("P6\n1 1\n255\n\x01\x02\x03", 14));
  std::filesystem::remove_all(dir);
}

TEST(Automation, ScreenshotWaitsForTheInterfaceToSettle) {
  const testing::TempDir scratch;
  AutomationVariables env;
  env.screenshot = (scratch.path() / "shot.ppm").string();
  // With no delay to wait for, only the unsettled interface can hold the request back.
  env.screenshot_delay = "0";
  // The first frames still lay out (cut labels, popups not shown yet): no picture of them.
  FrameHookState state;
  for (int i = 0; i < 3; ++i) {
    Frame frame;
    frame.input_time = 0.01 * (i + 1);
    frame.settled = false;
    EXPECT_FALSE(screenshot_hook(frame, state, env));
    EXPECT_FALSE(frame.screenshot_requested) << "frame " << i;
  }
  Frame settled;
  settled.input_time = 0.05;
  EXPECT_FALSE(screenshot_hook(settled, state, env));
  EXPECT_TRUE(settled.screenshot_requested);

  // An interface that never settles (a progress line moving every frame) is taken anyway after
  // a few frames.
  FrameHookState moving;
  // The count goes up after the frame that asked, so it includes that frame:
  // k_screenshot_settle_frames unsettled frames go by and the next one asks. The bound of 100 ends
  // the loop if the hook never does.
  int frames = 0;
  for (bool asked = false; !asked && frames < 100; ++frames) {
    Frame frame;
    frame.input_time = 1.0 + frames;
    frame.settled = false;
    (void)screenshot_hook(frame, moving, env);
    asked = frame.screenshot_requested;
  }
  EXPECT_EQ(frames, k_screenshot_settle_frames + 1);
}

TEST(Automation, ScreenshotWaitsForTheCaptureThenItsDelay) {
  const testing::TempDir scratch;
  const std::string path = (scratch.path() / "shot.ppm").string();
  AutomationVariables env;
  env.screenshot = path;
  env.screenshot_delay = "1.5";
  FrameHookState state;
  // While the capture runs, its pictures pass by and nothing is asked, however late it is.
  for (double t : {0.5, 2.0, 9.0}) {
    Frame frame;
    frame.input_time = t;
    frame.screenshots.push_back(WindowPicture{1, 1, {1, 2, 3, 4}});
    EXPECT_FALSE(screenshot_hook(frame, state, env, true));
    EXPECT_FALSE(frame.screenshot_requested || frame.exit_code) << t;
    EXPECT_TRUE(frame.repaint_after);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // Ended at 10 s: the delay counts from there.
  for (double t : {10.0, 11.4}) {
    Frame frame;
    frame.input_time = t;
    EXPECT_FALSE(screenshot_hook(frame, state, env, false));
    EXPECT_FALSE(frame.screenshot_requested) << t;
  }
  Frame late;
  // The capture was first seen over at 10.0, so 11.4 is 1.4 s on, short of the 1.5 asked for, and
  // 11.6 is 1.6 s on.
  late.input_time = 11.6;
  EXPECT_FALSE(screenshot_hook(late, state, env, false));
  EXPECT_TRUE(late.screenshot_requested);
  Frame delivered;
  delivered.screenshots.push_back(WindowPicture{1, 1, {9, 8, 7, 6}});
  EXPECT_TRUE(screenshot_hook(delivered, state, env, false));
  EXPECT_EQ(delivered.exit_code, 0);
  EXPECT_EQ(testing::read_text(path), std::string("P6\n1 1\n255\n\x09\x08\x07", 14));
}

TEST(Automation, ScreenshotThatCannotBeWrittenEndsWithAnErrorCode) {
  FrameHookState state;
  Frame frame;
  // A picture is already there, so the hook goes straight to writing it, although this fresh state
  // never asked for one.
  frame.screenshots.push_back(WindowPicture{1, 1, {1, 2, 3, 4}});
  AutomationVariables env;
  env.screenshot = "/nonexistent-folder-talvorn/shot.ppm";
  EXPECT_TRUE(screenshot_hook(frame, state, env));
  EXPECT_EQ(frame.exit_code, k_screenshot_write_failed);
}

// A run whose automated outputs failed, or whose project could not be read, says so in its exit
// code once its screenshot is written; a screenshot that cannot be written keeps its own code.
TEST(Automation, ScreenshotRunWithAFailedOutputEndsWithItsOwnCode) {
  const testing::TempDir scratch;
  // The rows fix which code wins when several things went wrong: a screenshot that cannot be
  // written comes first, then an unreadable project, then failed outputs. The fifth row has the
  // last two together and ends with the project's code.
  const struct {
    bool outputs_failed;
    bool writable;
    int code;
    bool project_unreadable = false;
  } cases[] = {
      {false, true, 0},
      {true, true, k_scripted_output_failed},
      {true, false, k_screenshot_write_failed},
      {false, true, k_project_unreadable, true},
      {true, true, k_project_unreadable, true},
      {false, false, k_screenshot_write_failed, true},
  };
  // A set drops duplicates, so two constants with the same value would leave fewer than five
  // entries.
  const std::set<int> codes{0, 1, k_screenshot_write_failed, k_scripted_output_failed,
                            k_project_unreadable};
  EXPECT_EQ(codes.size(), 5u) << "each code its own, and none the start-up failure's 1";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "failed " << c.outputs_failed << ", writable "
                                    << c.writable << ", unreadable " << c.project_unreadable);
    FrameHookState state;
    Frame frame;
    frame.screenshots.push_back(WindowPicture{1, 1, {1, 2, 3, 4}});
    AutomationVariables env;
    env.screenshot = c.writable ? (scratch.path() / "shot.ppm").string()
                                : "/nonexistent-folder-talvorn/shot.ppm";
    EXPECT_TRUE(
        screenshot_hook(frame, state, env, false, c.outputs_failed, c.project_unreadable));
    EXPECT_EQ(frame.exit_code, c.code);
  }
}

TEST(Automation, WindowThatCannotBeReadEndsWithAnErrorCodeAndWritesNothing) {
  // The window hands back an empty picture when its image cannot be read.
  const testing::TempDir scratch;
  const std::filesystem::path path = scratch.path() / "shot.ppm";
  FrameHookState state;
  Frame frame;
  frame.screenshots.push_back(WindowPicture{});
  AutomationVariables env;
  env.screenshot = path.string();
  EXPECT_TRUE(screenshot_hook(frame, state, env));
  EXPECT_EQ(frame.exit_code, k_screenshot_write_failed);
  // The picture has to be refused before the file is opened, or an empty file would be left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Automation, ScreenshotHookIdleWithoutItsVariable) {
  FrameHookState state;
  Frame frame;
  // The time is long past any default delay and a picture is waiting, so only the missing variable
  // keeps the hook idle.
  frame.input_time = 100;
  frame.screenshots.push_back(WindowPicture{1, 1, {1, 2, 3, 4}});
  EXPECT_FALSE(screenshot_hook(frame, state, AutomationVariables{}));
  EXPECT_FALSE(frame.screenshot_requested || frame.repaint_after || frame.exit_code);
}

TEST(Automation, RepaintLogGate) {
  FrameHookState state;
  AutomationVariables env;
  env.debug_repaint = true;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  Frame frame;
  debug_repaint_hook(frame, state, env, t0);
  EXPECT_EQ(state.passes, 1u);
  EXPECT_EQ(state.last_log, t0);
  // A call that is held back is still counted as a pass but leaves last_log alone. The next call
  // is therefore measured from t0: 2100 ms is past the two seconds, while 600 ms after this call
  // would not be.
  debug_repaint_hook(frame, state, env, t0 + std::chrono::milliseconds(1500));
  EXPECT_EQ(state.last_log, t0) << "inside the two seconds";
  debug_repaint_hook(frame, state, env, t0 + std::chrono::milliseconds(2100));
  EXPECT_EQ(state.passes, 3u);
  EXPECT_EQ(state.last_log, t0 + std::chrono::milliseconds(2100));
  debug_repaint_hook(frame, state, AutomationVariables{}, t0 + std::chrono::hours(1));
  EXPECT_EQ(state.passes, 3u) << "unset: nothing counted";
}

TEST(Automation, RepaintCausesText) {
  Frame frame;
  // The shortest wait wins in whatever order they come, so the later 100 ms does not push back the
  // 50. Each call is still recorded as a cause, with the caller's file although none is passed.
  frame.request_repaint(std::chrono::milliseconds{200});
  frame.request_repaint(std::chrono::milliseconds{50});
  frame.request_repaint(std::chrono::milliseconds{100});
  EXPECT_EQ(frame.repaint_after, std::chrono::milliseconds{50});
  ASSERT_EQ(frame.causes.size(), 3u);
  EXPECT_NE(frame.causes[0].file.find("automation_test.cpp"), std::string::npos);
  EXPECT_EQ(repaint_causes_text({{"a.cpp", 3}, {"b.cpp", 14}}), "[a.cpp:3, b.cpp:14]");
  EXPECT_EQ(repaint_causes_text({}), "[]");
}

TEST(Automation, CaptureValuesAreExact) {
  EXPECT_EQ(parse_capture_request("gif"), CaptureRequest::Gif);
  EXPECT_EQ(parse_capture_request("avi"), CaptureRequest::Avi);
  EXPECT_EQ(parse_capture_request("report"), CaptureRequest::Report);
  // Case matters here, unlike for the mirror planes: GIF is taken as Other, not as Gif.
  EXPECT_EQ(parse_capture_request("GIF"), CaptureRequest::Other);
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

class CapturePending : public testing::AppFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first, since create() builds the state from what the fixture prepares.
    AppFixture::SetUp();
    create();
  }
};

TEST_F(CapturePending, HeldFromTheStartOfTheSolveToTheEndOfTheCapture) {
  AutomationVariables env;
  env.export_folder = "/tmp/x";
  env.capture = "gif";
  AutomationVariables no_folder;
  no_folder.capture = "gif";
  // Gives the state results that match the model's revision. When `solved` is false the results
  // exist but hold no case, which is different from having no results.
  const auto current = [&](bool solved) {
    app->doc.results = StaticResults{};
    if (solved) app->doc.results->cases[1] = CaseResult{};
    app->doc.results_revision = app->doc.model.revision;
  };
  struct Case {
    std::string name;
    std::function<void()> state;
    bool done;
    AutomationVariables env;
    bool pending;
  };
  // A running session holds the screenshot back whatever the variables or the done flag say.
  // Without one, a capture is still expected only if there is a folder to write to, the results
  // are current and hold a case, and the capture is not already done.
  const std::vector<Case> cases = {
      {"no results yet, no job", [&] { app->doc.results.reset(); }, false, env, false},
      {"results the hook will capture in this frame", [&] { current(true); }, false, env, true},
      {"the capture runs",
       [&] {
         current(true);
         app->capture = CaptureSession{};
       },
       true, env, true},
      {"the capture is over", [&] { current(true); }, true, env, false},
      {"nothing solved: no capture will come", [&] { current(false); }, false, env, false},
      {"stale results",
       [&] {
         current(true);
         // Moves the results one revision away from the model's, which is enough to make them
         // stale.
         ++app->doc.results_revision;
       },
       false, env, false},
      {"no folder to write into", [&] { current(true); }, false, no_folder, false},
      {"a capture started from the menus",
       [&] {
         current(true);
         app->capture = CaptureSession{};
       },
       false,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one application and two of them start a session, which would otherwise still
    // be running in the row that follows.
    app->capture.reset();
    c.state();
    FrameHookState state;
    state.capture_done = c.done;
    EXPECT_EQ(capture_pending(*app, state, c.env), c.pending);
  }
}

}  // namespace
}  // namespace talvorn::app
