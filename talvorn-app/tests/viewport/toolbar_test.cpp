/*
 * Drives the toolbar and the options popup through complete Dear ImGui frames and checks what a
 * click at a given pixel does. The fixture writes pointer input, draws one frame and compares the
 * view state, the camera and the popup stack with a copy taken before the click. Sweeping such
 * clicks over a row or a grid turns the layout into a list of effect names, so tests can check
 * which controls exist and in what order without knowing their positions. The last test needs no
 * frames: it checks the placement arithmetic directly.
 */
#include "viewport/toolbar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "oskelde/text.hpp"
#include "viewport/legend.hpp"
#include "viewport/view_state.hpp"

namespace talvorn::app {
namespace {

// Clicks the toolbar and the options popup on a bare context: the pointer is swept over the
// widgets and every click (move, press, release in three frames) starts from the same state, so
// each position shows what one click there does.
class ToolbarClicks : public testing::AppFixture {
 protected:
  // create() has to come before the joints, which go into app->doc.model. The two joints lie 40000
  // apart, so the model the camera looks at is not empty.
  void SetUp() override {
    AppFixture::SetUp();
    create();
    add_node(app->doc.model, {0, 0, 0});
    add_node(app->doc.model, {40000, 0, 0});
  }

  // Runs one complete frame. The input is written before NewFrame because that call turns it into
  // hover and click state; a press is seen only when the button was up in the frame before, so a
  // click takes several calls.
  void frame(const std::function<void()>& draw, ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

  // Names of the view fields (and the camera) that differ from the start.
  std::string effect(const ViewState& v0, const OrbitCamera& c0) const {
    const ViewState& v = app->viewport.view;
    std::string e;
    // Names are joined with "+", so a click that changes two fields gives "deformed+wireframe".
    // That matches no single expected name, and a control with a side effect fails the test.
    const auto add = [&](bool changed, const char* name) {
      if (changed) e += std::string(e.empty() ? "" : "+") + name;
    };
    add(v.color_mode != v0.color_mode, "color_mode");
    add(v.deformed != v0.deformed, "deformed");
    add(v.wireframe != v0.wireframe, "wireframe");
    add(v.show_mesh != v0.show_mesh, "show_mesh");
    add(v.continuous_tube != v0.continuous_tube, "continuous_tube");
    add(v.deformation_scale != v0.deformation_scale, "deformation_scale");
    add(v.ghost != v0.ghost, "ghost");
    add(v.animate != v0.animate, "animate");
    add(v.animation_period != v0.animation_period, "animation_period");
    add(v.joint_numbers != v0.joint_numbers, "joint_numbers");
    add(v.local_axes != v0.local_axes, "local_axes");
    add(v.hidden_segments != v0.hidden_segments, "hidden_segments");
    add(!(app->viewport.camera == c0), "camera");
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Open popups are not part of ViewState, so they are read from ImGui's internal stack. The top
    // entry has no window until the popup has been drawn for the first time, hence the null check.
    if (g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window != nullptr) {
      const std::string name = g.OpenPopupStack.back().Window->Name;
      // ImGui generates these window names with a varying suffix, so only the prefix is compared;
      // rfind with position 0 is a "starts with" test.
      add(name.rfind("##Combo", 0) == 0, "combo_open");
      add(name.rfind("##Popup", 0) == 0, "options_open");
    }
    return e;
  }

  // The distinct effects of clicks at `points`, in order; clicks that do nothing are left out.
  std::vector<std::string> sweep(const std::function<void()>& draw,
                                 const std::vector<ImVec2>& points) {
    // These copies are both the state put back before each click and the reference that effect()
    // compares with.
    const ViewState v0 = app->viewport.view;
    const OrbitCamera c0 = app->viewport.camera;
    std::vector<std::string> effects;
    for (const ImVec2& p : points) {
      app->viewport.view = v0;
      app->viewport.camera = c0;
      // A popup left open by the previous position would take the next click, so the stack is
      // emptied along with the view and the camera.
      ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
      frame(draw, p, false);
      frame(draw, p, true);
      frame(draw, p, false);
      const std::string e = effect(v0, c0);
      // Only neighbouring repeats are folded: "deformed", "deformed", "wireframe", "deformed"
      // comes out as three entries, so a control met again further along shows up again. Positions
      // without effect are skipped and do not split a run.
      if (!e.empty() && (effects.empty() || effects.back() != e)) effects.push_back(e);
    }
    // The last click's effect is undone too, so a sweep leaves the view and the camera as it found
    // them and can be repeated.
    app->viewport.view = v0;
    app->viewport.camera = c0;
    ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
    return effects;
  }

  // Gives an empty rectangle when the window does not exist, so a missing bar fails the width or
  // bounds checks instead of dereferencing null.
  ImRect window_rect(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr ? w->Rect() : ImRect();
  }

  const RectPoints view_rect{0, 0, 1280, 800};
};

// Sweeps one horizontal line through the middle of the bar, in each language, and expects each
// control's effect once, from left to right.
TEST_F(ToolbarClicks, EveryButtonChangesItsField) {
  for (std::uint8_t language : {0, 1}) {
    SCOPED_TRACE(language);
    set_language_flag(language);
    const auto draw = [&] { viewport_toolbar(app->viewport_scope(), view_rect); };
    // Two frames with the pointer off the widgets come before the rectangle is read: ImGui knows
    // the size of a window's contents only after a frame has laid them out.
    frame(draw, ImVec2(-1, -1), false);
    frame(draw, ImVec2(-1, -1), false);
    const ImRect bar = window_rect("display_bar");
    // An assertion rather than an expectation, since the sweep below would have no meaningful
    // points on a missing or collapsed bar.
    ASSERT_GT(bar.GetWidth(), 200.0F);
    EXPECT_NEAR(bar.GetCenter().x, 640.0F, 1.0F);
    EXPECT_LT(bar.Max.y, 800.0F);
    std::vector<ImVec2> row;
    // Steps of 3 pixels are finer than a button is wide, so each control gets at least one click.
    for (float x = bar.Min.x; x < bar.Max.x; x += 3.0F) row.emplace_back(x, bar.GetCenter().y);
    const std::vector<std::string> want = {"combo_open",      "deformed", "wireframe",
                                           "show_mesh",       "continuous_tube",
                                           "camera",          "options_open"};
    EXPECT_EQ(sweep(draw, row), want);
    // Each toggle flips back on a second click from the other state.
    app->viewport.view.deformed = true;
    // sweep() takes its reference from the state it finds, so a toggle that goes from on to off
    // reports the same name as one that goes from off to on.
    app->viewport.view.wireframe = true;
    const std::vector<std::string> again = sweep(draw, row);
    EXPECT_EQ(again, want);
  }
}

TEST_F(ToolbarClicks, OptionsButtonOpensAndCloses) {
  const auto draw = [&] { viewport_toolbar(app->viewport_scope(), view_rect); };
  frame(draw, ImVec2(-1, -1), false);
  frame(draw, ImVec2(-1, -1), false);
  const ImRect bar = window_rect("display_bar");
  // The options button is the last control of the bar, so a point 20 pixels in from the right edge
  // falls on it.
  const ImVec2 dots(bar.Max.x - 20.0F, bar.GetCenter().y);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // The second click must leave the popup closed. ImGui closes popups when the mouse is pressed
  // outside them, so a button that simply opened its popup on release would bring it straight
  // back.
  for (const bool want_open : {true, false, true}) {
    frame(draw, dots, false);
    frame(draw, dots, true);
    frame(draw, dots, false);
    frame(draw, dots, false);
    EXPECT_EQ(g.OpenPopupStack.Size, want_open ? 1 : 0);
  }
}

TEST_F(ToolbarClicks, ColourListSetsOnlyTheColourMode) {
  set_language_flag(1);
  const auto draw = [&] { viewport_toolbar(app->viewport_scope(), view_rect); };
  frame(draw, ImVec2(-1, -1), false);
  frame(draw, ImVec2(-1, -1), false);
  const ImRect bar = window_rect("display_bar");
  // The colour list is the first control, so 40 pixels in from the left edge is on it.
  const ImVec2 combo(bar.Min.x + 40.0F, bar.GetCenter().y);
  // One click opens the list; the two further frames let its window be created and laid out before
  // its rectangle is read.
  frame(draw, combo, false);
  frame(draw, combo, true);
  frame(draw, combo, false);
  frame(draw, combo, false);
  frame(draw, combo, false);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImRect list = g.OpenPopupStack.back().Window->Rect();
  std::vector<ImVec2> column;
  // The points run down the list in steps of 2 pixels, so each entry is hit several times;
  // neighbouring repeats are folded when the modes are collected.
  for (float y = list.Min.y + 1.0F; y < list.Max.y; y += 2.0F)
    column.emplace_back(list.Min.x + 20.0F, y);
  // The sweep reopens the list before every click.
  const auto draw_open = [&] { viewport_toolbar(app->viewport_scope(), view_rect); };
  std::vector<ColorMode> picked;
  const ViewState v0 = app->viewport.view;
  for (const ImVec2& p : column) {
    app->viewport.view = v0;
    // With the stack emptied, the click on the combo opens the list again instead of closing one
    // left from the previous position.
    g.OpenPopupStack.resize(0);
    frame(draw_open, combo, false);
    frame(draw_open, combo, true);
    frame(draw_open, combo, false);
    frame(draw_open, combo, false);
    frame(draw_open, combo, false);
    frame(draw_open, p, false);
    frame(draw_open, p, true);
    frame(draw_open, p, false);
    // The expected view is the starting one with just the mode found after the click. Comparing
    // whole views also catches changes to fields that effect() does not name.
    ViewState only_mode = v0;
    only_mode.color_mode = app->viewport.view.color_mode;
    EXPECT_EQ(app->viewport.view, only_mode);
    if (picked.empty() || picked.back() != app->viewport.view.color_mode)
      picked.push_back(app->viewport.view.color_mode);
  }
  const std::vector<ColorMode> want = {ColorMode::Uniform,      ColorMode::BySection,
                                       ColorMode::ByMaterial,   ColorMode::VonMises,
                                       ColorMode::SafetyFactor, ColorMode::Displacement,
                                       ColorMode::StrainEnergy};
  EXPECT_EQ(picked, want);
}

TEST_F(ToolbarClicks, ColourListFitsItsLongestLabelInEitherLanguage) {
  const auto draw = [&] { viewport_toolbar(app->viewport_scope(), view_rect); };
  // ImGui selects the current font when a frame begins, and the text and frame measurements below
  // depend on it.
  frame(draw, ImVec2(-1, -1), false);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The face shows the label between the frame's margins, left of the arrow button.
  const float room =
      color_mode_combo_width() - 2.0F * style.FramePadding.x - ImGui::GetFrameHeight();
  EXPECT_GE(color_mode_combo_width(), 118.0F);
  float widest = 0.0F;
  for (const bool in_english : {false, true}) {
    // The loop relies on StrainEnergy being the last enumerator: a mode added after it would not
    // be measured unless this bound moves too.
    for (int m = 0; m <= static_cast<int>(ColorMode::StrainEnergy); ++m) {
      const std::string label =
          oskelde::display_text(color_mode_label(static_cast<ColorMode>(m), in_english));
      SCOPED_TRACE(label);
      const float width = ImGui::CalcTextSize(label.c_str()).x;
      widest = std::max(widest, width);
      EXPECT_LE(width, room);
    }
  }
  // Shows that the width check has something to catch: at 118 pixels, the same margins and arrow
  // button leave less room than the widest label takes.
  EXPECT_GT(widest, 118.0F - 2.0F * style.FramePadding.x - ImGui::GetFrameHeight())
      << "the longest label, \"Énergie de déformation\", did not fit the old width";
  // The same width in both languages: the bar does not jump when the language changes.
  set_language_flag(0);
  const float french = color_mode_combo_width();
  set_language_flag(1);
  EXPECT_FLOAT_EQ(color_mode_combo_width(), french);
}

// Draws the popup's contents inside an ordinary window pinned to the top left corner, so no popup
// has to be opened and the grid covers a known 420 by 260 area.
TEST_F(ToolbarClicks, OptionsPopup) {
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 260));
    ImGui::Begin("options", nullptr, ImGuiWindowFlags_NoDecoration);
    display_options_popup(app->viewport_scope());
    ImGui::End();
  };
  std::vector<ImVec2> grid;
  // 86 rows of 70 points, 6020 clicks per sweep. The grid stays 2 pixels inside the window's
  // edges.
  for (float y = 2.0F; y < 258.0F; y += 3.0F)
    for (float x = 2.0F; x < 418.0F; x += 6.0F) grid.emplace_back(x, y);
  // A control covers several grid rows, so its name comes back row after row; a set keeps which
  // effects occur and drops their order.
  const auto effects = [&] {
    const std::vector<std::string> e = sweep(draw, grid);
    return std::set<std::string>(e.begin(), e.end());
  };
  set_language_flag(0);
  app->viewport.view.animate = true;
  // Hidden segments are needed for the button that shows everything again, and for a click on it
  // to have an effect to report.
  app->viewport.view.hidden_segments = {3, 4};
  // Ghost disabled while the deformed shape is off.
  EXPECT_EQ(effects(), (std::set<std::string>{"deformation_scale", "animate", "joint_numbers",
                                              "local_axes", "hidden_segments"}));
  // The second state turns the deformed shape on, which enables the ghost option, and hides
  // nothing, which removes "hidden_segments" from the expected effects.
  app->viewport.view.deformed = true;
  app->viewport.view.hidden_segments.clear();
  app->viewport.view.deformation_scale = 120.0;
  EXPECT_EQ(effects(), (std::set<std::string>{"deformation_scale", "ghost", "animate",
                                              "joint_numbers", "local_axes"}));
}

TEST_F(ToolbarClicks, AutoScaleAndShowEverything) {
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 260));
    ImGui::Begin("options", nullptr, ImGuiWindowFlags_NoDecoration);
    display_options_popup(app->viewport_scope());
    ImGui::End();
  };
  app->viewport.view.deformation_scale = 120.0;
  app->viewport.view.hidden_segments = {3, 4, 9};
  std::vector<ImVec2> grid;
  for (float y = 2.0F; y < 258.0F; y += 3.0F)
    for (float x = 2.0F; x < 418.0F; x += 6.0F) grid.emplace_back(x, y);
  // Find one point of each control, then click them in turn without resetting.
  std::map<std::string, ImVec2> where;
  const ViewState v0 = app->viewport.view;
  // Not done with sweep(), which returns the effects but not the positions they came from.
  for (const ImVec2& p : grid) {
    app->viewport.view = v0;
    frame(draw, p, false);
    frame(draw, p, true);
    frame(draw, p, false);
    // emplace keeps the first point found for a key, so later hits on the same control do not
    // replace it.
    if (app->viewport.view.deformation_scale != v0.deformation_scale) where.emplace("auto", p);
    if (app->viewport.view.hidden_segments != v0.hidden_segments) where.emplace("show", p);
  }
  app->viewport.view = v0;
  // Without this check, operator[] below would insert a default point for a missing key and the
  // clicks would land in the window's corner.
  ASSERT_TRUE(where.contains("auto") && where.contains("show"));
  const auto click = [&](ImVec2 p) {
    frame(draw, p, false);
    frame(draw, p, true);
    frame(draw, p, false);
  };
  // From here on the state carries over: the scale goes from 120 to unset, then from unset to 50.
  click(where["auto"]);
  EXPECT_EQ(app->viewport.view.deformation_scale, std::nullopt);
  click(where["auto"]);
  EXPECT_EQ(app->viewport.view.deformation_scale, 50.0);  // not the previous 120
  click(where["show"]);
  EXPECT_TRUE(app->viewport.view.hidden_segments.empty());
  click(where["show"]);  // the button is gone: nothing else changes
  EXPECT_EQ(app->viewport.view.deformation_scale, 50.0);
}

// In views of every width the bar stays inside the view, clear of the colour legend while a
// result colouring is on, and every control is still there once, in its order.
TEST_F(ToolbarClicks, FitsNarrowViewsWithEveryControlInOrder) {
  const std::vector<std::string> want = {"combo_open", "deformed",        "wireframe",
                                         "show_mesh",  "continuous_tube", "camera",
                                         "options_open"};
  const struct {
    float left;
    float right;
  } views[] = {{0, 1600}, {0, 1280}, {300, 1100}, {0, 700}, {420, 1000}, {0, 480}, {50, 400}};
  for (std::uint8_t language : {0, 1}) {
    set_language_flag(language);
    for (const ColorMode mode : {ColorMode::Uniform, ColorMode::VonMises}) {
      for (const auto& w : views) {
        SCOPED_TRACE(::testing::Message() << "language " << int(language) << ", mode "
                                        << int(mode) << ", view " << w.left << ".." << w.right);
        app->viewport.view.color_mode = mode;
        const RectPoints view{w.left, 40, w.right, 840};
        const auto draw = [&] { viewport_toolbar(app->viewport_scope(), view); };
        // The bar's window survives from the previous view and language, so it gets four frames to
        // settle on its new width, rows and position.
        for (int i = 0; i < 4; ++i) frame(draw, ImVec2(-1, -1), false);
        const ImRect bar = window_rect("display_bar");
        // With a result colouring in the view 300..1100 the bar must lie between 300 + 120 = 420
        // and 1100 - 18 = 1082; with a plain one its left limit is 318.
        const float lo = view.left + (is_result_color(mode) ? 120.0F : 18.0F);
        EXPECT_GE(bar.Min.x, lo - 0.5F);
        EXPECT_LE(bar.Max.x, view.right - 18.0F + 0.5F);
        EXPECT_NEAR(bar.Max.y, view.bottom - 18.0F, 0.5F);
        EXPECT_GT(bar.Min.y, view.top);
        // Where it fits, it stays centred on the view.
        if (!is_result_color(mode) && view.right - view.left >= 1280.0F) {
          EXPECT_NEAR(bar.GetCenter().x, (view.left + view.right) / 2, 1.0F);
        }
        std::vector<std::string> seen;
        for (float y = bar.Min.y + 1.0F; y < bar.Max.y; y += 6.0F) {
          std::vector<ImVec2> line;
          for (float x = bar.Min.x; x < bar.Max.x; x += 3.0F) line.emplace_back(x, y);
          for (const std::string& e : sweep(draw, line)) {
            // Several scan lines cross the same button, so only the first appearance of an effect
            // counts. The resulting order is by row, then from left to right.
            if (std::find(seen.begin(), seen.end(), e) == seen.end()) seen.push_back(e);
          }
        }
        EXPECT_EQ(seen, want);
      }
    }
  }
}

TEST(ToolbarPlace, CentredUnlessASideOrTheLegendIsInTheWay) {
  const RectPoints view{100, 0, 900, 600};
  const struct {
    float width;
    bool legend;
    float centre_x;
  } cases[] = {
      {400, false, 500},  // fits: the view's centre
      {400, true, 500},   // 500 - 200 = 300 is clear of the legend (100 + 120)
      {600, true, 520},   // shifted right to start at 220
      {764, false, 500},  // exactly the room between the margins
      {700, true, 570},   // wider than the room right of the legend: starts at its edge
      {0, false, 500},    // not yet measured
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << (c.legend ? " with legend" : ""));
    const ToolbarPlace place = toolbar_place(view, c.width, c.legend);
    EXPECT_NEAR(place.centre_x, c.centre_x, 0.01F);
    // The contents get 24 less than the room for the bar: 638 beside the legend, 740 without it.
    // In the 100 wide view checked last the same sum is 100 - 18 - 120 - 24 = -62, which has to
    // come out as 0.
    EXPECT_NEAR(place.max_content_width, c.legend ? 900 - 18 - 220 - 24 : 800 - 36 - 24, 0.01F);
  }
  // A view too narrow for anything leaves no room rather than a negative one.
  EXPECT_EQ(toolbar_place(RectPoints{0, 0, 100, 100}, 50, true).max_content_width, 0.0F);
}

}  // namespace
}  // namespace talvorn::app
