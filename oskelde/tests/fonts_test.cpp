#include <gtest/gtest.h>

#include "oskelde/fonts.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

TEST(Fonts, FacesAndFamilies) {
  const FontDefinitions defs = install_fonts();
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
  const auto& semi = *defs.family("Geist-SemiBold");
  EXPECT_EQ(std::vector<std::string>(semi.begin() + 1, semi.end()), *defaults.family("proportional"));
}

TEST(Fonts, SupplementarySymbolsMoveToPrivateUse) {
  EXPECT_EQ(bmp_text("📋 Copier"), "\xEF\x93\x8B Copier");  // U+F4CB
  EXPECT_EQ(bmp_text("⚠\xEF\xB8\x8F ok"), "⚠ ok");            // variation selector dropped
  EXPECT_EQ(bmp_text("plain é"), "plain é");
}

using FontAtlas = UiFixture;

TEST_F(FontAtlas, FallbackGlyphsArePresent) {
  ImFont* body = font(ctx, FontId{13, FontFamily::Proportional});
  ASSERT_NE(body, nullptr);
  for (char32_t cp : {U'é', U'σ', U'Δ', U'▶', U'⚠', U'✖', U'➕', U'→', U'…', U'≥', U'⬅', U'◎'}) {
    EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'👁', U'📋', U'🌐', U'📊', U'🗑', U'🚫'}) {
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
  frame([] {});
  EXPECT_EQ(font(ctx, FontId{21, FontFamily::Monospace})->FontSize, 21);
}
