/*
 * Checks the palettes against a written table, the widget visuals and text sizes derived from
 * them, and how a theme setting reaches an ImGui context. The first half calls plain functions and
 * needs no context. The second half applies settings to the fixture's context, which keeps a
 * marker of what was applied; a later call compares against that marker and does its work, and
 * asks for a repaint, only on a difference. Those tests therefore empty the repaint request before
 * they look for a new one.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "oskelde/theme.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

namespace {

// The index is the colour's place in a palette, and "-" stands where the row gives no role name.
// The rows must stay in index order, because RolesAddressTheirRows uses a role's number as a
// position in the table.
struct Row {
  int index;
  const char* role;
  const char* values;  // Paper Night Oscilloscope Lab Draft, RRGGBB[/AA]
};

// The colour table of the five palettes, row by row.
constexpr Row k_rows[] = {
      {0, "series1", "1E3A8A 6CA8FF 3DFF6E 123F8C 2C4A7A"},
      {1, "series2", "137A4E 53E08A FFE14A 0B6F57 744628"},
      {2, "series3", "C98A00 F5C242 4AD9FF 9C4508 446636"},
      {3, "series4", "3B62C4 5AD6E8 FF6AD5 5E36A4 84364E"},
      {4, "series5", "9E2820 FF8A82 B6FF3A 0A647C 514C76"},
      {5, "series6", "3E8860 B99BF5 FF9F45 276B27 396872"},
      {6, "series7", "3A3F4E C6CEE0 7EE8FF 9C243E 84661C"},
      {7, "series8", "6C8BDA FFA55A D0FF8A 606810 664574"},
      {8, "panel_fill", "FDFCFA 0C0E14 07110B EDF2EA EFE8D8"},
      {9, "bar_fill", "F7F5F0 12141C 0B1810 E3EBE1 E7DFCB"},
      {10, "window_fill", "FDFCFA 0C0E14 102217 FBFDF8 F9F5EA"},
      {11, "field_fill", "F6F7FA 10121A 040D08 F5F9F3 FBF8EF"},
      {12, "faint_fill", "FAFBFC 0E1017 091409 F3F7F1 F4EFE2"},
      {13, "hover_fill", "F1F3F7 171923 173021 DBE6DA E1D7BE"},
      {14, "-", "E9ECF2 262A36 1F4A30 CDDCD0 D8CCB2"},
      {15, "separator", "E9ECF2 171923 143322 CDDCD0 D8CCB2"},
      {16, "border", "DDE1EB 1E212B 1F5136 A9C2AF B8A98B"},
      {17, "border_strong", "A4AAB8 3A3F4E 2F6B48 7DA086 9A8B6E"},
      {18, "marker", "7D8394 5A6072 4F9E6A 7DA086 B0A288"},
      {19, "text", "0C0E14 F1F3F7 BCF5C9 1B2A1E 24303F"},
      {20, "text_secondary", "3A3F4E C9CEDA 8FD4A2 3A4A3D 4A4F58"},
      {21, "text_weak", "5A6072 7D8394 5CA876 536357 6B6255"},
      {22, "text_disabled", "A4AAB8 3A3F4E 2F5C40 A9C2AF B8A98B"},
      {23, "accent", "1E3A8A 5B84E8 2FD866 1A6E52 3F5A8F"},
      {24, "accent_hover", "152E6B 7398EE 5AE887 12573F 2F4777"},
      {25, "accent_muted", "3B62C4 6C8BDA 3DFF6E 2A8A68 5A74A8"},
      {26, "accent_fill", "EDF1FA 16203A 102A1A D7E8DF DDE2EF"},
      {27, "accent_border", "D9E1F5 1D2C50 1F5136 B5D3C3 C3CCE2"},
      {28, "on_accent", "FDFCFA 0C0E14 031409 FFFFFF F9F5EA"},
      {29, "danger", "C8322A E85147 FF5A4A B0301F B83628"},
      {30, "danger_fill", "FBEEEC 2B1715 2A100C F6E1DC F3DCD4"},
      {31, "danger_border", "F8D9D6 4F2420 5A2018 ECC2B8 E6B9AE"},
      {32, "-", "FFF3F1 FFF3F1 031409 FFFFFF F9F5EA"},
      {33, "success", "137A4E 3FB07C 3DFF6E 276B27 446636"},
      {34, "success_fill", "D3EBDD 12291E 102A1A DCEBD9 E0E8D4"},
      {35, "warning", "C98A00 E5A93B FFD24A 9C6A08 84661C"},
      {36, "warning_fill", "FBF3DE 2A2113 2A2410 F6EDD6 F2E8CC"},
      {37, "warning_border", "F7E7BB 4A3A1B 5A4A18 EAD7A8 E0CF9C"},
      {38, "shadow", "020305/1A 000000/78 000000/8C 020305/1A 020305/1A"},
      {39, "-", "FDFCFA 0C0E14 040D08 FCFDF8 F7F2E6"},
      {40, "-", "5A6072 A4AAB8 4F9E6A 536357 6B6255"},
      {41, "-", "0C0E14 E9ECF2 C8FFD4 1B2A1E 24303F"},
      {42, "-", "C8322A DA4C43 FFD24A B03A00 B83628"},
      {43, "-", "C9CEDA 3A3F4E 1F6B3E 7DA086 B0A288"},
      {44, "-", "E9ECF2 1A1D27 113A24 C6DCCB DDD2BA"},
      {45, "-", "A4AAB8 3A3F4E 1A5833 8FB097 C0B39A"},
      {46, "-", "0F763C 53E08A 3DFF6E 0F763C 0F763C"},
      {47, "-", "C02822 FF8A82 FF6A5A C02822 C02822"},
};

// Reads "RRGGBB" or "RRGGBB/AA"; without the second part the alpha is FF. The narrowing casts cut
// off the higher channels: 1E3A8A shifted by 8 is 1E3A, of which 3A remains as green. "020305/1A"
// gives 2, 3, 5 and an alpha of 26.
Color32 parse(const std::string& v) {
  const auto rgbv = static_cast<std::uint32_t>(std::stoul(v.substr(0, 6), nullptr, 16));
  const auto a = static_cast<std::uint8_t>(v.size() > 7 ? std::stoul(v.substr(7, 2), nullptr, 16) : 0xFFUL);
  return {static_cast<std::uint8_t>(rgbv >> 16), static_cast<std::uint8_t>(rgbv >> 8),
          static_cast<std::uint8_t>(rgbv), a};
}

// Nine characters and the closing zero fit the 16 bytes. Comparing such texts lets a failure show
// both colours in the table's notation.
std::string hex(Color32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X/%02X", c.r, c.g, c.b, c.a);
  return buf;
}

}  // namespace

TEST(Palettes, EveryColourOfEveryPalette) {
  ASSERT_EQ(std::size(k_rows), 48U);
  for (const Row& row : k_rows) {
    SCOPED_TRACE(std::string("index ") + std::to_string(row.index) + " " + row.role);
    std::string values = row.values;
    for (std::size_t p = 0; p < k_palette_count; ++p) {
      // Takes one colour off the front each round, so the order of the words is the order of the
      // palettes. At the last word find gives npos: substr then returns the whole text and the
      // rest becomes empty.
      const auto space = values.find(' ');
      const std::string v = values.substr(0, space);
      values = space == std::string::npos ? "" : values.substr(space + 1);
      EXPECT_EQ(hex(palettes()[p][static_cast<std::size_t>(row.index)]), hex(parse(v))) << "palette " << p;
    }
  }
}

// Ties the number of each listed role to its row: Role::PanelFill must be 8 and Role::Shadow 38.
// Inserting an enumerator in the middle shifts those after it, and their names no longer match.
TEST(Palettes, RolesAddressTheirRows) {
  const std::pair<Role, const char*> roles[] = {
      {Role::PanelFill, "panel_fill"},       {Role::BarFill, "bar_fill"},
      {Role::WindowFill, "window_fill"},     {Role::FieldFill, "field_fill"},
      {Role::FaintFill, "faint_fill"},       {Role::HoverFill, "hover_fill"},
      {Role::Separator, "separator"},        {Role::Border, "border"},
      {Role::BorderStrong, "border_strong"}, {Role::Marker, "marker"},
      {Role::Text, "text"},                  {Role::TextSecondary, "text_secondary"},
      {Role::TextWeak, "text_weak"},         {Role::TextDisabled, "text_disabled"},
      {Role::Accent, "accent"},              {Role::AccentHover, "accent_hover"},
      {Role::AccentMuted, "accent_muted"},   {Role::AccentFill, "accent_fill"},
      {Role::AccentBorder, "accent_border"}, {Role::OnAccent, "on_accent"},
      {Role::Danger, "danger"},              {Role::DangerFill, "danger_fill"},
      {Role::DangerBorder, "danger_border"}, {Role::Success, "success"},
      {Role::SuccessFill, "success_fill"},   {Role::Warning, "warning"},
      {Role::WarningFill, "warning_fill"},   {Role::WarningBorder, "warning_border"},
      {Role::Shadow, "shadow"},
  };
  for (const auto& [role, name] : roles) {
    SCOPED_TRACE(name);
    EXPECT_STREQ(k_rows[static_cast<std::size_t>(role)].role, name);
  }
}

TEST(Palettes, FamiliesAndDarkFlags) {
  const PaletteFamily families[] = {PaletteFamily::Plain, PaletteFamily::Plain, PaletteFamily::Oscilloscope,
                                    PaletteFamily::Lab, PaletteFamily::Draft};
  const std::uint8_t dark[] = {0, 1, 1, 0, 0};
  for (std::size_t i = 0; i < k_palette_count; ++i) {
    EXPECT_EQ(palettes()[i].family, families[i]) << i;
    EXPECT_EQ(palettes()[i].dark, dark[i]) << i;
  }
  // 5 is the first index past the last palette, and both it and 255 fall back to Paper. Comparing
  // addresses asks for the palette itself, not an equal copy.
  EXPECT_EQ(&palette_at(5), &palettes()[0]);
  EXPECT_EQ(&palette_at(255), &palettes()[0]);
}

// The stored shadow colours are already multiplied by their alpha, while ImGui expects them plain,
// so the conversion divides again. For 020305 at alpha 1A, which is 26: 2 * 255 / 26 is 19.6 and
// rounds to 20, 3 gives 29.4 and so 29, 5 gives 49.04 and so 49. The alpha itself stays as it was.
TEST(Palettes, ShadowIsPremultipliedForTheRenderer) {
  // Night's shadow is black at 0x78: unpremultiplying keeps it black.
  EXPECT_EQ(to_imgui(palettes()[1][Role::Shadow]), IM_COL32(0, 0, 0, 0x78));
  // Paper's 020305/1A holds colour already multiplied by its alpha.
  EXPECT_EQ(to_imgui(palettes()[0][Role::Shadow]), IM_COL32(20, 29, 49, 0x1A));
}

TEST(Themes, NamesAndLabels) {
  for (auto t : {Theme::System, Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab, Theme::Draft}) {
    EXPECT_EQ(theme_from_name(theme_name(t)), t);
  }
  // Names are matched with their case, and an unknown one gives no value instead of a default
  // theme.
  EXPECT_EQ(theme_from_name("paper"), std::nullopt);
  EXPECT_EQ(theme_label_fr(Theme::Lab), "Laboratoire (papier millimétré)");
  EXPECT_EQ(theme_label_en(Theme::Draft), "Draft (handwritten)");
  EXPECT_EQ(button_style_from_name(button_style_name(ButtonStyle::Hairline)), ButtonStyle::Hairline);
}

// Both styles are built from the same palette. Hairline makes only the idle state's two fills
// transparent; hovered, pressed and open buttons keep theirs, and the idle border stays, so the
// button can still be seen.
TEST(Visuals, HairlineClearsOnlyTheIdleFill) {
  for (const Palette& p : palettes()) {
    const Visuals filled = palette_visuals(p, ButtonStyle::Filled);
    const Visuals hair = palette_visuals(p, ButtonStyle::Hairline);
    EXPECT_EQ(filled.inactive.bg_fill, p[Role::FieldFill]);
    EXPECT_EQ(hair.inactive.bg_fill, k_transparent);
    EXPECT_EQ(hair.inactive.weak_bg_fill, k_transparent);
    EXPECT_EQ(hair.hovered.bg_fill, p[Role::HoverFill]);
    EXPECT_EQ(hair.active.bg_fill, p[Role::AccentFill]);
    EXPECT_EQ(hair.open.bg_fill, p[Role::FieldFill]);
    EXPECT_EQ(hair.open.fg_stroke, p[Role::Accent]);
    EXPECT_EQ(hair.inactive.bg_stroke, p[Role::Border]);
    EXPECT_EQ(hair.noninteractive.bg_stroke, p[Role::Separator]);
    EXPECT_EQ(hair.window_shadow.offset.y, 20.0F);
    EXPECT_EQ(hair.popup_shadow.blur, 20.0F);
    EXPECT_EQ(hair.window_corner_radius, 10.0F);
    EXPECT_EQ(hair.menu_corner_radius, 6.0F);
  }
}

TEST(Visuals, ExtremeBackgroundOnlyForPlainPalettes) {
  for (std::size_t i = 0; i < k_palette_count; ++i) {
    const Palette& p = palettes()[i];
    const Visuals v = palette_visuals(p, ButtonStyle::Filled);
    // Indices 0 and 1, Paper and Night, are the plain family; the other three leave this
    // background clear.
    EXPECT_EQ(v.extreme_bg, i < 2 ? p[Role::FieldFill] : k_transparent) << i;
    EXPECT_EQ(v.dark_mode, p.dark != 0);
  }
}

// The other sizes are steps from the body size: at 13, small is 2 less, monospace 1 less, micro 3
// less and heading 3 more. Button text equals the body.
TEST(TextStyles, SizesFollowTheFontSize) {
  Style s;
  set_text_styles(s, 13);
  const auto size = [&](TextStyle t) { return s.text_sizes[static_cast<std::size_t>(t)]; };
  EXPECT_EQ(size(TextStyle::Small), 11);
  EXPECT_EQ(size(TextStyle::Body), 13);
  EXPECT_EQ(size(TextStyle::Button), 13);
  EXPECT_EQ(size(TextStyle::Monospace), 12);
  EXPECT_EQ(size(TextStyle::Heading), 16);
  EXPECT_EQ(size(TextStyle::Micro), 10);
  EXPECT_EQ(s.text_families[static_cast<std::size_t>(TextStyle::Heading)],
            static_cast<std::uint8_t>(FontFamily::GeistSemiBold));
  EXPECT_EQ(s.spacing.item_spacing.x, 8);
  EXPECT_EQ(s.spacing.button_padding.x, 9);
  EXPECT_EQ(s.spacing.interact_min_height, 24);
}

// The current palette is asked for without a context, so it belongs to the process and would
// depend on the tests run before in the same one.
TEST(CurrentPalette, PaperBeforeAnyTheme) {
  // Each test runs in its own process under CTest, so nothing has applied a theme yet.
  EXPECT_EQ(current_palette_index(), 0);
  EXPECT_EQ(&current_palette(), &palettes()[0]);
}

using ThemeApply = UiFixture;

float body_size(ImGuiContext* c, bool dark = false) {
  return context_style(c, dark).text_sizes[static_cast<std::size_t>(TextStyle::Body)];
}
float size_of(ImGuiContext* c, TextStyle t) {
  return context_style(c, false).text_sizes[static_cast<std::size_t>(t)];
}

TEST_F(ThemeApply, FontSizeIsClampedButTheMarkerKeepsTheSetting) {
  Settings s;
  s.font_size = 8;
  apply_theme(ctx, s);
  EXPECT_EQ(body_size(ctx), 9);
  EXPECT_EQ(size_of(ctx, TextStyle::Small), 9);
  ASSERT_TRUE(read_applied_theme(ctx));
  // The marker keeps the 8 that was asked for, not the 9 in use. If it held the 9, every
  // comparison with the setting would find a difference and apply the theme again.
  EXPECT_EQ(read_applied_theme(ctx)->font_size, 8);
  // Taking the request also clears it, so the one left by apply_theme cannot be mistaken for a new
  // one below.
  take_repaint_request(ctx);
  apply_theme_if_changed(ctx, s);
  EXPECT_FALSE(take_repaint_request(ctx)) << "an unchanged setting must not re-apply";

  s.font_size = 30;
  apply_theme_if_changed(ctx, s);
  EXPECT_TRUE(take_repaint_request(ctx));
  // The setting is cut before the heading's extra 3 is added: 30 uncut would give 33, and 27 means
  // a body size of 24.
  EXPECT_EQ(size_of(ctx, TextStyle::Heading), 27);
  EXPECT_EQ(read_applied_theme(ctx)->font_size, 30);
}

TEST_F(ThemeApply, ScaleIsClampedAndNonFiniteGivesOne) {
  const std::pair<float, float> cases[] = {
      {3.0F, 2.0F},
      {0.25F, 0.5F},
      {1.25F, 1.25F},
      {std::numeric_limits<float>::infinity(), 1.0F},
      {-std::numeric_limits<float>::infinity(), 1.0F},
      {std::numeric_limits<float>::quiet_NaN(), 1.0F},
  };
  for (const auto& [scale, expected] : cases) {
    SCOPED_TRACE(scale);
    // Starts from a zoom that no case expects, so a result must have been written by apply_theme
    // and cannot be left over.
    set_zoom(ctx, 1.75F);
    Settings s;
    s.scale = scale;
    apply_theme(ctx, s);
    EXPECT_EQ(zoom(ctx), expected);
  }
}

// NaN is unequal even to itself, so a plain comparison of the setting with the marker would differ
// in every frame and bring endless repaints.
TEST_F(ThemeApply, NaNScaleDoesNotReapplyEveryFrame) {
  Settings s;
  s.scale = std::numeric_limits<float>::quiet_NaN();
  apply_theme(ctx, s);
  take_repaint_request(ctx);
  for (int i = 0; i < 3; ++i) {
    apply_theme_if_changed(ctx, s);
    EXPECT_FALSE(take_repaint_request(ctx));
  }
}

TEST_F(ThemeApply, ButtonStyleChangeKeepsTheZoom) {
  Settings s;
  s.scale = 1.0F;
  apply_theme(ctx, s);
  set_zoom(ctx, 1.5F);  // changed by other means
  s.buttons = ButtonStyle::Hairline;
  // Only the button style differs from the marker. The theme is applied again, but the scale of
  // 1.0 is unchanged and so must not overwrite the 1.5 set meanwhile.
  apply_theme_if_changed(ctx, s);
  EXPECT_TRUE(take_repaint_request(ctx));
  EXPECT_EQ(zoom(ctx), 1.5F);
  EXPECT_EQ(context_style(ctx, false).visuals.inactive.bg_fill, k_transparent);
  // The light and the dark style both get the change, whichever of them is in use.
  EXPECT_EQ(context_style(ctx, true).visuals.inactive.bg_fill, k_transparent);
  EXPECT_EQ(ctx->Style.Colors[ImGuiCol_Button].w, 0.0F) << "idle buttons lose their fill";
  EXPECT_EQ(ctx->Style.Colors[ImGuiCol_FrameBg].w, 1.0F) << "text fields keep theirs";
  EXPECT_EQ(read_applied_theme(ctx)->buttons, ButtonStyle::Hairline);
}

TEST_F(ThemeApply, PaletteIndexAndPreferenceFollowTheTheme) {
  const std::pair<Theme, int> cases[] = {{Theme::Paper, 0}, {Theme::Night, 1}, {Theme::Oscilloscope, 2},
                                         {Theme::Lab, 3},   {Theme::Draft, 4}};
  for (const auto& [theme, index] : cases) {
    Settings s;
    s.theme = theme;
    apply_theme_if_changed(ctx, s);
    EXPECT_EQ(current_palette_index(), index);
    EXPECT_EQ(read_applied_theme(ctx)->palette, index);
    EXPECT_EQ(theme_preference(ctx), palettes()[index].dark ? ThemePreference::Dark : ThemePreference::Light);
    // Both styles carry the palette's visuals.
    EXPECT_EQ(context_style(ctx, true).visuals.window_fill, palettes()[index][Role::WindowFill]);
    EXPECT_EQ(context_style(ctx, false).visuals.window_fill, palettes()[index][Role::WindowFill]);
    // The live ImGui style holds floats, so the colour is packed again before it is compared with
    // the palette's.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ctx->Style.Colors[ImGuiCol_WindowBg]),
              to_imgui(palettes()[index][Role::WindowFill]));
  }
}

TEST_F(ThemeApply, SystemFollowsTheReportedScheme) {
  Settings s;
  s.theme = Theme::System;
  apply_theme(ctx, s);
  EXPECT_EQ(current_palette_index(), 0) << "no report means Paper";
  take_repaint_request(ctx);
  // The setting stays at System; what changes is the palette it leads to. The comparison must
  // therefore look at the resolved palette, or a switch of the desktop's scheme would go
  // unnoticed.
  set_system_dark_mode(ctx, true);
  apply_theme_if_changed(ctx, s);
  EXPECT_TRUE(take_repaint_request(ctx));
  EXPECT_EQ(current_palette_index(), 1);
  set_system_dark_mode(ctx, false);
  apply_theme_if_changed(ctx, s);
  EXPECT_EQ(current_palette_index(), 0);
}

// Zoom multiplies the finished style: the item spacing of 8 becomes 16, the window corner radius
// of 10 becomes 20, and the font of 13 becomes 26.
TEST_F(ThemeApply, ZoomScalesTheStyleAndTheFonts) {
  Settings s;
  s.scale = 2.0F;
  apply_theme(ctx, s);
  EXPECT_EQ(ctx->Style.ItemSpacing.x, 16.0F);
  EXPECT_EQ(ctx->Style.WindowRounding, 20.0F);
  ASSERT_NE(ctx->IO.FontDefault, nullptr);
  EXPECT_EQ(ctx->IO.FontDefault->FontSize, 26.0F);
}
