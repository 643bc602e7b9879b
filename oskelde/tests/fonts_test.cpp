/*
 * Exercises the font set first as plain data and then as fonts baked into a live ImGui atlas. The
 * data tests need no context; the FontAtlas tests ask font() for sizes, run frames through the
 * fixture and read back the ImFont. Zoom and content scale multiply the requested size, and the
 * result is rounded to whole pixels. The build counter in atlas_stats shows when the atlas was
 * really rebuilt, so several tests compare it before and after.
 */
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "oskelde/fonts.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

TEST(Fonts, FacesAndFamilies) {
  const FontDefinitions defs = install_fonts();
  // The byte counts are exact, so swapping a face for another release of the font means updating
  // them here.
  const std::pair<const char*, std::size_t> faces[] = {
      {"Geist", 126048}, {"Geist-Medium", 127660}, {"Geist-SemiBold", 127872},
      {"GeistMono", 148516}, {"GeistMono-Medium", 149328}};
  for (const auto& [key, size] : faces) {
    const FontFace* f = defs.face(key);
    ASSERT_NE(f, nullptr) << key;
    EXPECT_EQ(f->data.size(), size) << key;
    // TrueType outlines: version 1.0 header.
    EXPECT_EQ(f->data[0], 0);
    EXPECT_EQ(f->data[1], 1);
  }
  const auto first = [&](const char* family) { return defs.family(family)->front(); };
  EXPECT_EQ(first("proportional"), "Geist");
  EXPECT_EQ(first("monospace"), "GeistMono");
  EXPECT_EQ(first("Geist-Medium"), "Geist-Medium");
  EXPECT_EQ(first("Geist-SemiBold"), "Geist-SemiBold");
  EXPECT_EQ(first("GeistMono-Medium"), "GeistMono-Medium");
  // The defaults follow each Geist face as fallbacks.
  const auto defaults = default_font_definitions();
  const auto& prop = *defs.family("proportional");
  EXPECT_EQ(std::vector<std::string>(prop.begin() + 1, prop.end()), *defaults.family("proportional"));
  // A named weight falls back to the proportional defaults as well, so symbols missing from
  // Geist-SemiBold still resolve.
  const auto& semi = *defs.family("Geist-SemiBold");
  EXPECT_EQ(std::vector<std::string>(semi.begin() + 1, semi.end()), *defaults.family("proportional"));
}

TEST(Fonts, SupplementarySymbolsMoveToPrivateUse) {
  // The move keeps the offset within the block: 0x1F4CB - 0x1F000 = 0x4CB, and 0xF000 + 0x4CB =
  // 0xF4CB, which is EF 93 8B in UTF-8.
  EXPECT_EQ(bmp_text("📋 Copier"), "\xEF\x93\x8B Copier");  // U+F4CB
  EXPECT_EQ(bmp_text("⚠\xEF\xB8\x8F ok"), "⚠ ok");            // variation selector dropped
  EXPECT_EQ(bmp_text("plain é"), "plain é");
}

using FontAtlas = UiFixture;

TEST_F(FontAtlas, FallbackGlyphsArePresent) {
  ImFont* body = font(ctx, FontId{13, FontFamily::Proportional});
  ASSERT_NE(body, nullptr);
  for (char32_t cp : {U'é', U'σ', U'Δ', U'▶', U'⚠', U'✖', U'➕', U'→', U'…', U'≥', U'⬅', U'◎'}) {
    // FindGlyph would hand back the fallback glyph for a missing character and hide the gap; the
    // NoFallback form returns null.
    EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'👁', U'📋', U'🌐', U'📊', U'🗑', U'🚫'}) {
    // Same mapping as bmp_text, done by hand: U+1F441 becomes 0xF441, which fits in 16 bits.
    const auto code = static_cast<ImWchar>(0xF000 + (cp - 0x1F000));
    const ImFontGlyph* g = body->FindGlyphNoFallback(code);
    ASSERT_NE(g, nullptr) << static_cast<unsigned>(cp);
    EXPECT_GT(g->AdvanceX, 0);
    EXPECT_GT(g->Y1, g->Y0);
  }
  ImFont* semi = font(ctx, FontId{10, FontFamily::GeistSemiBold});
  ASSERT_NE(semi, nullptr);
  EXPECT_NE(semi, body);
  EXPECT_EQ(semi->FontSize, 10);
}

TEST_F(FontAtlas, MissingSizesAreBakedBeforeTheNextFrame) {
  frame([&] { (void)font(ctx, FontId{21, FontFamily::Monospace}); });
  // The size was first requested inside a frame, so a further frame has to begin before the font
  // is expected at 21.
  frame([] {});
  EXPECT_EQ(font(ctx, FontId{21, FontFamily::Monospace})->FontSize, 21);
}

TEST_F(FontAtlas, AFontPointerFollowsTheZoomAndNewSizesNeverRebuild) {
  ImFont* body = font(ctx, FontId{13, FontFamily::Proportional});
  const int builds = atlas_stats(ctx).builds;
  // Sizes asked for inside frames are drawn at once, scaled, without a rebuild in the frame.
  for (float size : {21.5F, 27.0F, 8.0F}) {
    SCOPED_TRACE(size);
    ImFont* f = nullptr;
    frame([&] { f = font(ctx, FontId{size, FontFamily::Monospace}); });
    // An empty frame gives any work put off by the request a chance to run, so a late rebuild
    // would show in the counter.
    frame([] {});
    ASSERT_NE(f, nullptr);
    // std::round takes halves away from zero, so 21.5 is expected as 22.
    EXPECT_FLOAT_EQ(f->FontSize, std::round(size));
    EXPECT_NE(f->FindGlyphNoFallback(U'A'), nullptr);
  }
  EXPECT_EQ(atlas_stats(ctx).builds, builds);
  // A zoom change rebuilds once; the pointer handed out before stays valid at the new size.
  Settings s;
  s.scale = 1.5F;
  apply_theme(ctx, s);
  EXPECT_EQ(atlas_stats(ctx).builds, builds + 1);
  EXPECT_EQ(font(ctx, FontId{13, FontFamily::Proportional}), body);
  EXPECT_EQ(body->FontSize, 20);  // 13 × 1.5, rounded
  EXPECT_EQ(ImGui::GetIO().FontDefault, body);
  const ImFontGlyph* g = body->FindGlyphNoFallback(U'é');
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->X1, g->X0);
  // The sizes asked for on the way are baked by that rebuild.
  EXPECT_EQ(font(ctx, FontId{27, FontFamily::Monospace})->FontSize, std::round(27 * 1.5F));
}

TEST_F(FontAtlas, StaysWithinItsLargestSideAtEveryZoom) {
  for (float scale : {1.0F, 1.5F, 2.0F}) {
    SCOPED_TRACE(scale);
    Settings s;
    s.scale = scale;
    s.font_size = 24;
    apply_theme(ctx, s);
    const AtlasStats a = atlas_stats(ctx);
    EXPECT_LE(a.width, k_atlas_max_side);
    EXPECT_LE(a.height, k_atlas_max_side);
    // A lower bound on the font count keeps the size limits from passing merely because little was
    // baked.
    EXPECT_GE(a.fonts, 10);
  }
}

TEST_F(FontAtlas, ContentScaleMultipliesTheZoom) {
  Settings s;
  s.scale = 1.5F;
  apply_theme(ctx, s);
  set_content_scale(ctx, 2.0F);
  EXPECT_EQ(zoom(ctx), 1.5F);
  // 1.5 × 2 = 3 pixels per point, so the 13 point body becomes 39 and an item spacing of 8 becomes
  // 24.
  EXPECT_EQ(pixels_per_point(ctx), 3.0F);
  EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 39);
  EXPECT_EQ(ctx->Style.ItemSpacing.x, 24);
  set_content_scale(ctx, std::numeric_limits<float>::quiet_NaN());
  // A NaN content scale counts as 1, leaving only the zoom of 1.5.
  EXPECT_EQ(pixels_per_point(ctx), 1.5F);
}

TEST_F(FontAtlas, SizesThatComeAndGoDoNotPileUp) {
  std::set<ImFont*> fonts;
  frame([&] {
    for (int i = 0; i < 300; ++i) {
      // Sizes run from 9.0 to 23.95 in steps of 0.05; the set counts a font once however many of
      // them share its pointer.
      fonts.insert(font(ctx, FontId{9.0F + static_cast<float>(i) * 0.05F, FontFamily::Proportional}));
    }
  });
  EXPECT_LE(fonts.size(), 96U);
  // A reserved size always gets its own font.
  const FontId big{44, FontFamily::GeistSemiBold};
  reserve_fonts(ctx, std::span<const FontId>(&big, 1));
  EXPECT_EQ(font(ctx, big)->FontSize, 44);
}
