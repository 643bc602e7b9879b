/*
 * Runs application frames by hand and checks what one update leaves behind: the model, the open
 * windows, the returned Frame and the windows ImGui drew. A frame is input written to ImGuiIO,
 * then NewFrame, app->update and Render, in that order. ImGuiIO outlives the frame, so a key or
 * button set down stays down until a test releases it. The fixtures differ in what they prepare
 * first: a bare application, overlapping segments, a start-up notice on screen, or a desktop theme
 * with a clock the test moves.
 */
#include <gtest/gtest.h>

#include <future>

#include "bar_driver.hpp"
#include "capture/view_capture.hpp"
#include "startup/automation.hpp"
#include "frame_update.hpp"
#include "oskelde/theme.hpp"
#include "talvorn/core/topology_edit.hpp"
#include "test_support.hpp"
#include "commands/undo.hpp"
#include "windows/close_question.hpp"

#include <imgui_internal.h>

namespace talvorn::app {
namespace {

using testing::AppFixture;

class FrameUpdate : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    create();
    // The keys the GLFW backend maps (its key codes are the upper-case letters).
    ImGuiIO& io = ImGui::GetIO();
    // KeyMap gives the slot of KeysDown that ImGui reads for a named key, so a test that sets
    // KeysDown['Z'] is seen as pressing ImGuiKey_Z.
    io.KeyMap[ImGuiKey_Z] = 'Z';
    io.KeyMap[ImGuiKey_Y] = 'Y';
  }

  /// One frame as the window runs it.
  Frame frame(const std::function<void(ImGuiIO&)>& input = {}) {
    ImGuiIO& io = ImGui::GetIO();
    // Input goes in before NewFrame, which is where ImGui turns KeysDown into presses; written
    // later, it would count for the next frame only.
    if (input) input(io);
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
    return f;
  }
};

TEST_F(FrameUpdate, PanelsLeaveTheCentreToTheViewport) {
  // ImGui knows a window's content size only after drawing it once, so the rectangle is read after
  // a second frame.
  frame();
  frame();
  const RectPoints r = app->viewport.viewport_rect;
  // Pane of 312 points on the left, inspector of 320 on the right, bars above and below.
  EXPECT_GE(r.left, 300.0F);
  // The bounds leave some slack: 1280 - 312 - 320 gives a centre of 648 points, against the 500
  // asked for below.
  EXPECT_LE(r.right, 1280.0F - 300.0F);
  EXPECT_GT(r.top, 40.0F);
  EXPECT_LT(r.bottom, 800.0F - 20.0F);
  EXPECT_GT(r.right - r.left, 500.0F);
}

TEST_F(FrameUpdate, RunningJobKeepsFramesComingAndItsResultShowsInTheSameFrame) {
  add_node(app->doc.model, {0, 0, 0});
  add_node(app->doc.model, {1000, 0, 0});
  // Ids are literal here: nodes and segments share one counter, and the first two nodes added get
  // 3 and 4.
  add_segment(app->doc.model, 3, 4);
  LoadCase c;
  c.name = "A";
  add_load_case(app->doc.model, c);
  // The promise holds the analysis back, so the job is surely still running when the waiting frame
  // is checked. If an ASSERT leaves the test early, destroying the promise also ends the wait.
  std::promise<void> release;
  // A shared_future can be copied, which the lambda needs to be stored as a copyable function; a
  // plain future can only be moved.
  std::shared_future<void> released = release.get_future().share();
  // The real analysis is copied out before the member is replaced, so the wrapper calls it and not
  // itself.
  auto real = app->jobs.analyses.static_analysis;
  app->jobs.analyses.static_analysis = [=](const Model& m, const FeMesh& mesh,
                                           const std::vector<Id>& ids, const ProgressFn& progress,
                                           std::stop_token stop) {
    released.wait();
    return real(m, mesh, ids, progress, stop);
  };
  set_language_flag(1);
  solve_checked_cases(app->job_scope(), checked_case_ids(app->doc.model));
  ASSERT_TRUE(app->jobs.solve_rx);
  const Frame waiting = frame();
  ASSERT_TRUE(waiting.repaint_after);
  EXPECT_LE(*waiting.repaint_after, std::chrono::milliseconds{50});
  release.set_value();
  // The frames themselves collect the result, so sleeping alone would not end the job. 2000 rounds
  // of 2 ms give it at least four seconds before the test fails. No frame runs between the one
  // that clears solve_rx and the check of results, which is how "the same frame" is proved.
  for (int i = 0; i < 2000 && app->jobs.solve_rx; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
  }
  EXPECT_FALSE(app->jobs.solve_rx);
  EXPECT_TRUE(app->doc.results);
  const Frame idle = frame();
  EXPECT_FALSE(idle.repaint_after) << "no job, nothing to wait for";
}

TEST_F(FrameUpdate, UndoThenRedoInTheSameFrameAndTheKeysAreTaken) {
  // The undo step is taken before the node is added, so undoing removes the node and redoing
  // brings it back. In the other order, redo would find an empty stack and undo would then leave
  // one node fewer and one entry in redo_stack.
  push_undo(app->edit());
  add_node(app->doc.model, {1, 2, 3});
  const std::size_t nodes = app->doc.model.nodes.size();
  frame([](ImGuiIO& io) {
    io.KeyCtrl = true;
    io.KeysDown['Z'] = true;
    io.KeysDown['Y'] = true;
  });
  EXPECT_EQ(app->doc.model.nodes.size(), nodes) << "undone, then redone";
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
  EXPECT_TRUE(app->doc.redo_stack.empty());
  // Held down: no second press in the next frame.
  frame();
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
  frame([](ImGuiIO& io) {
    io.KeysDown['Z'] = false;
    io.KeysDown['Y'] = false;
    io.KeyCtrl = false;
  });
}

TEST_F(FrameUpdate, ScreenshotEndsTheRun) {
  const auto path = local.path() / "shot.ppm";
  app->environment.automation.screenshot = path.string();
  ImGui::NewFrame();
  Frame f;
  // Two pixels of four bytes each. The file keeps three bytes a pixel: 11 bytes of header and 6 of
  // colour make the 17 expected below.
  f.screenshots.push_back(WindowPicture{2, 1, {9, 8, 7, 0, 6, 5, 4, 0}});
  app->windows.error_message = "visible";
  app->update(ctx, f);
  ImGui::Render();
  EXPECT_EQ(f.exit_code, 0);
  EXPECT_EQ(testing::read_text(path), std::string("P6\n2 1\n255\n\x09\x08\x07\x06\x05\x04", 17));
}

TEST_F(FrameUpdate, ErrorWindowShowsWhileTheMessageIsSet) {
  app->windows.error_message = "Fichier illisible";
  frame();
  frame();
  // ImGui identifies a window by the part of its name from "###" on, so the translated title in
  // front does not affect the lookup.
  EXPECT_NE(ImGui::FindWindowByName("Erreur###talvorn_error"), nullptr);
  EXPECT_TRUE(app->windows.error_message) << "only its OK button clears it";
}

/// Segments 5 (3-4) and 6 (3-4 again, overlapping) and 8 (4-7): node 4 is shared with 8.
class Overlaps : public FrameUpdate {
 protected:
  void SetUp() override {
    FrameUpdate::SetUp();
    add_node(app->doc.model, {0, 0, 0});
    add_node(app->doc.model, {100, 0, 0});
    add_segment(app->doc.model, 3, 4);
    add_segment(app->doc.model, 3, 4);
    add_node(app->doc.model, {100, 100, 0});
    add_segment(app->doc.model, 4, 7);
    // The tests name these ids literally. A fatal failure in SetUp makes googletest skip the test
    // body.
    ASSERT_TRUE(app->doc.model.segments.contains(5) && app->doc.model.segments.contains(6) &&
                app->doc.model.segments.contains(8));
    // The list is written by hand, with {5, 6} in it twice, so that settling a pair has to remove
    // each copy of it.
    app->doc.overlap_pairs = {{5, 6}, {5, 8}, {5, 6}};
  }
};

TEST_F(Overlaps, Outcomes) {
  using Pairs = std::vector<std::pair<Id, Id>>;
  // No choice with a false last argument leaves the list alone; further down, no choice with true
  // drops the pair. KeepBoth drops both copies of {5, 6} and deletes no segment.
  apply_overlap_outcome(*app, 5, 6, std::nullopt, false);
  EXPECT_EQ(app->doc.overlap_pairs, (Pairs{{5, 6}, {5, 8}, {5, 6}}));
  apply_overlap_outcome(*app, 5, 6, OverlapChoice::KeepBoth, false);
  EXPECT_EQ(app->doc.overlap_pairs, (Pairs{{5, 8}}));
  EXPECT_EQ(app->doc.model.segments.size(), 3u);
  apply_overlap_outcome(*app, 5, 8, std::nullopt, true);
  EXPECT_TRUE(app->doc.overlap_pairs.empty());
}

TEST_F(Overlaps, DeletingOneKeepsTheNodesOthersStillUse) {
  set_language_flag(1);
  // With 6 gone, only segment 5 still holds node 4 once 8 is deleted. This direct edit of the
  // model records no undo step, so the single one counted at the end comes from the outcome.
  delete_segment(app->doc.model, 6);
  apply_overlap_outcome(*app, 5, 8, OverlapChoice::DeleteSecond, false);
  EXPECT_FALSE(app->doc.model.segments.contains(8));
  EXPECT_TRUE(app->doc.model.nodes.contains(4)) << "segment 5 still ends there";
  EXPECT_FALSE(app->doc.model.nodes.contains(7)) << "used by no segment any more";
  EXPECT_EQ(app->status, "Segment 8 deleted (overlap resolved).");
  EXPECT_EQ(app->doc.overlap_pairs, (std::vector<std::pair<Id, Id>>{{5, 6}, {5, 6}}));
  EXPECT_EQ(app->doc.undo_stack.size(), 1u);
}

TEST_F(Overlaps, PairsOfDeletedSegmentsShowNothingAndStay) {
  // Each pair in the list names segment 5, so none has both its segments left.
  delete_segment(app->doc.model, 5);
  const auto pairs = app->doc.overlap_pairs;
  frame();
  EXPECT_EQ(app->doc.overlap_pairs, pairs);
  // ImGui keeps a window it has once created, even after it closes, so a null result means the
  // question was never drawn.
  EXPECT_EQ(ImGui::FindWindowByName("Segments superposés###talvorn_overlap"), nullptr);
}

TEST_F(FrameUpdate, AcceptedSplashFollowsItsTickBox) {
  app->windows.splash_open = true;
  app->windows.splash_dont_show = true;
  accept_splash(*app);
  EXPECT_FALSE(app->windows.splash_open);
  EXPECT_EQ(app->prefs.splash_accepted, "0.55.1");
  EXPECT_NE(testing::read_text(prefs_file()).find("0.55.1"), std::string::npos);
  app->windows.splash_open = true;
  // Accepting without the tick also removes the version recorded by the earlier acceptance, in
  // memory and in the file.
  app->windows.splash_dont_show = false;
  accept_splash(*app);
  EXPECT_FALSE(app->prefs.splash_accepted);
  EXPECT_EQ(testing::read_text(prefs_file()).find("0.55.1"), std::string::npos);
}

/// The start-up notice on screen, closed with its button; then input in the very next frames, as
/// the window hands it over (the pointer's move, then the press, then the release, a frame each),
/// which is how a click or a key made while slow frames run reaches the interface.
class AfterTheNotice : public testing::BarFixture {
 protected:
  void SetUp() override {
    BarFixture::SetUp();
    whole_update = true;
    set_language_flag(1);
    const Id a = add_node(app->doc.model, {0, 0, 0});
    const Id b = add_node(app->doc.model, {1000, 0, 0});
    segment = add_segment(app->doc.model, a, b);
    app->windows.splash_open = true;
    for (int i = 0; i < 3; ++i) frame();
  }
  void close_the_notice() {
    click("  Understood — continue  ");
    ASSERT_FALSE(app->windows.splash_open);
  }
  // The segment laid in SetUp, which the key tests select and expect to find hidden.
  Id segment = 0;
};

TEST_F(AfterTheNotice, AClickInTheNextFramesReachesItsButton) {
  close_the_notice();
  click("Library");
  EXPECT_EQ(app->viewport.view.main_tab, 1);
}

TEST_F(AfterTheNotice, AKeyInTheNextFrameReachesTheView) {
  // Selected before the notice closes, so that no extra frame comes between the closing and the
  // key.
  app->viewport.view.selected_segments = {segment};
  close_the_notice();
  // The pointer stays on the notice's button, which lies over the view: the notice, drawn in
  // the frame before, must no longer stand between it and the view.
  const RectPoints r = app->viewport.viewport_rect;
  ImGuiIO& io = ImGui::GetIO();
  // Guards the premise: with the pointer outside the view, H would not be aimed at it and the test
  // would show nothing about the notice.
  ASSERT_TRUE(io.MousePos.x > r.left && io.MousePos.x < r.right && io.MousePos.y > r.top &&
              io.MousePos.y < r.bottom);
  io.KeysDown['H'] = true;
  frame();
  io.KeysDown['H'] = false;
  frame();
  EXPECT_TRUE(app->viewport.view.hidden_segments.contains(segment)) << "H over the view hides";
  EXPECT_TRUE(app->viewport.view.selected_segments.empty());
}

TEST_F(AfterTheNotice, TheLicencesDialogClosedTakesNoPressOfTheNextFrame) {
  // With the pointer already on a tab, Escape closes the licences dialog and the press that
  // follows comes in the very next frame.
  close_the_notice();
  app->windows.licenses_open = true;
  for (int i = 0; i < 3; ++i) frame();
  const auto study = find("Study");
  ASSERT_TRUE(study);
  ImGuiIO& io = ImGui::GetIO();
  // The pointer reaches the middle of the tab while the dialog is still open, so the press needs
  // no frame of movement after the closing.
  io.MousePos = ImVec2((study->min.x + study->max.x) / 2, (study->min.y + study->max.y) / 2);
  frame();
  // An unmapped key has a negative entry in KeyMap; slot 256 is then used, clear of the letter
  // codes the tests press.
  const int escape = io.KeyMap[ImGuiKey_Escape] >= 0 ? io.KeyMap[ImGuiKey_Escape] : 256;
  io.KeyMap[ImGuiKey_Escape] = escape;
  io.KeysDown[escape] = true;
  frame();
  io.KeysDown[escape] = false;
  ASSERT_FALSE(app->windows.licenses_open);
  // No empty frame is run after the closing. A dialog still counted as open would take this press
  // and the tab would not change.
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  EXPECT_EQ(app->viewport.view.main_tab, 3);
}

TEST_F(AfterTheNotice, TheCloseQuestionAnsweredTakesNoKeyOfTheNextFrame) {
  close_the_notice();
  app->viewport.view.selected_segments = {segment};
  ask_before(*app, ProjectRoad::NewProject);
  ASSERT_TRUE(app->windows.closing.question_open) << "the added segment is unsaved work";
  for (int i = 0; i < 3; ++i) frame();
  const ImGuiWindow* question = ImGui::FindWindowByName(
      "Unsaved changes###talvorn_close");
  ASSERT_NE(question, nullptr);
  // The pointer on the question, which stands over the view; Escape answers "Annuler", and H
  // comes in the very next frame, for the view under where the question stood.
  ImGuiIO& io = ImGui::GetIO();
  // Halfway across and 4 points below the top edge, so the pointer is on the question itself.
  io.MousePos = ImVec2(question->Pos.x + question->Size.x / 2, question->Pos.y + 4);
  const RectPoints r = app->viewport.viewport_rect;
  ASSERT_TRUE(io.MousePos.x > r.left && io.MousePos.x < r.right && io.MousePos.y > r.top &&
              io.MousePos.y < r.bottom);
  frame();
  const int escape = io.KeyMap[ImGuiKey_Escape] >= 0 ? io.KeyMap[ImGuiKey_Escape] : 256;
  io.KeyMap[ImGuiKey_Escape] = escape;
  io.KeysDown[escape] = true;
  frame();
  io.KeysDown[escape] = false;
  ASSERT_FALSE(app->windows.closing.question_open);
  io.KeysDown['H'] = true;
  frame();
  io.KeysDown['H'] = false;
  frame();
  EXPECT_TRUE(app->viewport.view.hidden_segments.contains(segment)) << "H over the view hides";
}

TEST_F(FrameUpdate, StudyWindowsCloseWithoutTheirData) {
  // Nothing has been computed in this fresh application, so a single frame clears the first two
  // flags.
  app->windows.study_summary_open = true;
  app->windows.tradeoff_open = true;
  app->windows.sensor_readings_open = true;
  frame();
  EXPECT_FALSE(app->windows.study_summary_open);
  EXPECT_FALSE(app->windows.tradeoff_open);
  EXPECT_TRUE(app->windows.sensor_readings_open) << "waits for results and a mesh";
}

/// The windows the rendered frame draws, and whether a modal pop-up's backdrop (translucent black
/// over the whole display) dims it.
struct Rendered {
  // Names in drawing order, copied out of the draw lists so that two frames can be compared later.
  std::vector<std::string> windows;
  bool dimmed = false;
  /// Nothing but the shell panels ("oske_…") and the windows inside them.
  bool only_panels() const {
    // True for an empty list as well. ImGui starts a child window's name with its parent's, so the
    // prefix also covers windows inside a panel.
    return std::all_of(windows.begin(), windows.end(),
                       [](const std::string& name) { return name.rfind("oske_", 0) == 0; });
  }
};

// Reads the draw data of the last Render, which holds only until the next NewFrame: call it
// straight after a frame.
Rendered rendered() {
  Rendered r;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 corner = ImGui::GetIO().DisplaySize;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    if (list->_OwnerName != nullptr) r.windows.emplace_back(list->_OwnerName);
    for (const ImDrawVert& v : list->VtxBuffer) {
      const unsigned alpha = v.col >> IM_COL32_A_SHIFT;
      // A backdrop is recognised by a vertex exactly on the display's bottom right corner, with
      // its three colour bytes zero and an alpha from 1 to 254. For example, 0x59000000 counts
      // (alpha 89), while opaque black, 0xFF000000, does not.
      if (v.pos.x == corner.x && v.pos.y == corner.y && (v.col & 0x00FFFFFFU) == 0 && alpha > 0 &&
          alpha < 255) {
        r.dimmed = true;
      }
    }
  }
  return r;
}

TEST_F(FrameUpdate, CaptureFramesHoldOnlyThePanelsAndWhatWasOpenShowsAgainAfter) {
  const struct {
    const char* what;
    bool splash;
    bool licences;
    bool question;
  } cases[] = {{"the splash", true, false, false},
               {"the licences over the splash", true, true, false},
               {"the licences", false, true, false},
               {"the close question", false, false, true}};
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  // A plain picture of the display's size, four bytes a pixel; the test looks at the windows
  // drawn, not at the image.
  const WindowPicture window{
      static_cast<int>(size.x), static_cast<int>(size.y),
      std::vector<std::uint8_t>(static_cast<std::size_t>(size.x * size.y) * 4, 90)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app->windows.splash_open = c.splash;
    app->windows.licenses_open = c.licences;
    app->windows.closing.question_open = c.question;
    // A backdrop fades in over a few frames.
    for (int i = 0; i < 12; ++i) frame();
    // The reference for the end of the case: the same windows must come back in the same order.
    const Rendered before = rendered();
    ASSERT_FALSE(before.only_panels()) << "drawn over the window";
    ASSERT_TRUE(before.dimmed);

    start_capture(*app, animation_frames(3, app->viewport.view.color_mode),
                  CaptureGif{8, (local.path() / "animation.gif").string()});
    ASSERT_TRUE(app->capture);
    bool deliver = false;
    int capture_frames = 0;
    // A picture asked for in one frame is handed over in the next, as `deliver` remembers. Three
    // pictures thus take at least six frames, and the limit of 40 turns a stalled capture into a
    // failure instead of an endless loop.
    for (int i = 0; i < 40 && app->capture; ++i) {
      ImGui::NewFrame();
      Frame f;
      if (deliver) f.screenshots.push_back(window);
      app->update(ctx, f);
      ImGui::Render();
      deliver = f.screenshot_requested;
      // The frame that ends the capture is neither counted nor checked, since the windows may show
      // again from there.
      if (!app->capture) break;
      ++capture_frames;
      const Rendered during = rendered();
      EXPECT_TRUE(during.only_panels()) << "frame " << i;
      EXPECT_FALSE(during.dimmed) << "frame " << i << ": no backdrop over the view";
    }
    ASSERT_FALSE(app->capture) << "every picture taken";
    EXPECT_GE(capture_frames, 6) << "two frames a picture";
    // The flags must come through unchanged: the windows are left undrawn during the capture, not
    // closed.
    EXPECT_EQ(app->windows.splash_open, c.splash) << "still to be accepted";
    EXPECT_EQ(app->windows.licenses_open, c.licences);
    EXPECT_EQ(app->windows.closing.question_open, c.question);
    frame();
    const Rendered after = rendered();
    EXPECT_EQ(after.windows, before.windows) << "drawn again";
    EXPECT_TRUE(after.dimmed);

    // Each case starts from a bare window; the three frames let the pop-ups go before the next one
    // opens.
    app->windows.splash_open = false;
    app->windows.licenses_open = false;
    app->windows.closing.question_open = false;
    app->windows.error_message.reset();
    for (int i = 0; i < 3; ++i) frame();
  }
}

/// The `System` theme with the desktop's GTK settings in a folder of the test's own.
class SystemTheme : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The preferences and the desktop's settings must be in place before create(), because the
    // test checks the palette before any frame has run.
    testing::write_text(prefs_file(), R"({"appearance": {"theme": "System"}})");
    environment.desktop.xdg_config_home = (local.path() / "config").string();
    desktop("[Settings]\ngtk-application-prefer-dark-theme=true\n");
    create();
  }
  void TearDown() override {
    ImGui::GetIO().DeltaTime = 1.0F / 60.0F;
    AppFixture::TearDown();
  }
  void desktop(const std::string& settings) {
    testing::write_text(local.path() / "config" / "gtk-3.0" / "settings.ini", settings);
  }
  /// One frame, `seconds` after the previous one.
  Frame frame_after(float seconds) {
    // NewFrame adds DeltaTime to ImGui's clock, so seconds pass here without any waiting.
    ImGui::GetIO().DeltaTime = seconds;
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
    return f;
  }
};

TEST_F(SystemTheme, StartsInTheDesktopsSchemeAndFollowsItsChangesEveryTwoSeconds) {
  EXPECT_EQ(oskelde::current_palette_index(), 1) << "a dark desktop at start-up: Night";
  const Frame first = frame_after(0.5F);
  ASSERT_TRUE(first.repaint_after) << "a frame comes by itself to look again";
  EXPECT_EQ(*first.repaint_after, std::chrono::milliseconds{2000});

  desktop("[Settings]\ngtk-theme-name=Adwaita\n");
  // The steps add up from the start: 0.5 + 1.0 = 1.5 seconds is too early to read again, and 0.6
  // more makes 2.1, past the two seconds.
  frame_after(1.0F);
  EXPECT_EQ(oskelde::current_palette_index(), 1) << "not read again before two seconds";
  frame_after(0.6F);
  EXPECT_EQ(oskelde::current_palette_index(), 0) << "a light desktop: Paper, at once";
  // With no prefer-dark key in the file, the theme's name decides: "Adwaita" is light,
  // "Adwaita-dark" is dark.
  desktop("[Settings]\ngtk-theme-name=Adwaita-dark\n");
  frame_after(2.5F);
  EXPECT_EQ(oskelde::current_palette_index(), 1);

  // Another theme: the desktop is no longer read and the program sleeps.
  app->prefs.appearance.theme = oskelde::Theme::Paper;
  // This frame takes up the new theme; the one after it must ask for no further frame.
  frame_after(0.1F);
  const Frame idle = frame_after(0.1F);
  EXPECT_FALSE(idle.repaint_after);
  EXPECT_EQ(oskelde::current_palette_index(), 0);
  desktop("[Settings]\ngtk-application-prefer-dark-theme=true\n");
  // Three seconds is longer than the interval, so a desktop still being followed would turn the
  // palette dark here.
  frame_after(3.0F);
  EXPECT_EQ(oskelde::current_palette_index(), 0) << "Paper whatever the desktop";
}

}  // namespace
}  // namespace talvorn::app
