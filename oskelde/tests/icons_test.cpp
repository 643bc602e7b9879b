/*
 * Covers the path of an icon from its name, through SVG text and rasterised pixels, to a tile
 * drawn in a window. The table tests read the SVG source directly, while the texture tests install
 * a FakeTextures backend that counts uploads, so caching and lazy loading can be seen without a
 * graphics device. That backend has to be installed before a test asks for a texture. PNG decoding
 * and the colours of a tile's states are tested on their own.
 */
#include <string>

#include <gtest/gtest.h>

#include "oskelde/icons.hpp"
#include "oskelde/textures.hpp"
#include "ui_fixture.hpp"

using namespace oskelde;

namespace {
// The length is passed explicitly because the bytes need not end in a zero.
std::string text(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
}  // namespace

TEST(Icons, TableOfWhiteStrokedDrawings) {
  ASSERT_EQ(icon_count(), 126U);
  EXPECT_EQ(icon_name(0), "app-window");
  // Pinning both ends, index 0 and index 125 of 126, notices a reordered table as well as a
  // changed count.
  EXPECT_EQ(icon_name(125), "zoom-out");
  std::size_t total = 0;
  for (std::size_t i = 0; i < icon_count(); ++i) {
    const auto svg = icon_svg(icon_name(i));
    ASSERT_TRUE(svg) << icon_name(i);
    const std::string s = text(*svg);
    SCOPED_TRACE(std::string(icon_name(i)));
    // ImGui multiplies texture colour by vertex colour, so a white drawing can take on whatever
    // tint the palette gives.
    EXPECT_NE(s.find("stroke=\"#FFFFFF\""), std::string::npos);
    EXPECT_EQ(s.find("stroke=\"currentColor\""), std::string::npos);
    EXPECT_NE(s.find("viewBox=\"0 0 24 24\""), std::string::npos);
    EXPECT_NE(s.find("stroke-width=\"2\""), std::string::npos);
    total += s.size();
  }
  // Across 126 drawings these bounds mean an average of roughly 400 to 475 bytes each.
  EXPECT_GT(total, 50'000U);
  EXPECT_LT(total, 60'000U);
}

TEST(Icons, RenamedNewerAndCleanedDrawings) {
  // The key stays "unlock" although the drawing calls itself lock-open; the lookup test below
  // expects "lock-open" to miss.
  EXPECT_NE(text(*icon_svg("unlock")).find("lucide-lock-open"), std::string::npos);
  for (const char* newer : {"history", "shield-x", "undo-2"}) {
    EXPECT_NE(text(*icon_svg(newer)).find("v1.41.0"), std::string::npos) << newer;
  }
  EXPECT_NE(text(*icon_svg("house")).find("v0.451.0"), std::string::npos);
  for (const char* clean : {"circle-dot", "crosshair", "move-horizontal", "move-up-right", "ruler"}) {
    const std::string s = text(*icon_svg(clean));
    EXPECT_EQ(s.find("<!--"), std::string::npos) << clean;
    EXPECT_EQ(s.find("class="), std::string::npos) << clean;
  }
}

TEST(Icons, LookupIsExactAndFallsBackToHelp) {
  const auto src = icon_source("eye");
  ASSERT_TRUE(src);
  EXPECT_EQ(src->uri, "bytes://lucide/eye.svg");
  // Case, an empty name and a trailing space each make a miss: names are not normalised before the
  // lookup.
  for (const char* miss : {"Eye", "", "eye ", "lock-open", "nope"}) {
    EXPECT_FALSE(icon_source(miss)) << miss;
    EXPECT_EQ(icon_or_fallback(miss).uri, "bytes://lucide/circle-help.svg") << miss;
  }
}

TEST(Icons, RasterisedWhiteWithAlpha) {
  const auto img = rasterize_svg(*icon_svg("plus"), 16, 16);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->pixels.size(), 16U * 16U * 4U);
  // The centre of the plus is stroked; a corner is empty.
  const auto at = [&](int x, int y) { return &img->pixels[static_cast<std::size_t>((y * 16 + x) * 4)]; };
  // Pixel (8, 8) starts at byte (8 × 16 + 8) × 4 = 544, and its alpha is the fourth byte, 547.
  EXPECT_GT(at(8, 8)[3], 128);
  // Red is full even where alpha may be partial, so colour is not scaled down by coverage.
  EXPECT_EQ(at(8, 8)[0], 255);
  EXPECT_EQ(at(0, 0)[3], 0);
  EXPECT_FALSE(rasterize_svg({}, 16, 16));
}

namespace {

// A texture maker that only counts and numbers its textures.
struct FakeTextures {
  int created = 0;
  int last_width = 0;
  TextureBackend backend() {
    TextureBackend b;
    // The lambda holds a pointer to this object, so the fake must stay alive as long as textures
    // are being created.
    b.create = [this](const ImageRgba& img, const TextureOptions&) {
      ++created;
      last_width = img.width;
      // Ids start at 1001, so none is zero and no two are alike.
      return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1000 + created));
    };
    // It captures nothing, so it can still be called after the test's local fake has gone.
    b.destroy = [](ImTextureID) {};
    return b;
  }
};

// A 2 × 1 RGBA PNG (red, then transparent).
constexpr std::uint8_t k_png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00,
    0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x0C, 0x00, 0x0C, 0xFC,
    0x01, 0xFF, 0x5C, 0xFD, 0x14, 0x95, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

}  // namespace

using Textures = UiFixture;

TEST_F(Textures, PngTextureIsDecodedOncePerName) {
  FakeTextures fake;
  install_image_loaders(ctx, fake.backend());
  // Textures made while installing are counted here, so the later check sees only those made for
  // PNGs.
  const int after_atlas = fake.created;
  const std::span<const std::uint8_t> png(k_png);
  const std::uint8_t junk[] = {1, 2, 3};
  EXPECT_FALSE(png_texture(ctx, "icon", junk)) << "bad data gives no texture";
  const auto first = png_texture(ctx, "icon", png);
  ASSERT_TRUE(first) << "nothing was cached by the failure";
  EXPECT_EQ(first->width, 2);
  EXPECT_EQ(first->height, 1);
  // Junk bytes under a known name still return the first texture, which shows the cache is keyed
  // by name and the data is not read again.
  EXPECT_EQ(png_texture(ctx, "icon", junk), first) << "the first decoded image stays";
  EXPECT_EQ(fake.created, after_atlas + 1);
  EXPECT_NE(png_texture(ctx, "other", png), first);
}

TEST(Png, DecodesToStraightRgba) {
  const auto img = decode_png(k_png);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels[0], 255);
  EXPECT_EQ(img->pixels[3], 255);
  // Bytes 4 to 7 are the second pixel, so index 7 is its alpha.
  EXPECT_EQ(img->pixels[7], 0);
}

TEST_F(Textures, IconTileSizeAndClipping) {
  FakeTextures fake;
  install_image_loaders(ctx, fake.backend());
  Response visible;
  Response hidden;
  int vertices_before = 0;
  int vertices_after = 0;
  in_window([&] {
    visible = icon_tile("no-such-icon", "Aide", false, 72);
    ImGui::SetCursorPosY(2000);  // far below the window's clip rectangle
    vertices_before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    hidden = icon_tile("eye", "Voir", true, 60);
    vertices_after = ImGui::GetWindowDrawList()->VtxBuffer.Size;
  });
  EXPECT_FLOAT_EQ(visible.size().x, 72);
  // Height is three quarters of the width: 72 × 0.75 = 54.
  EXPECT_FLOAT_EQ(visible.size().y, 54);
  EXPECT_TRUE(visible.visible);
  EXPECT_FALSE(hidden.visible);
  // A clipped tile still reports its full width, so layout does not depend on what is scrolled
  // into view.
  EXPECT_FLOAT_EQ(hidden.size().x, 60);
  EXPECT_EQ(vertices_after, vertices_before) << "a tile out of view paints nothing";
  EXPECT_TRUE(loaded_bytes(ctx, "bytes://lucide/circle-help.svg")) << "the unknown name drew circle-help";
  // The drawing is loaded only when a tile is painted, so the clipped one never fetched its bytes.
  EXPECT_FALSE(loaded_bytes(ctx, "bytes://lucide/eye.svg"));
}

TEST(TileColors, SelectedWinsOverHover) {
  const Palette& p = palettes()[2];
  // The flags are selected, then hovered; with both set, the accent colours have to win.
  const auto sel = tile_colors(p, true, true);
  EXPECT_EQ(sel.fill, p[Role::AccentFill]);
  EXPECT_EQ(sel.outline, p[Role::Accent]);
  EXPECT_EQ(sel.content, p[Role::Accent]);
  const auto hov = tile_colors(p, false, true);
  EXPECT_EQ(hov.fill, p[Role::FieldFill]);
  EXPECT_EQ(hov.outline, p[Role::BorderStrong]);
  const auto idle = tile_colors(p, false, false);
  EXPECT_EQ(idle.fill, p[Role::WindowFill]);
  EXPECT_EQ(idle.content, p[Role::TextSecondary]);
}
