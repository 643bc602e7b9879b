/*
 * Bakes the font sizes the interface needs into one Dear ImGui atlas and hands out fonts that stay
 * usable when the atlas is rebuilt. set_fonts and reserve_fonts record sizes and mark a rebuild as
 * due; rebuild_fonts_if_needed does it at once outside a frame, or else at the start of the next
 * one. font() returns a copy kept in the context's state, which a rebuild refills in place. Text
 * with symbols above U+FFFF has to pass through bmp_text before it is drawn, because their glyphs
 * are stored under private-use codes.
 */
#include "oskelde/fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "context_state.hpp"
#include "oskelde/allocation.hpp"
#include "embedded.hpp"
#include "utf8.hpp"

namespace oskelde {
namespace {

// What the interface texts draw from: whole blocks where the Geist faces hold them, single
// symbols elsewhere, so that the fallback faces add only the glyphs the texts use.
constexpr ImWchar k_ranges[] = {
    0x0020, 0x024F,  // Basic Latin to Latin Extended-B
    0x0370, 0x03FF,  // Greek (σ, Δ, ν ...)
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation
    0x2070, 0x209F,  // superscripts and subscripts
    0x20A0, 0x20CF,  // currency
    0x2100, 0x214F,  // letterlike symbols
    0x00B1, 0x00B1, 0x2190, 0x2190, 0x2191, 0x2191, 0x2192, 0x2192, 0x2193, 0x2193, 0x2194, 0x2194, 0x2195, 0x2195, 0x21A5, 0x21A5,
    0x21BA, 0x21BA, 0x21BB, 0x21BB, 0x21C4, 0x21C4, 0x21D0, 0x21D0, 0x21D2, 0x21D2, 0x21D4, 0x21D4, 0x2202, 0x2202, 0x2206, 0x2206,
    0x2207, 0x2207, 0x2208, 0x2208, 0x2209, 0x2209, 0x220F, 0x220F, 0x2211, 0x2211, 0x2212, 0x2212, 0x2213, 0x2213, 0x221A, 0x221A,
    0x221E, 0x221E, 0x2225, 0x2225, 0x2229, 0x2229, 0x222A, 0x222A, 0x222B, 0x222B, 0x223C, 0x223C, 0x2248, 0x2248, 0x2260, 0x2260,
    0x2261, 0x2261, 0x2264, 0x2264, 0x2265, 0x2265, 0x22A5, 0x22A5, 0x2300, 0x2300, 0x2308, 0x2308, 0x2309, 0x2309, 0x230A, 0x230A,
    0x230B, 0x230B, 0x2318, 0x2318, 0x23F1, 0x23F1, 0x23F5, 0x23F5, 0x23F8, 0x23F8, 0x23F9, 0x23F9, 0x23FA, 0x23FA, 0x25A0, 0x25A0,
    0x25A1, 0x25A1, 0x25AA, 0x25AA, 0x25AB, 0x25AB, 0x25AC, 0x25AC, 0x25B2, 0x25B2, 0x25B3, 0x25B3, 0x25B6, 0x25B6, 0x25B7, 0x25B7,
    0x25B8, 0x25B8, 0x25BC, 0x25BC, 0x25BD, 0x25BD, 0x25C0, 0x25C0, 0x25C1, 0x25C1, 0x25C6, 0x25C6, 0x25C7, 0x25C7, 0x25CB, 0x25CB,
    0x25CE, 0x25CE, 0x25CF, 0x25CF, 0x25D0, 0x25D0, 0x25D1, 0x25D1, 0x25FB, 0x25FB, 0x25FC, 0x25FC, 0x2605, 0x2605, 0x2606, 0x2606,
    0x2610, 0x2610, 0x2611, 0x2611, 0x2612, 0x2612, 0x2630, 0x2630, 0x2699, 0x2699, 0x26A0, 0x26A0, 0x26A1, 0x26A1, 0x26AA, 0x26AA,
    0x26AB, 0x26AB, 0x2713, 0x2713, 0x2714, 0x2714, 0x2715, 0x2715, 0x2716, 0x2716, 0x2717, 0x2717, 0x2718, 0x2718, 0x271A, 0x271A,
    0x271B, 0x271B, 0x271C, 0x271C, 0x2731, 0x2731, 0x2733, 0x2733, 0x2734, 0x2734, 0x2794, 0x2794, 0x2795, 0x2795, 0x2796, 0x2796,
    0x2797, 0x2797, 0x279C, 0x279C, 0x27A4, 0x27A4, 0x2912, 0x2912, 0x2913, 0x2913, 0x2B05, 0x2B05, 0x2B06, 0x2B06, 0x2B07, 0x2B07,
    0x2B0C, 0x2B0C, 0x2B0D, 0x2B0D, 0x2B1B, 0x2B1B, 0x2B1C, 0x2B1C, 0x2B24, 0x2B24, 0x2B50, 0x2B50, 0x2B8C, 0x2B8C,
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// Supplementary-plane symbols that labels use; bmp_text moves them to U+F000 + (cp - U+1F000).
constexpr char32_t k_supplementary[] = {
    0x1F310, 0x1F441, 0x1F4BE, 0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F4C8, 0x1F4C9, 0x1F4CA,
    0x1F4CB, 0x1F4CC, 0x1F50D, 0x1F512, 0x1F513, 0x1F5BC, 0x1F5D1, 0x1F6AB, 0x1F9ED,
};
// These three constants tie rasterize_symbol, which stores a glyph under its moved code, to
// bmp_text, which moves the code in the text; both have to use the same offset. The range maps
// onto U+F000 to U+F8FF, the end of the private use area, so U+1F4BE becomes U+F4BE and fits a
// 16-bit ImWchar.
constexpr char32_t k_plane1_start = 0x1F000;
constexpr char32_t k_plane1_end = 0x1F8FF;
constexpr char32_t k_private_start = 0xF000;
// Fonts handed out for sizes nobody reserved; each holds its own glyph tables (about 0.5 MB).
constexpr std::size_t k_max_stable_fonts = 96;

// Sizes the library's own widgets and text styles draw with; baked before they are asked for.
constexpr FontId k_seed_fonts[] = {
    {11, FontFamily::Proportional},   {12, FontFamily::Proportional},
    {13, FontFamily::Proportional},   {12, FontFamily::Monospace},
    {10, FontFamily::GeistMedium},    {12, FontFamily::GeistMedium},
    {10, FontFamily::GeistSemiBold},  {13, FontFamily::GeistSemiBold},
    {16, FontFamily::GeistSemiBold},  {19, FontFamily::GeistMonoMedium},
    // Sizes the application's panels draw with.
    {10, FontFamily::Proportional},   {10.5F, FontFamily::Proportional},
    {11.5F, FontFamily::Proportional}, {12.5F, FontFamily::Proportional},
    {12.5F, FontFamily::GeistMedium},
};

std::span<const unsigned char> bytes(const detail::EmbeddedFile& f) { return {f.begin, f.end}; }

// Whole pixel size of a font, kept within 1 to 256: 12.5 points at zoom 1.5 is 18.75, hence 19
// pixels. The negated comparison also sends NaN to 1, which a plain px < 1 would let through to
// the integer cast.
int pixels_of(float points, float zoom) {
  const float px = std::round(points * zoom);
  if (!(px >= 1.0F)) {
    return 1;
  }
  return static_cast<int>(std::min(px, 256.0F));
}

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() { FT_Init_FreeType(&lib); }
  ~FtLibrary() {
    if (lib != nullptr) {
      FT_Done_FreeType(lib);
    }
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// FreeType reads the face from the caller's bytes without copying them, so the data has to outlive
// this object. A face that cannot be opened leaves the pointer null, which rasterize_symbol tests.
struct FtFace {
  FT_Face face = nullptr;
  FtFace(FT_Library lib, std::span<const unsigned char> data) {
    if (lib != nullptr && FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0) {
      face = nullptr;
    }
  }
  ~FtFace() {
    if (face != nullptr) {
      FT_Done_Face(face);
    }
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;
};

// A symbol on its way into the atlas: rasterize_symbol fills in the code, the metrics and the
// pixels, then build_atlas adds the font and the rectangle's index. The alpha bytes are stored row
// after row without padding, so pixel (x, y) is at y * width + x.
struct SymbolGlyph {
  ImFont* font = nullptr;
  ImWchar code = 0;
  int rect = -1;
  int width = 0;
  int height = 0;
  int top = 0;   // bitmap top above the baseline, pixels
  int left = 0;  // left bearing, pixels
  float advance = 0;
  std::vector<unsigned char> alpha;
};

// Rasterises a supplementary symbol with the first face of the family that has it.
using FaceCache = std::map<const FontFace*, std::unique_ptr<FtFace>>;

// Tries the faces in family order and moves on when one cannot be opened, lacks the symbol or
// fails to render it; empty when none is left. The cache keeps a face open for the other symbols
// and sizes of the same build, and also remembers one that failed to open, so that it is not tried
// again.
std::optional<SymbolGlyph> rasterize_symbol(FT_Library lib, FaceCache& cache,
                                            const std::vector<const FontFace*>& faces, char32_t cp, int pixels) {
  for (const FontFace* f : faces) {
    auto& slot_face = cache[f];
    if (!slot_face) {
      slot_face = std::make_unique<FtFace>(lib, f->data);
    }
    FtFace& ft = *slot_face;
    if (ft.face == nullptr) {
      continue;
    }
    const FT_UInt index = FT_Get_Char_Index(ft.face, cp);
    if (index == 0) {
      continue;
    }
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // FreeType counts in 64ths of a pixel: a 13-pixel font asks for 832. With REAL_DIM this is the
    // height from descender to ascender, not the em size.
    req.height = static_cast<FT_Long>(pixels) * 64;
    if (FT_Request_Size(ft.face, &req) != 0 || FT_Load_Glyph(ft.face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      continue;
    }
    const FT_GlyphSlot slot = ft.face->glyph;
    SymbolGlyph g;
    g.code = static_cast<ImWchar>(k_private_start + (cp - k_plane1_start));
    g.width = static_cast<int>(slot->bitmap.width);
    g.height = static_cast<int>(slot->bitmap.rows);
    g.top = slot->bitmap_top;
    g.left = slot->bitmap_left;
    // The advance is in 64ths of a pixel too and is rounded up to whole pixels: 845 / 64 is about
    // 13.2, so the next letter starts 14 pixels on.
    g.advance = std::ceil(static_cast<float>(slot->advance.x) / 64.0F);
    g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    for (int y = 0; y < g.height; ++y) {
      // Rows in FreeType's bitmap are pitch bytes apart, which can be more than the width, so each
      // row is copied by itself into the tightly packed alpha.
      const unsigned char* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
      std::copy(row, row + g.width, g.alpha.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
    }
    return g;
  }
  return std::nullopt;
}

// Faces of a family in order of preference. A family that is not defined borrows the proportional
// list, and a key without a face is skipped, so the result can be empty. The pointers lead into
// defs and hold only while its faces are not changed.
std::vector<const FontFace*> faces_of(const FontDefinitions& defs, FontFamily family) {
  std::vector<const FontFace*> out;
  const auto* list = defs.family(family_name(family));
  if (list == nullptr) {
    list = defs.family(family_name(FontFamily::Proportional));
  }
  if (list == nullptr) {
    return out;
  }
  for (const auto& key : *list) {
    if (const FontFace* f = defs.face(key)) {
      out.push_back(f);
    }
  }
  return out;
}


// Adds a size once and returns true only when it was new, which reserve_fonts uses to decide on a
// rebuild. Zero, negative, infinite and NaN sizes are refused; a NaN would also never compare
// equal to itself and so would be added again at each call.
bool add_wanted(std::vector<FontId>& list, const FontId& id) {
  if (!(id.size > 0) || !std::isfinite(id.size)) {
    return false;
  }
  if (std::find(list.begin(), list.end(), id) != list.end()) {
    return false;
  }
  list.push_back(id);
  return true;
}

// Compares whole pixels, not points: at zoom 1, a request for 13.2 points counts as baked when 13
// pixels of that family are there.
bool is_baked(const detail::ContextState& st, const FontId& id) {
  return st.fonts.count(detail::FontKey{id.family, pixels_of(id.size, st.zoom)}) != 0;
}

ImFont* nearest_baked(const detail::ContextState& st, const FontId& id) {
  const int pixels = pixels_of(id.size, st.zoom);
  ImFont* best = nullptr;
  int best_distance = 0;
  for (const auto& [k, f] : st.fonts) {
    // Another family costs 1000, more than the largest possible gap between two pixel sizes (255),
    // so the right family at a wrong size wins over the wrong family at the right size. For 13
    // pixels proportional, a proportional 20 scores 7 and a monospace 13 scores 1000.
    const int distance = std::abs(k.pixels - pixels) + (k.family == id.family ? 0 : 1000);
    if (best == nullptr || distance < best_distance) {
      best = f;
      best_distance = distance;
    }
  }
  return best;
}

// Copies a baked font into a font of the caller's, scaled to `pixels` when the sizes differ. The
// copy refers to the same atlas texture and owns its glyph tables.
void copy_font(ImFont& dst, const ImFont& src, float pixels) {
  // FallbackGlyph points into the source's own glyph array. It is turned into an index here and
  // back into a pointer into the copied array below, since the source's array goes when the atlas
  // is cleared.
  std::ptrdiff_t fallback = -1;
  if (src.FallbackGlyph != nullptr && !src.Glyphs.empty()) {
    fallback = src.FallbackGlyph - src.Glyphs.Data;
  }
  dst.IndexAdvanceX = src.IndexAdvanceX;
  dst.FallbackAdvanceX = src.FallbackAdvanceX;
  dst.FontSize = src.FontSize;
  dst.IndexLookup = src.IndexLookup;
  dst.Glyphs = src.Glyphs;
  dst.ContainerAtlas = src.ContainerAtlas;
  dst.ConfigData = nullptr;  // points into the atlas's input data, which a rebuild frees
  dst.ConfigDataCount = 0;
  dst.FallbackChar = src.FallbackChar;
  dst.EllipsisChar = src.EllipsisChar;
  dst.DotChar = src.DotChar;
  dst.DirtyLookupTables = src.DirtyLookupTables;
  dst.Scale = src.Scale;
  dst.Ascent = src.Ascent;
  dst.Descent = src.Descent;
  dst.MetricsTotalSurface = src.MetricsTotalSurface;
  std::copy(std::begin(src.Used4kPagesMap), std::end(src.Used4kPagesMap), std::begin(dst.Used4kPagesMap));
  dst.FallbackGlyph = fallback >= 0 && fallback < dst.Glyphs.Size ? &dst.Glyphs[static_cast<int>(fallback)] : nullptr;
  if (src.FontSize > 0 && pixels > 0 && pixels != src.FontSize) {
    // Only the glyph boxes, advances and line metrics are scaled, while the texture coordinates
    // stay, so the same pixels are drawn stretched. From 12 to 18 pixels r is 1.5, and an advance
    // of 6 becomes 9.
    const float r = pixels / src.FontSize;
    for (ImFontGlyph& g : dst.Glyphs) {
      g.X0 *= r;
      g.Y0 *= r;
      g.X1 *= r;
      g.Y1 *= r;
      g.AdvanceX *= r;
    }
    for (float& a : dst.IndexAdvanceX) {
      a *= r;
    }
    dst.FallbackAdvanceX *= r;
    dst.Ascent *= r;
    dst.Descent *= r;
    dst.FontSize = pixels;
  }
}

// Bakes the sizes into a fresh atlas; false when the toolkit could not build it.
bool build_atlas(ImGuiContext* ctx, const std::vector<FontId>& sizes) {
  auto& st = detail::state(ctx);
  const FontDefinitions& defs = *st.font_definitions;
  ImFontAtlas* atlas = ctx->IO.Fonts;
  // Clear deletes the atlas's fonts, so the pointers in st.fonts are dropped right after it. Fonts
  // handed out earlier are copies, but their texture coordinates belong to the old atlas until the
  // caller refills them.
  atlas->Clear();
  st.fonts.clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas->TexDesiredWidth = k_atlas_max_side;

  // Sizes that round to the same pixels are baked once: at zoom 1, 12.5 and 13 points both give
  // 13.
  std::vector<detail::FontKey> keys;
  for (const FontId& id : sizes) {
    const detail::FontKey key{id.family, pixels_of(id.size, st.zoom)};
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  }
  // Declared before the face cache and therefore destroyed after it. The other order would close
  // the library, and its faces with it, before FT_Done_Face is called on them.
  FtLibrary ft;
  FaceCache ft_faces;
  std::vector<SymbolGlyph> symbols;
  for (const auto& key : keys) {
    const auto faces = faces_of(defs, key.family);
    ImFont* primary = nullptr;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;  // static data of the program
      // The first face creates the font and the later ones are merged into it, adding only the
      // glyphs it does not have yet. The order of a family's list is thus its order of preference.
      cfg.MergeMode = i > 0;
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      ImFormatString(cfg.Name, IM_ARRAYSIZE(cfg.Name), "%s %dpx", faces[i]->key.c_str(), key.pixels);
      // Dear ImGui reads the data without writing it when it does not own it.
      auto* data = const_cast<unsigned char*>(faces[i]->data.data());  // NOLINT
      ImFont* f = atlas->AddFontFromMemoryTTF(data, static_cast<int>(faces[i]->data.size()),
                                              static_cast<float>(key.pixels), &cfg, k_ranges);
      if (i == 0) {
        primary = f;
      }
    }
    if (primary == nullptr) {
      continue;
    }
    st.fonts[key] = primary;
    // Symbols are rasterised before the build because the packer needs the size of their
    // rectangles. Their pixels can only be copied afterwards, when the rectangles have a place in
    // the texture.
    for (char32_t cp : k_supplementary) {
      auto g = rasterize_symbol(ft.lib, ft_faces, faces, cp, key.pixels);
      if (!g) {
        continue;
      }
      g->font = primary;
      // A rectangle has at least one pixel a side, even for a blank glyph. The vertical offset is
      // left at 0 here, since the font's ascent is known only after the build.
      g->rect = atlas->AddCustomRectFontGlyph(primary, g->code, std::max(g->width, 1), std::max(g->height, 1),
                                              g->advance, ImVec2(static_cast<float>(g->left), 0));
      symbols.push_back(std::move(*g));
    }
  }
  // The counter runs for the whole program, so only a change during this build shows that FreeType
  // was refused memory.
  const std::size_t refused = refused_font_allocations();
  if (!atlas->Build()) {
    st.fonts.clear();
    // FreeType could not get its memory: a failure of the memory, not of the faces.
    if (refused_font_allocations() != refused) throw std::bad_alloc();
    return false;
  }
  // Custom glyphs: copy their pixels into the atlas and place them on the baseline.
  for (const auto& g : symbols) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g.rect);
    if (r == nullptr || !r->IsPacked()) {
      continue;
    }
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const unsigned char a = g.alpha[static_cast<std::size_t>(y * g.width + x)];
        const std::size_t at = static_cast<std::size_t>(r->Y + y) * static_cast<std::size_t>(atlas->TexWidth) +
                               static_cast<std::size_t>(r->X + x);
        // The builder may have made an alpha or a colour texture, so whichever exists is written.
        // In the colour one the symbol is white with its coverage as alpha, ready to be tinted by
        // the text colour.
        if (atlas->TexPixelsAlpha8 != nullptr) {
          atlas->TexPixelsAlpha8[at] = a;
        }
        if (atlas->TexPixelsRGBA32 != nullptr) {
          atlas->TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
        }
      }
    }
    if (const ImFontGlyph* glyph = g.font->FindGlyphNoFallback(g.code)) {
      auto* editable = const_cast<ImFontGlyph*>(glyph);  // NOLINT: glyphs are plain data after the build
      // Y grows downwards from the top of the line and the baseline lies at the rounded ascent.
      // With an ascent of 12.4, a top of 10 and a height of 11, the glyph runs from 2 to 13.
      editable->Y0 = std::round(g.font->Ascent) - static_cast<float>(g.top);
      editable->Y1 = editable->Y0 + static_cast<float>(g.height);
    }
  }
  return true;
}

}  // namespace

// These names are the keys under which faces_of looks up a family, so they have to match the ones
// install_fonts sets. A value outside the enumeration gives the proportional name.
std::string_view family_name(FontFamily family) {
  switch (family) {
    case FontFamily::Proportional: return "proportional";
    case FontFamily::Monospace: return "monospace";
    case FontFamily::GeistMedium: return "Geist-Medium";
    case FontFamily::GeistSemiBold: return "Geist-SemiBold";
    case FontFamily::GeistMonoMedium: return "GeistMono-Medium";
  }
  return "proportional";
}

// The first face with the key wins; null when there is none. The pointer is good until the list of
// faces changes.
const FontFace* FontDefinitions::face(std::string_view key) const {
  for (const auto& f : faces) {
    if (f.key == key) {
      return &f;
    }
  }
  return nullptr;
}

const std::vector<std::string>* FontDefinitions::family(std::string_view name) const {
  for (const auto& [n, list] : families) {
    if (n == name) {
      return &list;
    }
  }
  return nullptr;
}

// Defines only the proportional and monospace families. The Geist ones are left out, so faces_of
// draws them with the proportional faces when this set is used alone.
FontDefinitions default_font_definitions() {
  FontDefinitions defs;
  defs.faces.push_back({"DejaVuSans", bytes(detail::embedded_dejavu_sans())});
  defs.faces.push_back({"DejaVuSansMono", bytes(detail::embedded_dejavu_sans_mono())});
  defs.faces.push_back({"Symbola", bytes(detail::embedded_symbola())});
  defs.families.push_back({"proportional", {"DejaVuSans", "Symbola"}});
  defs.families.push_back({"monospace", {"DejaVuSansMono", "DejaVuSans", "Symbola"}});
  return defs;
}

// Puts a Geist face in front of the default lists, whose faces stay behind it for the glyphs it
// lacks. The proportional family becomes Geist, DejaVuSans, Symbola.
FontDefinitions install_fonts() {
  FontDefinitions defs = default_font_definitions();
  const std::pair<const char*, const detail::EmbeddedFile&> geist[] = {
      {"Geist", detail::embedded_geist_regular()},
      {"Geist-Medium", detail::embedded_geist_medium()},
      {"Geist-SemiBold", detail::embedded_geist_semibold()},
      {"GeistMono", detail::embedded_geist_mono_regular()},
      {"GeistMono-Medium", detail::embedded_geist_mono_medium()},
  };
  for (const auto& [key, file] : geist) {
    auto it = std::find_if(defs.faces.begin(), defs.faces.end(), [&](const FontFace& f) { return f.key == key; });
    if (it != defs.faces.end()) {
      it->data = bytes(file);
    } else {
      defs.faces.push_back({key, bytes(file)});
    }
  }
  const auto copy = [&](std::string_view name) {
    const auto* list = defs.family(name);
    return list != nullptr ? *list : std::vector<std::string>{};
  };
  // Both lists are copied before the first call of set. Read later, the proportional list would
  // already begin with Geist, and Geist-Medium would fall back to it before DejaVuSans.
  const auto proportional = copy("proportional");
  const auto monospace = copy("monospace");
  const auto set = [&](const std::string& name, const std::string& first, const std::vector<std::string>& rest) {
    std::vector<std::string> list{first};
    list.insert(list.end(), rest.begin(), rest.end());
    auto it = std::find_if(defs.families.begin(), defs.families.end(), [&](const auto& p) { return p.first == name; });
    if (it != defs.families.end()) {
      it->second = std::move(list);
    } else {
      defs.families.emplace_back(name, std::move(list));
    }
  };
  set("proportional", "Geist", proportional);
  set("Geist-Medium", "Geist-Medium", proportional);
  set("Geist-SemiBold", "Geist-SemiBold", proportional);
  set("monospace", "GeistMono", monospace);
  set("GeistMono-Medium", "GeistMono-Medium", monospace);
  return defs;
}

void set_fonts(ImGuiContext* ctx, FontDefinitions definitions) {
  auto& st = detail::state(ctx);
  st.font_definitions = std::move(definitions);
  for (const FontId& id : k_seed_fonts) {
    add_wanted(st.wanted, id);
  }
  st.fonts_dirty = true;
  // Within a frame the atlas is in use by what has already been drawn, so the rebuild waits for
  // the hook at the start of the next frame.
  if (!ctx->WithinFrameScope) {
    rebuild_fonts_if_needed(ctx);
  }
}

void reserve_fonts(ImGuiContext* ctx, std::span<const FontId> ids) {
  auto& st = detail::state(ctx);
  for (const FontId& id : ids) {
    // A new size that is already baked at its pixel size needs no rebuild now, but it stays in the
    // wanted list, so a later zoom bakes it at its own size.
    if (add_wanted(st.wanted, id) && !is_baked(st, id)) {
      st.fonts_dirty = true;
    }
  }
  if (!ctx->WithinFrameScope) {
    rebuild_fonts_if_needed(ctx);
  }
}

// Not rounded, unlike the baked size: 12.5 points at zoom 1.25 gives 15.625 here, while the font
// itself is baked at 16 pixels.
float font_pixels(ImGuiContext* ctx, float points) { return points * detail::state(ctx).zoom; }

// Looks for a font already handed out at exactly this size, then makes a copy of the nearest baked
// one. Before anything is baked it returns the atlas's first font, or null when there is none;
// that answer is not stored, so a later call can still get a proper copy.
ImFont* font(ImGuiContext* ctx, FontId id) {
  auto& st = detail::state(ctx);
  const detail::StableKey key{id.family, id.size};
  if (auto it = st.stable.find(key); it != st.stable.end()) {
    return it->second.get();
  }
  const bool reserved = std::find(st.wanted.begin(), st.wanted.end(), id) != st.wanted.end();
  // Reserved sizes are exempt from the limit, so a crowd of passing sizes cannot keep a reserved
  // one from getting its own font.
  if (!reserved && st.stable.size() >= k_max_stable_fonts) {
    // Sizes that come and go (an animated label) share what exists rather than pile up copies.
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const auto& [k, f] : st.stable) {
      const float distance = std::abs(k.points - id.size) + (k.family == id.family ? 0.0F : 1000.0F);
      if (best == nullptr || distance < best_distance) {
        best = f.get();
        best_distance = distance;
      }
    }
    return best;
  }
  ImFont* nearest = nearest_baked(st, id);
  if (nearest == nullptr) {
    if (ctx->IO.Fonts != nullptr && !ctx->IO.Fonts->Fonts.empty()) {
      return ctx->IO.Fonts->Fonts[0];
    }
    return nullptr;
  }
  // Drawn from the nearest baked size until the next rebuild bakes it: no frame waits for it.
  auto stable = std::make_unique<ImFont>();
  copy_font(*stable, *nearest, static_cast<float>(pixels_of(id.size, st.zoom)));
  ImFont* out = stable.get();
  st.stable.emplace(key, std::move(stable));
  // The size is noted for the next rebuild but does not cause one; until then the scaled copy
  // serves.
  if (!reserved) {
    add_wanted(st.extra, id);
  }
  return out;
}

AtlasStats atlas_stats(ImGuiContext* ctx) { return detail::state(ctx).atlas_stats; }

bool rebuild_fonts_if_needed(ImGuiContext* ctx) {
  auto& st = detail::state(ctx);
  // When definitions are still to come or the atlas is locked by a running frame, the mark stays
  // set and a later call does the work.
  if (!st.fonts_dirty || !st.font_definitions || ctx->IO.Fonts == nullptr || ctx->IO.Fonts->Locked) {
    return false;
  }
  st.fonts_dirty = false;
  const auto started = std::chrono::steady_clock::now();
  // The text styles of both styles are baked, so that a theme switch needs no rebuild.
  std::vector<FontId> sizes = st.wanted;
  // Text-style sizes go into the local list, not into st.wanted, so sizes of a replaced style are
  // not carried into later rebuilds.
  if (st.styles_set) {
    for (const Style* style : {&st.dark_style, &st.light_style}) {
      for (std::size_t i = 0; i < style->text_sizes.size(); ++i) {
        add_wanted(sizes, FontId{style->text_sizes[i], static_cast<FontFamily>(style->text_families[i])});
      }
    }
  }
  std::vector<FontId> with_extra = sizes;
  for (const FontId& id : st.extra) {
    add_wanted(with_extra, id);
  }
  // Sizes asked for on the way go in when the atlas still fits in its largest side; else they stay
  // drawn scaled from their nearest baked size.
  if (!build_atlas(ctx, with_extra) || ctx->IO.Fonts->TexHeight > k_atlas_max_side) {
    build_atlas(ctx, sizes);
  }
  st.extra.clear();

  // Refill every font handed out, at its own size in the new atlas.
  for (auto& [key, stable] : st.stable) {
    const FontId id{key.points, key.family};
    const detail::FontKey baked{key.family, pixels_of(key.points, st.zoom)};
    if (auto it = st.fonts.find(baked); it != st.fonts.end()) {
      copy_font(*stable, *it->second, static_cast<float>(baked.pixels));
    } else if (ImFont* nearest = nearest_baked(st, id)) {
      copy_font(*stable, *nearest, static_cast<float>(baked.pixels));
    }
  }
  for (const FontId& id : sizes) {
    (void)font(ctx, id);  // every baked size has its stable font
  }
  // Cleared a second time because font() notes a text-style size that is not in st.wanted as an
  // extra, although it has just been baked.
  st.extra.clear();
  if (st.styles_set) {
    ctx->IO.FontDefault = font(ctx, detail::text_style_font(ctx, TextStyle::Body));
  } else if (!st.fonts.empty()) {
    // With a baked font at hand, font() returns one owned by the context, so the default stays
    // valid when the atlas is cleared next time.
    ctx->IO.FontDefault = font(ctx, FontId{13, FontFamily::Proportional});
  }
  detail::upload_atlas(ctx);
  const ImFontAtlas* atlas = ctx->IO.Fonts;
  st.atlas_stats.width = atlas->TexWidth;
  st.atlas_stats.height = atlas->TexHeight;
  st.atlas_stats.fonts = static_cast<int>(st.fonts.size());
  st.atlas_stats.builds += 1;
  // The time covers the upload and, when the extra sizes did not fit, both builds.
  st.atlas_stats.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}

// Moves symbols from U+1F000 to U+1F8FF to their private codes and copies other text byte for
// byte: U+1F50D, four bytes, comes out as U+F50D, three bytes. The result is meant for drawing, as
// the original codes are no longer in it.
std::string bmp_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const char32_t cp = detail::next_code_point(utf8, pos);
    // Variation selectors only choose between the text and emoji look of the symbol before them.
    // They are dropped so that they do not show up as a missing glyph: U+26A0 U+FE0F becomes
    // U+26A0.
    if (cp == 0xFE0F || cp == 0xFE0E) {
      continue;
    }
    if (cp >= k_plane1_start && cp <= k_plane1_end) {
      detail::append_utf8(out, k_private_start + (cp - k_plane1_start));
    } else if (cp == 0xFFFD) {
      // Encoded anew instead of copied, so whatever bytes were read as U+FFFD come out as valid
      // UTF-8. This can make the result longer than the input, so the reserved length is only a
      // starting size.
      detail::append_utf8(out, cp);
    } else {
      out.append(utf8.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace oskelde
