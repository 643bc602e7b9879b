/*
 * Checks the colour legend at three depths. Plain function tests cover its texts, tick marks,
 * placement and the rules by which the scale editor commits bounds. LegendClicks then draws the
 * legend over a solved cantilever in bare ImGui frames and double-clicks it, and ModeLegend runs
 * whole application frames with a mode shape on top. The drawn tests read vertices and windows
 * back from ImGui, so their positions and colours must follow the legend's own layout and colour
 * conversion. Language and display unit are global flags, set before the texts that depend on them
 * are asked for.
 */
#include "viewport/legend.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "talvorn/core/mesh.hpp"
#include "talvorn/core/section.hpp"
#include "talvorn/core/solver/modal.hpp"
#include "talvorn/core/solver/static_analysis.hpp"
#include "support/units.hpp"
#include "viewport/render/color_ramp.hpp"
#include "viewport/render/scene.hpp"

namespace talvorn::app {
namespace {

using testing::ScopedFlags;

// Language 0 gives French and 1 English; unit 0 shows displacements in millimetres and 1 in
// metres. The unit leaves strain energy in N·mm.
TEST(LegendTest, TitlesUnitsAndTicks) {
  ScopedFlags keep;
  struct Case {
    std::string name;
    ColorMode mode;
    std::uint8_t language;
    std::uint8_t unit;
    double lo, hi;
    std::string title, unit_text;
    // Texts run from the low bound to the high one in quarter steps. For displacements from 0.5 to
    // 12.5 mm the step is 3 mm, so the second tick is 3.5 mm, written 0.00350 in metres. Safety
    // factors keep two decimals even when large, as in 250.50.
    std::array<std::string, 5> ticks;
  };
  const std::vector<Case> cases = {
      {"von Mises, French", ColorMode::VonMises, 0, 0, 0, 200, "σ von Mises", "MPa",
       {"0.000", "50.00", "100", "150", "200"}},
      {"von Mises, English", ColorMode::VonMises, 1, 0, -0.5, 0.5, "von Mises σ", "MPa",
       {"-0.500", "-0.250", "0.000", "0.250", "0.500"}},
      {"safety factor", ColorMode::SafetyFactor, 0, 0, 1, 999, "Coefficient de sécurité", "",
       {"1.00", "250.50", "500.00", "749.50", "999.00"}},
      {"safety factor, English", ColorMode::SafetyFactor, 1, 1, 0.5, 2.5, "Safety factor", "",
       {"0.50", "1.00", "1.50", "2.00", "2.50"}},
      {"displacement in mm", ColorMode::Displacement, 0, 0, 0, 2, "Déplacement |u|", "mm",
       {"0.000", "0.500", "1.00", "1.50", "2.00"}},
      {"displacement in m", ColorMode::Displacement, 1, 1, 0.5, 12.5, "Displacement |u|", "m",
       {"0.000500", "0.00350", "0.00650", "0.00950", "0.01250"}},
      {"strain energy", ColorMode::StrainEnergy, 0, 1, 0, 4000, "Énergie de déformation", "N·mm",
       {"0.000", "1000", "2000", "3000", "4000"}},
      {"strain energy, English", ColorMode::StrainEnergy, 1, 0, 10, 50, "Strain energy", "N·mm",
       {"10.00", "20.00", "30.00", "40.00", "50.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_language_flag(c.language);
    set_display_unit_flag(c.unit);
    const LegendQuantity q = legend_quantity(c.mode);
    EXPECT_EQ(q.title, c.title);
    EXPECT_EQ(q.unit, c.unit_text);
    EXPECT_EQ(legend_ticks(c.mode, c.lo, c.hi), c.ticks);
  }
  // A colouring without a result quantity has no legend title.
  EXPECT_EQ(legend_quantity(ColorMode::BySection).title, "");
}

// When all ticks would read the same, a single mark is placed at the middle of the strip. The test
// is on what is shown: 2.001 and 2.004 differ, but both read 2.00.
TEST(LegendTest, AConstantFieldShowsItsValueOnce) {
  ScopedFlags keep;
  set_language_flag(0);
  set_display_unit_flag(0);
  struct Case {
    std::string name;
    ColorMode mode;
    double lo, hi;
    // A mark pairs a position along the strip, 0 at the low end and 1 at the high end, with its
    // text.
    std::vector<LegendTick> marks;
  };
  const std::vector<Case> cases = {
      {"equal bounds", ColorMode::VonMises, 120, 120, {{0.5, "120"}}},
      {"zero everywhere", ColorMode::Displacement, 0, 0, {{0.5, "0.000"}}},
      {"apart by less than the decimals shown", ColorMode::SafetyFactor, 2.001, 2.004,
       {{0.5, "2.00"}}},
      {"a range", ColorMode::VonMises, 0, 200,
       {{0.0, "0.000"}, {0.25, "50.00"}, {0.5, "100"}, {0.75, "150"}, {1.0, "200"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(legend_tick_marks(c.mode, c.lo, c.hi), c.marks);
  }
}

TEST(LegendTest, PinnedScaleLineKeepsTheLegendMargin) {
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned);
    // The arguments are the view's left and bottom edges, the pinned flag and the height of a text
    // line. Unpinned, the strip runs from 696 to 886. Pinned, the extra line takes 873 to 886 and
    // the strip moves up to 679 to 869, keeping its height of 190.
    const LegendPlace place = legend_place(300.0F, 900.0F, pinned, 13.0F);
    EXPECT_FLOAT_EQ(place.left, 314.0F);
    EXPECT_FLOAT_EQ(place.right - place.left, 18.0F);
    EXPECT_FLOAT_EQ(place.bottom - place.top, 190.0F);
    // Must stop the test on a mismatch, because the pinned case dereferences the value below.
    ASSERT_EQ(place.pinned_top.has_value(), pinned);
    // The lowest thing drawn stands 14 points above the view's lower edge.
    const float lowest = pinned ? *place.pinned_top + 13.0F : place.bottom;
    EXPECT_FLOAT_EQ(lowest, 900.0F - 14.0F);
    if (pinned) {
      EXPECT_FLOAT_EQ(*place.pinned_top, place.bottom + 4.0F);
    }
  }
}

// New bounds are accepted when both are finite and the lower is strictly below the upper;
// otherwise the previous pin stays. Accepting or refusing them does not close the editor: that
// takes one of the two actions.
TEST(LegendTest, EditorKeepsOnlyValidBounds) {
  ScopedFlags keep;
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    ColorMode mode;
    std::uint8_t unit;
    double lower, upper;
    // The first flag returns to the automatic scale, dropping the pin and whatever was typed, and
    // closes the editor. The second closes it but still applies valid bounds.
    ScaleEditorActions actions;
    std::optional<std::pair<double, double>> pinned;
    bool open;
  };
  // Differs from the bounds typed in the accepted edits, so a kept pin and a new one can be told
  // apart.
  const std::pair<double, double> before{10.0, 20.0};
  const std::vector<Case> cases = {
      {"unchanged", ColorMode::VonMises, 0, 10, 20, {}, before, true},
      {"edited", ColorMode::VonMises, 0, 5, 30, {}, std::pair{5.0, 30.0}, true},
      {"minimum above maximum", ColorMode::VonMises, 0, 40, 30, {}, before, true},
      {"equal bounds", ColorMode::VonMises, 0, 20, 20, {}, before, true},
      {"not a number", ColorMode::VonMises, 0, nan, 30, {}, before, true},
      {"infinite", ColorMode::VonMises, 0, 0, inf, {}, before, true},
      {"back to automatic", ColorMode::VonMises, 0, 5, 30, {true, false}, std::nullopt, false},
      {"closed keeps the bounds", ColorMode::VonMises, 0, 5, 30, {false, true},
       std::pair{5.0, 30.0}, false},
      {"closed after a refused edit", ColorMode::SafetyFactor, 0, 9, 1, {false, true}, before,
       false},
      {"displacement typed in metres", ColorMode::Displacement, 1, 0.001, 0.0025, {},
       std::pair{1.0, 2.5}, true},
      {"displacement in millimetres", ColorMode::Displacement, 0, 1, 2.5, {}, std::pair{1.0, 2.5},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bounds are pinned in millimetres whatever unit is displayed: 0.0025 typed in metres becomes
    // 2.5. This is why the comparison below allows a tiny rounding error.
    set_display_unit_flag(c.unit);
    ViewState view;
    view.pinned_range = before;
    view.scale_editor_open = true;
    finish_scale_editor(view, c.mode, c.lower, c.upper, c.actions);
    ASSERT_EQ(view.pinned_range.has_value(), c.pinned.has_value());
    if (c.pinned) {
      EXPECT_NEAR(view.pinned_range->first, c.pinned->first, 1e-12);
      EXPECT_NEAR(view.pinned_range->second, c.pinned->second, 1e-12);
    }
    EXPECT_EQ(view.scale_editor_open, c.open);
  }
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

// The legend drawn over a solved cantilever: a double-click pins the bounds on display and opens
// the editor; the pinned bounds survive a change of result colouring; a preparation colouring
// closes the editor.
class LegendClicks : public testing::AppFixture {
 protected:
  void SetUp() override {
    // The base fixture has to run first, since the model is filled through app.
    AppFixture::SetUp();
    create();
    Model& m = app->doc.model;
    const Id a = add_node(m, {0, 0, 0});
    const Id b = add_node(m, {1000, 0, 0});
    const Id c = add_node(m, {2000, 0, 0});
    const Id section =
        add_section(m, {"Tube", RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
    const Id steel = add_material(m, {"Acier S355", 210000.0, 0.3, 7.85e-9, 355.0});
    // Two segments are needed for a stress range with distinct bounds. Each contributes its
    // largest stress, and the bending moment at the start of the second is half of that at the
    // clamp.
    for (const Id s : {add_segment(m, a, b), add_segment(m, b, c)}) {
      m.segments.at(s).section = section;
      m.segments.at(s).material = steel;
    }
    LoadCase lc;
    lc.name = "Poids";
    Support fixed;
    fixed.node = a;
    // Zero in all components clamps node a fully; a component left unset would not be held.
    for (auto& d : fixed.dof) d = 0.0;
    lc.supports.push_back(fixed);
    // 200 N down at 2000 mm gives a moment of 400000 N·mm at the clamp and none at the tip.
    lc.loads.push_back(NodalForce{c, {0.0, 0.0, -200.0}});
    const Id case_id = add_load_case(m, lc);
    // The order matters: the mesh is built from the finished model, the analysis runs on that
    // mesh, and the revision is copied after the last edit so that results and model carry the
    // same number.
    app->doc.mesh = build_fe_mesh(m);
    app->doc.results = run_static_analysis(m, *app->doc.mesh, {case_id}, no_progress());
    app->doc.results_revision = m.revision;
    app->viewport.view.active_case = case_id;
    app->viewport.view.color_mode = ColorMode::VonMises;
  }

  // Draws one frame with the legend alone in a window that covers the whole display, so that
  // mouse, window and view coordinates coincide.
  void frame(ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The window may already have put vertices in this list. Remembering the count lets the
    // legend's own be cut out afterwards.
    const int before = draw->VtxBuffer.Size;
    color_legend_ui(app->viewport_scope(), view, draw);
    // Copied while the frame is still open, because ImGui reuses the draw list's buffer in the
    // next one.
    legend_vertices.assign(draw->VtxBuffer.begin() + before, draw->VtxBuffer.end());
    ImGui::End();
    ImGui::Render();
  }

  const RectPoints view{0, 0, 1280, 800};
  /// What the legend drew in the last frame.
  std::vector<ImDrawVert> legend_vertices;
};

TEST_F(LegendClicks, PinnedScaleLineStaysAsHighAsTheLegendWithoutIt) {
  std::vector<float> lowest;
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned);
    if (pinned) app->viewport.view.pinned_range = std::pair{0.0, 50.0};
    // The pointer stays outside the display, so no hover effect can add to what is drawn.
    frame(ImVec2(-1, -1), false);
    float y = 0.0F;
    for (const ImDrawVert& v : legend_vertices) y = std::max(y, v.pos.y);
    // Without this lower limit a legend that drew nothing would leave y at 0 and pass the checks
    // that follow.
    EXPECT_GT(y, 700.0F) << "the legend was drawn";
    // The lowest tick is centred on the strip's lower edge, 14 points above the view's.
    EXPECT_LE(y, 800.0F - 14.0F + 7.0F);
    // Index 0 is the unpinned frame and index 1 the pinned one; the comparison after the loop
    // relies on this order.
    lowest.push_back(y);
  }
  EXPECT_LE(lowest[1], lowest[0] + 0.5F) << "the pinned-scale line comes lower than the legend";
}

TEST_F(LegendClicks, DoubleClickPinsAndOpensTheEditor) {
  ASSERT_TRUE(app->doc.results->cases.contains(*app->viewport.view.active_case));
  // The centre of the strip: a margin of 14 plus half the width of 18, and 14 plus half the height
  // of 190 up from the bottom, which gives (23, 691).
  const ImVec2 strip(14 + 9, 800 - 14 - 95);
  // A frame with the button up places the pointer before the first press, and shows that hovering
  // alone does not open the editor.
  frame(strip, false);
  EXPECT_FALSE(app->viewport.view.scale_editor_open);
  // Two presses and releases at the same spot, one state per frame, which ImGui counts as a
  // double-click.
  for (int i = 0; i < 2; ++i) {
    frame(strip, true);
    frame(strip, false);
  }
  ASSERT_TRUE(app->viewport.view.scale_editor_open);
  ASSERT_TRUE(app->viewport.view.pinned_range);
  const auto pinned = *app->viewport.view.pinned_range;
  // Holds because the two segments have different peak stresses; a constant field would pin equal
  // bounds.
  EXPECT_LT(pinned.first, pinned.second);
  bool shown = false;
  // ImGui keeps closed windows in this list, so a matching name is not enough: Active tells that
  // the window was submitted in the latest frame.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    shown |= w->Active && std::string(w->Name).find("color_scale_editor") != std::string::npos;
  EXPECT_TRUE(shown);
  // Another result colouring keeps the pinned bounds while the editor stays open.
  app->viewport.view.color_mode = ColorMode::Displacement;
  frame(ImVec2(-1, -1), false);
  frame(ImVec2(-1, -1), false);
  // The numbers were pinned from stresses and are now applied to displacements unchanged;
  // switching the quantity does not recompute them.
  EXPECT_EQ(app->viewport.view.pinned_range, pinned);
  EXPECT_TRUE(app->viewport.view.scale_editor_open);
  app->viewport.view.color_mode = ColorMode::BySection;
  frame(ImVec2(-1, -1), false);
  EXPECT_FALSE(app->viewport.view.scale_editor_open);
  // Closing the editor this way does not release the pin.
  EXPECT_EQ(app->viewport.view.pinned_range, pinned);
}

}  // namespace
}  // namespace talvorn::app

namespace talvorn::app {
namespace {

// After a modal analysis of the solved cantilever, the view draws the second mode shape in one
// colour over a von Mises colouring: the corner of the legend names the mode and shows its
// colour, and the static field's strip and values stay away until the mode is hidden again.
class ModeLegend : public LegendClicks {
 protected:
  void SetUp() override {
    // Supplies the model, mesh and load case that the modal analysis below uses.
    LegendClicks::SetUp();
    // The caption is compared with English text, so the language is fixed here.
    set_language_flag(1);
    app->windows.splash_open = false;
    Model& m = app->doc.model;
    const auto modes =
        modal_solve(m, *app->doc.mesh, &m.cases.begin()->second, 3, false, no_progress());
    ASSERT_TRUE(modes.has_value());
    // The tests use the second mode, at index 1, so fewer than two would make that access invalid.
    ASSERT_GE(modes->frequencies.size(), 2u);
    // The mode is marked as shown, with zero-based index 1, which the caption calls Mode 2. The
    // revision ties it to the present model; a different one keeps the mode from being named.
    app->doc.modal = ModalState{true, 1, *modes, "Poids", m.revision};
    ++app->doc.modal_generation;
    // A mode counts as drawn only while this window is open, as the window closed case below
    // relies on.
    app->windows.modal_open = true;
  }

  /// One whole frame; returns the colours drawn in the view's lower-left corner, where the
  /// legend stands.
  std::vector<ImU32> corner_colors() {
    ImGui::NewFrame();
    Frame f;
    app->update(ctx, f);
    ImGui::Render();
    const RectPoints& r = app->viewport.viewport_rect;
    std::vector<ImU32> colors;
    // Looks through all active windows, since the legend's draw list is not singled out here.
    // Inactive ones are skipped because they can still hold vertices from an earlier frame.
    for (const ImGuiWindow* w : ctx->Windows) {
      if (!w->Active) continue;
      for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        // The area of 200 by 240 points has room for the strip, which reaches 32 points in from
        // the left and 204 up from the bottom, along with the texts around it.
        if (v.pos.x >= r.left && v.pos.x < r.left + 200 && v.pos.y > r.bottom - 240 &&
            v.pos.y <= r.bottom)
          colors.push_back(v.col);
      }
    }
    return colors;
  }

  static ImU32 bytes(const Rgba& c) {
    // Truncates instead of rounding, so 0.5 becomes 127 and not 128. Colours are later compared
    // for exact equality, so this has to agree with the conversion used for drawing.
    const auto b = [](float v) { return static_cast<int>(std::min(255.0F, 255.0F * v)); };
    return IM_COL32(b(c[0]), b(c[1]), b(c[2]), 255);
  }
  /// Colours of the strip's bands: the ramp at its low, middle and high end.
  static std::vector<ImU32> band_colors() {
    std::vector<ImU32> bands;
    // The strip has 48 bands, coloured at their centres: bands 0, 24 and 47 lie at about 0.010,
    // 0.510 and 0.990. Sampling at 0, 0.5 and 1 would give colours that no band has.
    for (const int i : {0, 24, 47})
      bands.push_back(bytes(result_color_ramp((i + 0.5) / 48.0, 0.0, 1.0, ColorMode::VonMises)));
    return bands;
  }
  static bool holds(const std::vector<ImU32>& colors, ImU32 c) {
    return std::find(colors.begin(), colors.end(), c) != colors.end();
  }

  static bool editor_shown() {
    // Stays null if the editor was never opened, which counts as not shown.
    const ImGuiWindow* w = nullptr;
    for (ImGuiWindow* x : ImGui::GetCurrentContext()->Windows)
      if (std::string(x->Name).find("color_scale_editor") != std::string::npos) w = x;
    return w != nullptr && w->Active;
  }
};

TEST_F(ModeLegend, TheLegendNamesTheModeInsteadOfTheStaticField) {
  const double f2 = app->doc.modal->results.frequencies[1];
  const ImU32 swatch = bytes(selection_color(palette_is_dark()));
  // A pin and an open editor are set up first, to show that the mode shape hides the scale without
  // clearing either.
  app->viewport.view.pinned_range = std::pair{0.0, 50.0};
  app->viewport.view.scale_editor_open = true;

  // Two frames are run and the second is read, so that windows appearing or closing in the first
  // have settled.
  std::vector<ImU32> colors = corner_colors();
  colors = corner_colors();
  EXPECT_EQ(mode_caption(app->viewport_scope()), fmt::format("Mode 2 — {:.2f} Hz", f2));
  // No band colour may be left in the corner; one match would mean that the static strip is still
  // drawn under the mode's caption.
  for (const ImU32 band : band_colors()) EXPECT_FALSE(holds(colors, band)) << std::hex << band;
  EXPECT_TRUE(holds(colors, swatch)) << "the swatch of the mode's colour";
  EXPECT_FALSE(editor_shown()) << "no scale to edit under a mode shape";
  EXPECT_TRUE(app->viewport.view.scale_editor_open) << "the editor comes back with the field";

  // The field's legend (and its editor) again whenever no mode shape is drawn.
  struct Off {
    const char* name;
    // Plain function pointers cannot carry captures, so the application is passed in as an
    // argument.
    void (*apply)(AppState&);
    void (*undo)(AppState&);
  };
  const Off offs[] = {
      {"mode hidden", [](AppState& a) { a.doc.modal->mode_shown = false; },
       [](AppState& a) { a.doc.modal->mode_shown = true; }},
      {"window closed", [](AppState& a) { a.windows.modal_open = false; },
       [](AppState& a) { a.windows.modal_open = true; }},
  };
  // Either switch alone must bring the field's legend back, so one is flipped at a time.
  for (const Off& off : offs) {
    SCOPED_TRACE(off.name);
    off.apply(*app);
    corner_colors();
    colors = corner_colors();
    EXPECT_EQ(mode_caption(app->viewport_scope()), std::nullopt);
    // The strip returns with the same colours although the bounds are pinned to 0 and 50, because
    // a band's colour depends on its place in the strip and not on the bounds.
    for (const ImU32 band : band_colors()) EXPECT_TRUE(holds(colors, band)) << std::hex << band;
    EXPECT_FALSE(holds(colors, swatch));
    // The editor reappears without a new double-click, since its open flag was left set.
    EXPECT_TRUE(editor_shown());
    // Restores the mode shape, so that the next case and the revision check start from a drawn
    // mode.
    off.undo(*app);
  }

  // Modes of another model state are not drawn, and not named.
  app->doc.modal->revision = app->doc.model.revision + 1;
  // The mode is still switched on and its window open here, so the revision mismatch alone removes
  // the caption.
  EXPECT_EQ(mode_caption(app->viewport_scope()), std::nullopt);
  // In French too the caption is the modal window's row text.
  app->doc.modal->revision = app->doc.model.revision;
  set_language_flag(0);
  EXPECT_EQ(mode_caption(app->viewport_scope()), mode_text(1, f2));
}

}  // namespace
}  // namespace talvorn::app
