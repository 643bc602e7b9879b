/*
 * Exercises the widgets in two ways. The Widgets fixture tests draw real frames through in_window,
 * capture a Response or the last item's rectangle by reference, and compare once the frame is
 * over. The plain tests call the colour, geometry and text helpers directly, with no frame, over
 * tables of cases or over the palettes. Expected widths come from measuring the text with the font
 * the widget should use, so they follow the font and are not fixed numbers.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "oskelde/icons.hpp"
#include "oskelde/widgets.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

namespace {
// Held as a double; the gauge case for the available width narrows it to float, which keeps it a
// NaN.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
}

using Widgets = UiFixture;

// Measures each label in the same frame that draws it, then expects 24 more in width and a height
// of 12 + 12 = 24. The labels with accents and symbols check that the button measures the text it
// really shows.
TEST_F(Widgets, TextButtonIsItsTextPlusPadding) {
  for (const char* text : {"OK", "Résoudre ▶", "Import CAD…"}) {
    SCOPED_TRACE(text);
    Response r;
    ImVec2 text_size;
    in_window([&] {
      // The wrap width of 0 turns wrapping off and 1e9 leaves the line unbounded, so this is the
      // plain one-line width.
      ImFont* f = font(ctx, FontId{12, FontFamily::GeistMedium});
      const std::string t = bmp_text(text);
      text_size = f->CalcTextSizeA(12, 1e9F, 0, t.c_str());
      r = text_button(text, ButtonKind::Primary);
    });
    EXPECT_FLOAT_EQ(r.size().x, text_size.x + 24);
    EXPECT_FLOAT_EQ(r.size().y, 12 + 12);
  }
}

// Moves the mouse over each button in turn and runs a whole press and release, so that the enabled
// one proves the sequence does produce a click and the disabled one's silence means something.
TEST_F(Widgets, DisabledButtonNeverClicks) {
  // Press and release over both buttons across frames.
  Response enabled;
  Response disabled;
  // Both buttons are drawn in every frame, so their rectangles and the layout stay the same
  // whichever one is aimed at.
  auto draw = [&] {
    enabled = text_button("Go", ButtonKind::Quiet);
    disabled = text_button("Stop", ButtonKind::Disabled);
  };
  // A few idle frames first, so that the window's first-frame focus settles.
  for (int i = 0; i < 3; ++i) {
    in_window(draw);
  }
  bool enabled_clicked = false;
  bool disabled_clicked = false;
  for (Response* target : {&enabled, &disabled}) {
    // The centre comes from the rectangle of the last frame drawn, hence the idle frames before
    // this loop.
    const ImVec2 at((target->min.x + target->max.x) / 2, (target->min.y + target->max.y) / 2);
    const bool is_enabled = target == &enabled;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    for (int step = 0; step < 4; ++step) {
      // Step 0 hovers, step 1 presses, step 2 holds and step 3 releases.
      io.MouseDown[0] = step == 1 || step == 2;
      in_window(draw);
      // The click is gathered over the four steps, so the test does not depend on which frame
      // reports it.
      const Response& now = is_enabled ? enabled : disabled;
      (is_enabled ? enabled_clicked : disabled_clicked) |= now.clicked;
      // Hover and cursor are checked before the press, while no button is held. The disabled
      // button still reports hover but leaves the arrow cursor.
      if (step == 0) {
        EXPECT_TRUE(now.hovered);
        EXPECT_EQ(ImGui::GetMouseCursor(), is_enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
      }
    }
  }
  EXPECT_TRUE(enabled_clicked);
  EXPECT_FALSE(disabled_clicked);
}

// Runs over each palette, so a colour fixed for one theme would fail in another.
TEST(ButtonColors, KindsAndHover) {
  for (const Palette& p : palettes()) {
    const auto quiet = button_colors(p, ButtonKind::Quiet, false);
    EXPECT_FALSE(quiet.fill);
    EXPECT_EQ(quiet.text, p[Role::TextSecondary]);
    const auto quiet_hover = button_colors(p, ButtonKind::Quiet, true);
    EXPECT_EQ(quiet_hover.fill, p[Role::HoverFill]);
    EXPECT_EQ(quiet_hover.text, p[Role::Text]);
    const auto primary = button_colors(p, ButtonKind::Primary, true);
    EXPECT_EQ(primary.fill, p[Role::AccentHover]);
    EXPECT_EQ(primary.outline, primary.fill);
    EXPECT_EQ(primary.text, p[Role::OnAccent]);
    const auto selected = button_colors(p, ButtonKind::Selected, false);
    EXPECT_EQ(selected.fill, p[Role::AccentFill]);
    EXPECT_EQ(selected.outline, p[Role::Accent]);
    // Hover is passed as true on purpose: a disabled button must ignore it and stay without fill
    // or outline.
    const auto disabled = button_colors(p, ButtonKind::Disabled, true);
    EXPECT_FALSE(disabled.fill);
    EXPECT_FALSE(disabled.outline);
    EXPECT_EQ(disabled.text, p[Role::TextDisabled]);
  }
}

TEST(CalloutColors, KindsAndOutOfRange) {
  const Palette& p = palettes()[0];
  const auto success = callout_colors(p, CalloutKind::Success);
  EXPECT_EQ(success.outline, success.fill);
  EXPECT_EQ(success.text, p[Role::Success]);
  const auto warning = callout_colors(p, CalloutKind::Warning);
  EXPECT_EQ(warning.fill, p[Role::WarningFill]);
  EXPECT_EQ(warning.outline, p[Role::WarningBorder]);
  // A value cast from a plain integer must still give colours, those of Danger.
  const auto beyond = callout_colors(p, static_cast<CalloutKind>(9));
  EXPECT_EQ(beyond.fill, p[Role::DangerFill]);
  EXPECT_EQ(beyond.text, p[Role::Danger]);
}

// Table of widths, fills and markers. The bar is as wide as the region up to 200, and lengths are
// fractions of the maximum: in "half", 5 / 10 × 200 = 100 for the fill and 2.5 / 10 × 200 = 50 for
// the marker.
TEST(Gauge, GeometryCases) {
  struct Case {
    const char* name;
    float available;
    double value, maximum, marker;
    float width;
    // Both are offsets from the bar's left edge; nullopt means that the part must be absent, which
    // differs from a fill of 0.
    std::optional<float> fill, marker_x;
  };
  // A maximum of zero or less removes both fill and marker. A negative or NaN value keeps a fill
  // of length 0, and 50 out of 10 stops at 200. A marker shows strictly between 0 and the maximum.
  const Case cases[] = {
      {"half", 400, 5, 10, 2.5, 200, 100, 50},
      {"narrow region", 120, 5, 10, 0, 120, 60, std::nullopt},
      {"not a number width", static_cast<float>(k_nan), 1, 4, 3, 200, 50, 150},
      {"zero maximum", 300, 5, 0, 1, 200, std::nullopt, std::nullopt},
      {"negative maximum", 300, 5, -1, -0.5, 200, std::nullopt, std::nullopt},
      {"value above maximum", 300, 50, 10, 5, 200, 200, 100},
      {"negative value", 300, -5, 10, 5, 200, 0, 100},
      {"marker at maximum", 300, 5, 10, 10, 200, 100, std::nullopt},
      {"marker above maximum", 300, 5, 10, 12, 200, 100, std::nullopt},
      {"value not a number", 300, k_nan, 10, 5, 200, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GaugeGeometry g = gauge_geometry(ImVec2(10, 20), c.available, c.value, c.maximum, c.marker);
    EXPECT_FLOAT_EQ(g.max.x - g.min.x, c.width);
    EXPECT_FLOAT_EQ(g.max.y - g.min.y, 5);
    // ASSERT ends the test on a mismatch, so the optional is not dereferenced when it is empty.
    ASSERT_EQ(g.fill_right.has_value(), c.fill.has_value());
    if (c.fill) {
      EXPECT_FLOAT_EQ(*g.fill_right - 10, *c.fill);
    }
    ASSERT_EQ(g.marker_x.has_value(), c.marker_x.has_value());
    if (c.marker_x) {
      EXPECT_FLOAT_EQ(*g.marker_x - 10, *c.marker_x);
    }
  }
}

// A window of 150 leaves 130 for the bar; one of 600 leaves 580, which the limit cuts to 200.
TEST_F(Widgets, GaugeTakesTheRegionWidthUpTo200) {
  for (const auto& [window, expected] : {std::pair{150.0F, 130.0F}, std::pair{600.0F, 200.0F}}) {
    ImVec2 size;
    in_window(
        [&] {
          gauge_bar(rgb(0x00FF00), 1, 2, 1);
          size = ImGui::GetItemRectSize();
        },
        window);
    // The window's inner margins are 10 on each side.
    EXPECT_FLOAT_EQ(size.x, expected) << window;
    EXPECT_FLOAT_EQ(size.y, 5);
  }
}

// The radius is half the height rounded up, 5 giving 3, and stops at 255. The fill's right edge is
// left + width × fraction, with the fraction held to 0..1: 10 + 100 × 0.25 = 35, and NaN counts as
// 0.
TEST(Progress, RadiusAndFill) {
  EXPECT_EQ(progress_corner_radius(5), 3);
  EXPECT_EQ(progress_corner_radius(4), 2);
  EXPECT_EQ(progress_corner_radius(1000), 255);
  EXPECT_FLOAT_EQ(progress_fill_right(10, 100, 1.5F), 110);
  EXPECT_FLOAT_EQ(progress_fill_right(10, 100, -0.2F), 10);
  EXPECT_FLOAT_EQ(progress_fill_right(10, 100, 0.25F), 35);
  EXPECT_FLOAT_EQ(progress_fill_right(10, 100, std::numeric_limits<float>::quiet_NaN()), 10);
}

TEST(TextColorAlpha, PremultipliedWithRounding) {
  Palette white = palettes()[0];
  // Index 19 must stay the slot that text_color_alpha reads, or the white set here would not lead
  // to 128 in every channel.
  white.colors[19] = rgb(0xFFFFFF);
  EXPECT_EQ(text_color_alpha(white, 128), (Color32{128, 128, 128, 128}));
  for (const Palette& p : palettes()) {
    EXPECT_EQ(text_color_alpha(p, 0), k_transparent);
    EXPECT_EQ(text_color_alpha(p, 255), p[Role::Text]);
    // Against the exact rounding of c × a / 255 for every channel value at a few opacities.
    for (int a : {1, 64, 128, 200, 254}) {
      const Color32 c = text_color_alpha(p, static_cast<std::uint8_t>(a));
      const Color32 t = p[Role::Text];
      EXPECT_EQ(c.r, static_cast<int>(std::lround(t.r * a / 255.0)));
      EXPECT_EQ(c.g, static_cast<int>(std::lround(t.g * a / 255.0)));
      EXPECT_EQ(c.b, static_cast<int>(std::lround(t.b * a / 255.0)));
      EXPECT_EQ(c.a, a);
    }
  }
}

// Covers mappings that a fixed offset would miss: ß becomes two letters, both small sigmas share
// one capital, and the micro sign becomes the Greek capital mu. Symbols and emoji pass through
// unchanged.
TEST(UpperCase, FullMappingOfLettersOutsideAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"é", "É"},
      {"cas de charge", "CAS DE CHARGE"},
      {"contrainte σ", "CONTRAINTE Σ"},
      {"œuvre à côté", "ŒUVRE À CÔTÉ"},
      {"straße", "STRASSE"},
      {"ÿ", "Ÿ"},
      {"ς", "Σ"},
      {"µm", "ΜM"},
      {"sécurité ≥ 2 ▶ 📋", "SÉCURITÉ ≥ 2 ▶ 📋"},
      {"ďţł", "ĎŢŁ"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(to_upper(in), out);
  }
}

TEST_F(Widgets, SectionTitleAndStatTileSizes) {
  ImVec2 title;
  ImVec2 tile;
  ImVec2 strip;
  ImVec2 chevron;
  in_window([&] {
    section_title("é");
    // GetItemRectSize describes the last item submitted, so each size is read before the next
    // widget is drawn.
    title = ImGui::GetItemRectSize();
    stat_tile("12.5", "masse");
    tile = ImGui::GetItemRectSize();
    (void)color_strip(rgb(0xFF0000));
    strip = ImGui::GetItemRectSize();
    chevron_right();
    chevron = ImGui::GetItemRectSize();
  });
  ImFont* semi = font(ctx, FontId{10, FontFamily::GeistSemiBold});
  // Measured with the capital although "é" was passed in: the title is drawn in upper case.
  EXPECT_FLOAT_EQ(title.x, semi->CalcTextSizeA(10, 1e9F, 0, "É").x);
  EXPECT_FLOAT_EQ(title.y, 10);
  EXPECT_FLOAT_EQ(tile.y, 19 + 2 + 10);
  EXPECT_FLOAT_EQ(strip.x, 3);
  EXPECT_FLOAT_EQ(strip.y, 16);
  EXPECT_FLOAT_EQ(chevron.x, 12);
  EXPECT_FLOAT_EQ(chevron.y, 16);
}

TEST_F(Widgets, CalloutAndCardFrames) {
  Response r;
  in_window([&] { r = callout(CalloutKind::Info, "Hello"); });
  ImFont* f = font(ctx, FontId{12, FontFamily::Proportional});
  EXPECT_FLOAT_EQ(r.size().x, f->CalcTextSizeA(12, 1e9F, 0, "Hello").x + 24);
  EXPECT_FLOAT_EQ(r.size().y, 12 + 20);
  const Frame card = card_frame();
  EXPECT_EQ(card.fill, current_palette()[Role::WindowFill]);
  EXPECT_EQ(card.stroke, current_palette()[Role::Border]);
  EXPECT_EQ(card.corner_radius, 6);
  EXPECT_EQ(card.margin_left, 12);
  EXPECT_EQ(card.margin_bottom, 10);
}

TEST_F(Widgets, BrandHeaderWithoutIconShowsTwoLabels) {
  // Holds the cursor's vertical advance, 36 when right, and not a number of items.
  int items = 0;
  in_window([&] {
    const ImGuiID before = ImGui::GetItemID();
    (void)before;
    const float y0 = ImGui::GetCursorPosY();
    brand_header(std::nullopt, "Talvorn", "0.55.1");
    const float y1 = ImGui::GetCursorPosY();
    // Two labels of 13 and 11 points with the item spacing between and after them.
    items = static_cast<int>(std::lround(y1 - y0));
  });
  EXPECT_EQ(items, 13 + 6 + 11 + 6);
}

// No frame is drawn between apply_theme and the checks, so colours kept from the earlier theme
// would show up here.
TEST_F(Widgets, ThemeChangeRecoloursOnTheNextCall) {
  Settings s;
  s.theme = Theme::Night;
  apply_theme(ctx, s);
  EXPECT_EQ(card_frame().fill, palettes()[1][Role::WindowFill]);
  EXPECT_EQ(callout_colors(current_palette(), CalloutKind::Neutral).fill, palettes()[1][Role::FieldFill]);
}

// Capitals must also map to themselves, and the titlecase digraph ǅ goes to the full capital Ǆ. In
// Cyrillic, ӂ (U+04C2) goes down one to U+04C1, ӏ (U+04CF) goes back to U+04C0, and ӑ (U+04D1)
// follows the even-capital pattern again.
TEST(UpperCase, PairsWhoseCapitalIsTheOddCodePoint) {
  // Cyrillic U+04C1..U+04CE and much of Latin Extended-B put the capital first on an odd code
  // point, unlike the blocks around them.
  const std::pair<const char*, const char*> cases[] = {
      {"ӂ", "Ӂ"}, {"Ӂ", "Ӂ"}, {"ӎ", "Ӎ"}, {"ӏ", "Ӏ"}, {"ӑ", "Ӑ"}, {"ѣ", "Ѣ"},
      {"ǎ", "Ǎ"}, {"Ǎ", "Ǎ"}, {"ǜ", "Ǜ"}, {"ǟ", "Ǟ"}, {"ǅ", "Ǆ"}, {"ǆ", "Ǆ"},
      {"ǉ", "Ǉ"}, {"ǌ", "Ǌ"}, {"ǳ", "Ǳ"}, {"ǵ", "Ǵ"}, {"ș", "Ș"}, {"ț", "Ț"},
      {"ơ", "Ơ"}, {"ư", "Ư"}, {"ƒ", "Ƒ"}, {"ɇ", "Ɇ"}, {"ǝ", "Ǝ"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(to_upper(in), out);
  }
}

TEST_F(Widgets, EmptyAndUnterminatedTextsAreSafeIdentifiers) {
  // A view of no characters may have no storage at all, or sit in a longer text: the widgets must
  // read only the characters they are given.
  const std::string longer = "OKAY";
  Response none;
  Response part;
  Response whole;
  in_window([&] {
    none = text_button(std::string_view{}, ButtonKind::Quiet);
    part = text_button(std::string_view(longer).substr(0, 2), ButtonKind::Quiet);
    whole = text_button(longer, ButtonKind::Quiet);
    // No result is checked here: the call just has to get through with an empty view.
    icon_tile("check", std::string_view{}, false, 60);
  });
  EXPECT_FLOAT_EQ(none.size().x, 24);
  EXPECT_NE(none.id, 0U);
  // Both views start at the same address and differ in length alone; an identifier hashed up to
  // the terminator would be the same for both.
  EXPECT_NE(part.id, whole.id);
}
