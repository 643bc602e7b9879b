/*
 * Draws bars, rows and widgets in a live ImGui context and asserts on the rectangles, ids and
 * vertices that come out. Each test fills local Items or Responses from inside a frame() or
 * in_window() callback and checks them afterwards. Drawing is often repeated for a few passes,
 * because centring, hover and open popups rely on what an earlier frame left behind. The last pass
 * is then the settled one that counts.
 */
#include <gtest/gtest.h>

#include "oskelde/icons.hpp"
#include "oskelde/layout.hpp"
#include "oskelde/panels.hpp"
#include "oskelde/text.hpp"
#include "oskelde/widgets.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

namespace {

// One drawn item's rectangle in screen coordinates, with a name for failure messages. The name is
// not owned, so pass a string literal.
struct Item {
  const char* what;
  ImVec2 min;
  ImVec2 max;
  float middle() const { return (min.y + max.y) / 2; }
};

// ImGui remembers only the latest item, so call this straight after the one to be measured, before
// anything else is drawn.
Item last(const char* what) { return {what, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }
// Reads the rectangle kept in the Response, so unlike last() it still works after other items have
// been drawn.
Item of(const char* what, const Response& r) { return {what, r.min, r.max}; }

}  // namespace

using Rows = UiFixture;

// Every kind of item a bar holds, in a left-to-right run and in a right-to-left area.
TEST_F(Rows, ItemsOfEveryKindSitOnTheBarsMiddle) {
  std::vector<Item> left;
  std::vector<Item> right;
  PanelResponse bar;
  bool checked = true;
  for (int f = 0; f < 3; ++f) {  // plain items are centred by the size they had in the last frame
    // Emptied on every pass, so only the rectangles of the third frame reach the checks.
    left.clear();
    right.clear();
    frame([&] {
      bar = band(ctx, "toolbar", [&] {
              space(4);
              left.push_back(of("text button", text_button("Modèle", ButtonKind::Selected)));
              chevron_right();
              left.push_back(last("chevron"));
              label("📋 plain label");
              left.push_back(last("label"));
              button("Plain button");
              left.push_back(last("button"));
              // A direct ImGui call does not know about the row, so this has to come first to
              // place the checkbox in it. The oskelde widgets here go without it.
              next_in_row();
              ImGui::Checkbox("toolkit checkbox", &checked);
              left.push_back(last("checkbox"));
              stat_tile("12", "cases");
              left.push_back(last("stat tile"));
              // Inside this area the first item drawn ends up at the right edge, and the leading
              // space is measured from that edge too.
              right_to_left([&] {
                space(4);
                right.push_back(of("primary", text_button("▶ Calculer", ButtonKind::Primary)));
                label("1 case checked", TextStyle::Small);
                right.push_back(last("small label"));
                button("Results");
                right.push_back(last("results"));
              });
            }).response;
    });
  }
  const float middle = (bar.min.y + bar.max.y) / 2;
  EXPECT_EQ(bar.max.y - bar.min.y, 30);
  EXPECT_FLOAT_EQ(left.front().min.x, bar.min.x + 6 + 4) << "margin and leading space";
  for (std::size_t i = 0; i < left.size(); ++i) {
    SCOPED_TRACE(left[i].what);
    // One pixel of slack allows for rounding when items of odd and even heights are centred.
    EXPECT_NEAR(left[i].middle(), middle, 1.0F);
    if (i > 0) {
      EXPECT_GT(left[i].min.x, left[i - 1].max.x) << "after " << left[i - 1].what;
    }
  }
  EXPECT_NEAR(right.front().max.x, bar.max.x - 6 - 4, 1.0F) << "first drawn is rightmost";
  for (std::size_t i = 0; i < right.size(); ++i) {
    SCOPED_TRACE(right[i].what);
    EXPECT_NEAR(right[i].middle(), middle, 1.0F);
    // The right-hand area must not run back over the items placed from the left.
    EXPECT_GT(right[i].min.x, left.back().max.x);
    if (i > 0) {
      EXPECT_LT(right[i].max.x, right[i - 1].min.x) << "left of " << right[i - 1].what;
    }
  }
}

TEST_F(Rows, ASecondRowStacksUnderTheFirstAndTheBandGrowsToHoldIt) {
  Response tab;
  Item message{};
  PanelResponse bar;
  PanelResponse pane_rect;
  // Draws three frames with or without the job row, overwriting the captured rectangles, so the
  // checks after each call see the settled layout.
  const auto run = [&](bool job) {
    for (int f = 0; f < 3; ++f) {
      frame([&] {
        menu_bar(ctx, [] {});
        bar = band(ctx, "toolbar", [&] {
                row([&] { tab = text_button("Modèle", ButtonKind::Selected); });
                if (job) {
                  row([&] {
                    label("Assemblage…", FontId{10.5F, FontFamily::Proportional});
                    message = last("message");
                    progress_bar(current_palette()[Role::Accent], 0.5F, 200, 4);
                  });
                }
              }).response;
        // The pane is laid out after the band, so its top edge shows how much height the band
        // really claimed.
        pane_rect = pane(ctx, [] {}, 312).response;
      });
    }
  };
  run(true);
  // The bar has to hold the 30 pixel row plus the message, less a pixel of rounding: a message 11
  // high needs a bar of more than 40.
  EXPECT_GT(bar.max.y - bar.min.y, 30 + message.max.y - message.min.y - 1);
  // 15 is half of the 30 pixel row, so growing must add height below and leave the first row where
  // it was.
  EXPECT_NEAR((tab.min.y + tab.max.y) / 2, bar.min.y + 15, 1.0F) << "the first row keeps the bar's height";
  EXPECT_GE(message.min.y, tab.max.y);
  EXPECT_LE(message.max.y, bar.max.y);
  EXPECT_EQ(pane_rect.min.y, bar.max.y);
  // Run after the tall case on purpose: no height left over from the job row may hold the bar
  // open.
  run(false);
  EXPECT_EQ(bar.max.y - bar.min.y, 30) << "back to its height once the job row is gone";
}

TEST_F(Rows, RowsOutsideBarsTakeTheirTallestItem) {
  Item strip{};
  Item text{};
  Item below{};
  // The first pass supplies the item sizes that the second one centres by.
  for (int f = 0; f < 2; ++f) {
    in_window([&] {
      row([&] {
        (void)color_strip(current_palette()[Role::Danger]);
        strip = last("strip");
        label("Segment 12", FontId{12, FontFamily::Proportional});
        text = last("label");
        right_to_left([&] { label("182 MPa"); });
      });
      label("next");
      below = last("below");
    });
  }
  EXPECT_NEAR(strip.middle(), text.middle(), 1.0F);
  // The next line starts below the taller of the two, whichever that is, so neither is overlapped.
  EXPECT_GE(below.min.y, std::max(strip.max.y, text.max.y));
}


// A selectable grows its rectangle by half the item spacing around its text: in a row its text
// still sits on the middle shared with a button's.
TEST_F(Rows, SelectableTextSitsOnTheRowsMiddle) {
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    Item pick{};
    Item press{};
    for (int f = 0; f < 3; ++f) {
      in_window([&] {
        row([&] {
          (void)selectable("Déplacement |u|", selected, 0, ImVec2(130, 0));
          pick = last("selectable");
          (void)button("Exporter");
          press = last("button");
        });
      });
    }
    // The padding is equal above and below the text on both widgets, so comparing the middles of
    // the rectangles compares the middles of the texts.
    EXPECT_NEAR(pick.middle(), press.middle(), 1.0F);
  }
}

// Space in a row follows the item before it, whatever kind of item that was: a plain toolkit
// item is measured only once the row goes on, and the space must not be lost in between.
TEST_F(Rows, SpaceAfterAnItemPushesTheNextOneAlong) {
  const auto before_kinds = {"label", "button", "text button", "toolkit button"};
  // Copying into a std::string makes the comparisons below test the characters and not the
  // pointers.
  for (const std::string kind : before_kinds) {
    SCOPED_TRACE(kind);
    Item first{};
    Item next{};
    for (int f = 0; f < 2; ++f) {
      in_window([&] {
        row([&] {
          if (kind == "label") {
            label("Méthode :");
          } else if (kind == "button") {
            (void)button("Calculer");
          } else if (kind == "text button") {
            (void)text_button("Modèle", ButtonKind::Quiet);
          } else {
            // Needed only for this kind, since ImGui::Button is called directly and would
            // otherwise start a new line.
            next_in_row();
            (void)ImGui::Button("toolkit");
          }
          first = last("first");
          space(25);
          label("next");
          next = last("next");
        });
      });
    }
    // The space adds to the usual item spacing and does not replace it: with a spacing of 8, the
    // next label starts 25 + 8 = 33 pixels after the item.
    EXPECT_NEAR(next.min.x, first.max.x + 25 + ImGui::GetStyle().ItemSpacing.x, 1.0F);
  }
}
using Ids = UiFixture;

TEST_F(Ids, SameLabelsInOneScopeAreDistinctWidgets) {
  // Press and release over the second of each pair; only it reports the click.
  struct Pair {
    Response first, second;
  };
  // Draws the same widgets in the same order each time. ImGui matches press and release by id, so
  // an id that changed between frames would lose the click.
  const auto draw = [&](Pair& buttons, Pair& tiles, Pair& salted) {
    in_window([&] {
      buttons.first = text_button("Supprimer", ButtonKind::Quiet);
      buttons.second = text_button("Supprimer", ButtonKind::Quiet);
      tiles.first = icon_tile("trash-2", "Supprimer", false, 80);
      tiles.second = icon_tile("trash-2", "Supprimer", false, 80);
      // The last argument is a salt that tells equal labels apart explicitly; the two pairs above
      // must differ without one.
      salted.first = text_button("OK", ButtonKind::Quiet, 1);
      salted.second = text_button("OK", ButtonKind::Quiet, 2);
    });
  };
  Pair b;
  Pair t;
  Pair s;
  // This first pass only yields the ids and the rectangles the mouse will aim at.
  draw(b, t, s);
  for (const Pair* p : {&b, &t, &s}) {
    EXPECT_NE(p->first.id, p->second.id);
  }
  for (Pair* target : {&b, &t, &s}) {
    const ImVec2 at((target->second.min.x + target->second.max.x) / 2, (target->second.min.y + target->second.max.y) / 2);
    ImGui::GetIO().MousePos = at;
    // Hover, press and release each need a frame of their own, because ImGui reads the mouse state
    // when a frame starts and a click is reported on release.
    draw(b, t, s);
    ImGui::GetIO().MouseDown[0] = true;
    draw(b, t, s);
    ImGui::GetIO().MouseDown[0] = false;
    draw(b, t, s);
    // The draw with the button released was the last to fill these Responses, so they hold the
    // click itself.
    EXPECT_TRUE(target->second.clicked);
    EXPECT_FALSE(target->first.clicked);
  }
}

TEST_F(Ids, HashHashSaltsWithoutBeingShown) {
  Response plain;
  Response hashed;
  in_window([&] {
    plain = text_button("Appliquer", ButtonKind::Quiet);
    // By ImGui convention the text from ## on goes into the id but is not shown, so the width
    // matches the plain button while the id differs.
    hashed = text_button("Appliquer##cas-3", ButtonKind::Quiet);
  });
  EXPECT_FLOAT_EQ(plain.size().x, hashed.size().x);
  EXPECT_NE(plain.id, hashed.id);
}

using Text = UiFixture;

TEST_F(Text, PlainCallsDrawSymbolsOutsideTheBasicPlane) {
  for (char32_t cp : {U'👁', U'📋', U'📊', U'📈', U'📄', U'🌐', U'🚫'}) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    std::string utf8;
    // Builds the four-byte UTF-8 form by hand: U+1F4CB becomes F0 9F 93 8B.
    utf8 += static_cast<char>(0xF0 | (cp >> 18));
    utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    float width = 0;
    float button_width = 0;
    in_window([&] {
      label(utf8);
      width = ImGui::GetItemRectSize().x;
      button(utf8);
      button_width = ImGui::GetItemRectSize().x;
    });
    // The glyph is looked up at the private-use code the symbol moves to, U+1F4CB at U+F4CB, while
    // the widgets were given the original text.
    const ImFontGlyph* glyph = ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(0xF000 + (cp - 0x1F000)));
    ASSERT_NE(glyph, nullptr);
    // Exactly one glyph's advance means the symbol was not split up or drawn as several
    // replacement characters.
    EXPECT_FLOAT_EQ(width, glyph->AdvanceX);
    EXPECT_FLOAT_EQ(button_width, glyph->AdvanceX + 2 * ImGui::GetStyle().FramePadding.x);
  }
}

TEST_F(Text, TextStylesArePublicFonts) {
  // Expected pixel heights at a scale of 1; a zoom would multiply them.
  const std::pair<TextStyle, float> cases[] = {{TextStyle::Small, 11},     {TextStyle::Body, 13},
                                               {TextStyle::Monospace, 12}, {TextStyle::Heading, 16},
                                               {TextStyle::Micro, 10}};
  for (const auto& [style, pixels] : cases) {
    SCOPED_TRACE(static_cast<int>(style));
    EXPECT_EQ(style_font(ctx, style)->FontSize, pixels);
  }
  EXPECT_EQ(text_style_font(ctx, TextStyle::Heading).family, FontFamily::GeistSemiBold);
  float height = 0;
  in_window([&] {
    label("Titre", TextStyle::Heading);
    height = ImGui::GetItemRectSize().y;
  });
  // The label is as tall as its font, with no padding added.
  EXPECT_EQ(height, 16);
}

TEST_F(Text, WindowTitlesKeepTheirIdentifierWhileTheTitleChanges) {
  ImGuiWindow* first = nullptr;
  ImGuiWindow* second = nullptr;
  frame([&] {
    // The last argument gives the window its identity. ImGui would otherwise derive it from the
    // title, and a new count would open a new window without the old one's position and state.
    begin_window("📊 Étude — 3 cas", nullptr, 0, "study");
    // Has to be read between begin and End, while the window is the current one.
    first = ImGui::GetCurrentWindow();
    ImGui::End();
  });
  frame([&] {
    begin_window("📊 Étude — 4 cas", nullptr, 0, "study");
    second = ImGui::GetCurrentWindow();
    ImGui::End();
  });
  // ImGui keeps one window object per id from frame to frame, so equal pointers mean the same
  // window.
  EXPECT_EQ(first, second);
}

namespace {
// One vertex of exactly this packed colour is enough. It scans the whole list, so a colour drawn
// by any other widget in the window counts too.
bool drew_colour(ImDrawList* list, Color32 c) {
  const ImU32 want = to_imgui(c);
  for (const ImDrawVert& v : list->VtxBuffer) {
    if (v.col == want) {
      return true;
    }
  }
  return false;
}
}  // namespace

TEST_F(Text, ToolkitWidgetsWearTheOutlineOfTheirState) {
  const Palette& p = current_palette();
  ImVec2 centre;
  // The three flags start at the opposite of what is expected, so the test fails if the window
  // body never runs.
  bool hovered_outline = false;
  bool header_selected_fill = true;
  bool header_idle_fill = false;
  for (int f = 0; f < 3; ++f) {
    in_window([&] {
      button("Appliquer");
      const ImVec2 mn = ImGui::GetItemRectMin();
      const ImVec2 mx = ImGui::GetItemRectMax();
      centre = ImVec2((mn.x + mx.x) / 2, (mn.y + mx.y) / 2);
      // Taken before the header is drawn, so a strong outline on the header cannot be mistaken for
      // the button's.
      hovered_outline = drew_colour(ImGui::GetWindowDrawList(), p[Role::BorderStrong]);
      ImDrawList* draw = ImGui::GetWindowDrawList();
      // Marks where the header's vertices begin; the loop below starts here and leaves out the
      // button's colours.
      const int before = draw->VtxBuffer.Size;
      collapsing_header("Sections");
      header_selected_fill = false;
      header_idle_fill = false;
      for (int i = before; i < draw->VtxBuffer.Size; ++i) {
        header_selected_fill |= draw->VtxBuffer[i].col == to_imgui(p[Role::AccentFill]);
        header_idle_fill |= draw->VtxBuffer[i].col == to_imgui(p[Role::FieldFill]);
      }
    });
    // The button's position is known only once it has been drawn, so the first pass finds its
    // centre and the later two are hovered.
    ImGui::GetIO().MousePos = centre;
  }
  EXPECT_TRUE(hovered_outline) << "hovered: strong outline";
  EXPECT_FALSE(header_selected_fill) << "an idle header is not drawn as selected";
  EXPECT_TRUE(header_idle_fill);
}

TEST_F(Rows, RightToLeftAtTheEndOfTheMenuBar) {
  Item menu{};
  Item name{};
  PanelResponse bar;
  for (int f = 0; f < 3; ++f) {
    frame([&] {
      bar = menu_bar(ctx, [&] {
              if (begin_menu("Fichier")) {
                // EndMenu may be called only when the menu reported itself open; here it stays
                // closed and only its title is measured.
                ImGui::EndMenu();
              }
              menu = last("menu");
              right_to_left([&] {
                space(4);
                label("projet non enregistré");
                name = last("name");
              });
            }).response;
    });
  }
  // The menu bar's margin is 8, where the toolbar's is 6, and the 4 is the space drawn first in
  // the right-to-left area.
  EXPECT_NEAR(name.max.x, bar.max.x - 8 - 4, 1.0F);
  EXPECT_NEAR(name.middle(), menu.middle(), 1.0F);
}

TEST_F(Text, AnOpenComboBoxWearsTheAccentOutline) {
  const Palette& p = current_palette();
  bool accent = false;
  // Two passes with the box closed, then two with its popup open; only the last one decides.
  for (int f = 0; f < 4; ++f) {
    in_window([&] {
      if (f >= 2) {
        // Opens the popup without a click by rebuilding the id that ImGui's combo derives from its
        // label. It must run in the same window with the same label, and it rests on ImGui
        // internals that an upgrade could change. The flag keeps the repeated call from reopening
        // a popup that is already there.
        ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("Unité")), ImGuiPopupFlags_NoOpenOverExistingPopup);
      }
      // Fetched before begin_combo, because an open combo makes its popup the current window and
      // the list would then be the popup's.
      ImDrawList* draw = ImGui::GetWindowDrawList();
      const int before = draw->VtxBuffer.Size;
      if (begin_combo("Unité", "mm")) {
        (void)combo_item("mm", true);
        ImGui::EndCombo();
      }
      // Reads the parent window's list from the mark on, so an accent colour on the selected item
      // inside the popup does not count.
      accent = false;
      for (int i = before; i < draw->VtxBuffer.Size; ++i) {
        accent |= draw->VtxBuffer[i].col == to_imgui(p[Role::Accent]);
      }
    });
  }
  EXPECT_TRUE(accent);
}
