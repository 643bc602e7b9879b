/*
 * Checks the panels that divide a 1280 by 800 display: the limits and colours in their
 * descriptions, the rectangles they take, dragging an edge, and hiding everything else for a
 * frame. Most tests go through a helper that submits six panels in a fixed order and returns their
 * rectangles, so that neighbours can be compared edge to edge. Widths, hovering and open pop-ups
 * live in the ImGui context from frame to frame, which is why drags and fades take several frames.
 * The last test builds its own shell around a pop-up and reads the result from the rendered draw
 * lists.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "oskelde/panels.hpp"
#include "oskelde/widgets.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

// The minimum is the opening width, but at most 96: 80 keeps 80 and 312 gives 96. NaN also gives
// 96, so it does not reach the layout as a limit. Nothing in the description caps a side panel
// from above.
TEST(PanelDescs, SidePanelMinimumWidths) {
  const std::pair<float, float> cases[] = {
      {80, 80}, {312, 96}, {96, 96}, {std::numeric_limits<float>::quiet_NaN(), 96}};
  for (const auto& [width, minimum] : cases) {
    SCOPED_TRACE(width);
    EXPECT_EQ(pane_desc(width).min_size, minimum);
    EXPECT_EQ(inspector_desc(width).min_size, minimum);
    EXPECT_TRUE(std::isinf(pane_desc(width).max_size));
  }
  EXPECT_EQ(pane_desc(312).margin_left, 12);
  EXPECT_EQ(status_bar_desc().margin_top, 2);
  EXPECT_EQ(band_desc("toolbar").max_size, 30);
  EXPECT_NE(band_desc("a").name, band_desc("b").name);
}

using Panels = UiFixture;

namespace {
struct Layout {
  PanelResponse menu, band, status, pane, inspector, central;
  int calls = 0;
};

// Runs one frame of the whole shell. The order shapes the layout: the menu bar and the band take
// strips from the top and the status bar one from the bottom, the side panels stand between them,
// and the central area comes last and gets the rest. The widths are opening widths; one that was
// dragged is remembered by the context and wins.
Layout run_shell(UiFixture& /*fixture*/, ImGuiContext* ctx, float pane_width = 312, float inspector_width = 320) {
  Layout l;
  ImGui::NewFrame();
  l.menu = menu_bar(ctx, [&] {
             ++l.calls;
             if (ImGui::BeginMenu("Fichier")) {
               ImGui::EndMenu();
             }
           }).response;
  l.band = band(ctx, "toolbar", [&] { ++l.calls; }).response;
  l.status = status_bar(ctx, [&] { ++l.calls; }).response;
  l.pane = pane(ctx, [&] { ++l.calls; return 7; }, pane_width).response;
  l.inspector = inspector_panel(ctx, [&] { ++l.calls; }, inspector_width).response;
  l.central = central_area(ctx, [&] { ++l.calls; }).response;
  ImGui::Render();
  return l;
}
}  // namespace

TEST_F(Panels, LayoutOrderAndSizes) {
  const Layout l = run_shell(*this, ctx);
  EXPECT_EQ(l.calls, 6);
  EXPECT_EQ(l.menu.min.y, 0);
  EXPECT_GE(l.menu.max.y - l.menu.min.y, 20);
  EXPECT_EQ(l.band.min.y, l.menu.max.y);
  EXPECT_EQ(l.band.max.y - l.band.min.y, 30);
  EXPECT_EQ(l.status.max.y, 800);
  EXPECT_EQ(l.status.max.y - l.status.min.y, 26);
  EXPECT_EQ(l.pane.min.x, 0);
  EXPECT_EQ(l.pane.max.x, 312);
  EXPECT_EQ(l.pane.min.y, l.band.max.y);
  EXPECT_EQ(l.pane.max.y, l.status.min.y);
  EXPECT_EQ(l.inspector.max.x, 1280);
  EXPECT_EQ(l.inspector.max.x - l.inspector.min.x, 320);
  EXPECT_EQ(l.central.min.x, 312);
  // The two side panels leave the central area 312 to 960, a width of 648.
  EXPECT_EQ(l.central.max.x, 1280 - 320);
  EXPECT_EQ(l.central.min.y, l.band.max.y);
  EXPECT_EQ(l.central.max.y, l.status.min.y);
}

TEST_F(Panels, DraggingStopsAtTheMinimumWidth) {
  for (const auto& [width, minimum] : {std::pair{312.0F, 96.0F}, std::pair{80.0F, 80.0F}}) {
    SCOPED_TRACE(width);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(600, 400);
    io.MouseDown[0] = false;
    run_shell(*this, ctx, width);
    run_shell(*this, ctx, width);
    // Grab the pane's right edge and pull it far to the left.
    io.MousePos = ImVec2(width - 1, 400);
    // A frame of plain hovering, so that the edge is already under the pointer when the button
    // goes down.
    run_shell(*this, ctx, width);
    io.MouseDown[0] = true;
    run_shell(*this, ctx, width);
    // Far beyond the window's left border, so the drag asks for a negative width and the minimum
    // has to hold it.
    io.MousePos = ImVec2(-500, 400);
    run_shell(*this, ctx, width);
    run_shell(*this, ctx, width);
    io.MouseDown[0] = false;
    const Layout l = run_shell(*this, ctx, width);
    EXPECT_EQ(l.pane.max.x - l.pane.min.x, minimum);
    EXPECT_EQ(l.central.min.x, minimum);
    // A later drag to the right widens it again and the width is remembered.
    io.MousePos = ImVec2(minimum - 1, 400);
    run_shell(*this, ctx, width);
    io.MouseDown[0] = true;
    run_shell(*this, ctx, width);
    // The pointer moves by 100, from minimum - 1 to minimum + 99: in the first case from 95 to
    // 195, which takes the pane from 96 to 196. The frames after it still pass the opening width
    // of 312, so the 196 can only come from what the context remembers.
    io.MousePos = ImVec2(minimum + 99, 400);
    run_shell(*this, ctx, width);
    io.MouseDown[0] = false;
    run_shell(*this, ctx, width);
    EXPECT_EQ(run_shell(*this, ctx, width).pane.max.x, minimum + 100);
    // Gives the second pair a fresh context; otherwise the dragged width remembered for the pane
    // would replace its opening width of 80. The framework's own tear-down then meets the context
    // set up last.
    TearDown();
    SetUp();
  }
}

TEST_F(Panels, TwoBandsAreTwoPanels) {
  PanelResponse a;
  PanelResponse b;
  frame([&] {
    a = band(ctx, "one", [] {}).response;
    b = band(ctx, "two", [] {}).response;
  });
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(b.min.y, a.max.y);
  // Names are taken whole, whatever characters they hold.
  frame([&] {
    // ImGui takes a window's identity only from "###" onward, so these names used raw would both
    // come down to "###x" and share one window.
    a = band(ctx, "left###x", [] {}).response;
    b = band(ctx, "right###x", [] {}).response;
  });
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(band_desc("one").name, band_desc("one#").name);
}

TEST_F(Panels, ThemeSwitchRecoloursOnTheNextFrame) {
  run_shell(*this, ctx);
  EXPECT_EQ(pane_desc(312).fill, palettes()[0][Role::PanelFill]);
  Settings s;
  s.theme = Theme::Oscilloscope;
  apply_theme(ctx, s);
  // No frame lies between the switch and these checks, so a description must look up the current
  // palette each time it is built. Index 2 is Oscilloscope.
  EXPECT_EQ(pane_desc(312).fill, palettes()[2][Role::PanelFill]);
  EXPECT_EQ(menu_bar_desc().fill, palettes()[2][Role::BarFill]);
  EXPECT_EQ(central_desc().fill, palettes()[2][Role::PanelFill]);
}

TEST_F(Panels, ShortContentKeepsTheFullPanel) {
  const Layout l = run_shell(*this, ctx);
  ImGuiWindow* pane_window = ImGui::FindWindowByName("oske_pane");
  ASSERT_NE(pane_window, nullptr);
  EXPECT_EQ(pane_window->Size.y, l.status.min.y - l.band.max.y);
  EXPECT_EQ(pane_window->ScrollMax.y, 0);
}

TEST_F(Panels, BandItemsRunLeftToRightOnItsMiddle) {
  Response first;
  Response second;
  ImVec2 plain_min;
  ImVec2 plain_max;
  PanelResponse bar;
  frame([&] {
    bar = band(ctx, "toolbar", [&] {
            first = text_button("Un", ButtonKind::Quiet);
            second = text_button("Deux", ButtonKind::Primary);
            // A plain ImGui item does not join the row by itself as text_button does; without this
            // call it would start a new line below.
            next_in_row();
            ImGui::Button("Trois");
            plain_min = ImGui::GetItemRectMin();
            plain_max = ImGui::GetItemRectMax();
          }).response;
  });
  const float middle = (bar.min.y + bar.max.y) / 2;
  EXPECT_FLOAT_EQ(first.min.x, bar.min.x + 6) << "the band's left margin";
  EXPECT_GT(second.min.x, first.max.x);
  EXPECT_GT(plain_min.x, second.max.x);
  EXPECT_NEAR((first.min.y + first.max.y) / 2, middle, 1.0F);
  EXPECT_NEAR((second.min.y + second.max.y) / 2, middle, 1.0F);
  EXPECT_NEAR((plain_min.y + plain_max.y) / 2, middle, 1.0F);
}

TEST_F(Panels, NegativeOrHugeWidthsStayInsideTheWindow) {
  // A side panel never gives the others more room than the window has.
  const std::pair<float, float> cases[] = {{-50, 320}, {312, -40}, {-1e30F, -1e30F}};
  for (const auto& [pane_width, inspector_width] : cases) {
    SCOPED_TRACE(::testing::Message() << pane_width << " " << inspector_width);
    const Layout l = run_shell(*this, ctx, pane_width, inspector_width);
    EXPECT_GE(l.pane.min.x, 0);
    EXPECT_GE(l.central.min.x, 0);
    EXPECT_LE(l.central.max.x, 1280);
    EXPECT_LE(l.central.min.x, l.central.max.x);
  }
  // An endless width is cut to the window, so the pane fills all 1280 pixels.
  const Layout wide = run_shell(*this, ctx, std::numeric_limits<float>::infinity(), 320);
  EXPECT_EQ(wide.pane.min.x, 0);
  EXPECT_EQ(wide.pane.max.x, 1280);
}

namespace {

/// The windows whose draw lists the rendered frame holds, and whether a translucent black rectangle
/// covers the whole display: a modal pop-up's dimmed backdrop.
struct Rendered {
  std::vector<std::string> lists;
  bool dimmed = false;
};

// Reads the draw data, which ImGui keeps valid from Render until the next NewFrame. A backdrop is
// recognised by a vertex exactly on the display's bottom-right corner that is black, whatever the
// order of its colour bytes, and neither clear nor opaque: an alpha of 100 counts, 0 and 255 do
// not.
Rendered rendered() {
  Rendered r;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 corner = ImGui::GetIO().DisplaySize;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    if (list->_OwnerName != nullptr) r.lists.emplace_back(list->_OwnerName);
    for (const ImDrawVert& v : list->VtxBuffer) {
      const unsigned alpha = v.col >> IM_COL32_A_SHIFT;
      if (v.pos.x == corner.x && v.pos.y == corner.y && (v.col & 0x00FFFFFFU) == 0 && alpha > 0 &&
          alpha < 255) {
        r.dimmed = true;
      }
    }
  }
  return r;
}

}  // namespace

TEST_F(Panels, HidingAllButThePanelsKeepsWhatIsOpenForTheNextFrame) {
  // Sets the dim to black at alpha 100, the kind of colour that rendered looks for.
  ctx->Style.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0F / 255.0F);
  enum class Open { Menu, List, Question, Tooltip, Window };
  const struct {
    const char* what;
    Open open;
  } cases[] = {{"an open menu", Open::Menu},
               {"a drop-down list", Open::List},
               {"a modal question on its backdrop", Open::Question},
               {"a tooltip", Open::Tooltip},
               {"a window of its own", Open::Window}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pop-up is submitted, and drawn unless hidden, in every frame.
    bool submitted = false;
    const auto shell = [&](bool hide, bool first) {
      submitted = false;
      ImGui::NewFrame();
      menu_bar(ctx, [&] {
        if (c.open != Open::Menu) return;
        // Opening the pop-up under the menu's own label works like a click on it, as BeginMenu
        // looks for that same name.
        if (first) ImGui::OpenPopup("Fichier");
        if (ImGui::BeginMenu("Fichier")) {
          submitted = true;
          ImGui::MenuItem("Ouvrir");
          ImGui::EndMenu();
        }
      });
      band(ctx, "toolbar", [] {});
      status_bar(ctx, [] {});
      pane(
          ctx,
          [&] {
            if (c.open != Open::List) return;
            if (first) ImGui::OpenPopup("list");
            if (ImGui::BeginPopup("list")) {
              submitted = true;
              ImGui::Selectable("Acier S355");
              ImGui::EndPopup();
            }
          },
          312);
      inspector_panel(ctx, [] {}, 320);
      central_area(ctx, [&] {
        if (c.open != Open::Tooltip) return;
        ImGui::SetTooltip("von Mises");
        submitted = true;
      });
      if (c.open == Open::Window) {
        ImGui::SetNextWindowPos(ImVec2(500, 300));
        submitted = ImGui::Begin("Licences");
        ImGui::TextUnformatted("GPL");
        ImGui::End();
      }
      if (c.open == Open::Question) {
        if (first) ImGui::OpenPopup("question");
        if (ImGui::BeginPopupModal("question", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
          submitted = true;
          ImGui::TextUnformatted("Enregistrer ?");
          ImGui::EndPopup();
        }
      }
      // Has to follow the last submitted window and precede Render, which gathers the draw lists.
      if (hide) hide_all_but_panels(ctx);
      ImGui::Render();
      return rendered();
    };
    const auto only_panels = [](const Rendered& r) {
      return std::all_of(r.lists.begin(), r.lists.end(),
                         [](const std::string& name) { return name.rfind("oske_", 0) == 0; });
    };
    // A backdrop fades in over a few frames.
    Rendered shown;
    // Only the first of these frames opens the pop-up. Later calls pass false, so whatever shows
    // after the hidden frame was kept open, not opened again.
    for (int i = 0; i < 12; ++i) shown = shell(false, i == 0);
    ASSERT_TRUE(submitted);
    ASSERT_FALSE(only_panels(shown)) << "drawn over the panels";
    EXPECT_EQ(shown.dimmed, c.open == Open::Question);

    const Rendered hidden = shell(true, false);
    EXPECT_TRUE(submitted) << "submitted as usual";
    EXPECT_TRUE(only_panels(hidden));
    EXPECT_FALSE(hidden.dimmed) << "no backdrop without its dialog";
    EXPECT_GE(hidden.lists.size(), 6u) << "the six panels are still drawn";

    const Rendered again = shell(false, false);
    EXPECT_TRUE(submitted) << "nothing was closed";
    EXPECT_EQ(again.lists, shown.lists);
    EXPECT_EQ(again.dimmed, shown.dimmed);

    // Closed before the next case.
    ImGui::NewFrame();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    ImGui::Render();
  }
}
