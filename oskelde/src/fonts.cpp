#include "oskelde/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "context_state.hpp"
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
constexpr char32_t k_plane1_start = 0x1F000;
constexpr char32_t k_plane1_end = 0x1F8FF;
constexpr char32_t k_private_start = 0xF000;

// Sizes the library's own widgets and text styles draw with; baked before they are asked for.
constexpr FontId k_seed_fonts[] = {
    {11, FontFamily::Proportional},   {12, FontFamily::Proportional},
    {13, FontFamily::Proportional},   {12, FontFamily::Monospace},
    {10, FontFamily::GeistMedium},    {12, FontFamily::GeistMedium},
    {10, FontFamily::GeistSemiBold},  {13, FontFamily::GeistSemiBold},
    {16, FontFamily::GeistSemiBold},  {19, FontFamily::GeistMonoMedium},
};

std::span<const unsigned char> bytes(const detail::EmbeddedFile& f) { return {f.begin, f.end}; }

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
    g.advance = std::ceil(static_cast<float>(slot->advance.x) / 64.0F);
    g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    for (int y = 0; y < g.height; ++y) {
      const unsigned char* row = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
      std::copy(row, row + g.width, g.alpha.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
    }
    return g;
  }
  return std::nullopt;
}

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

}  // namespace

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

FontDefinitions default_font_definitions() {
  FontDefinitions defs;
  defs.faces.push_back({"DejaVuSans", bytes(detail::embedded_dejavu_sans())});
  defs.faces.push_back({"DejaVuSansMono", bytes(detail::embedded_dejavu_sans_mono())});
  defs.faces.push_back({"Symbola", bytes(detail::embedded_symbola())});
  defs.families.push_back({"proportional", {"DejaVuSans", "Symbola"}});
  defs.families.push_back({"monospace", {"DejaVuSansMono", "DejaVuSans", "Symbola"}});
  return defs;
}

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
  if (st.wanted.empty()) {
    st.wanted.assign(std::begin(k_seed_fonts), std::end(k_seed_fonts));
  }
  st.fonts_dirty = true;
  if (!ctx->WithinFrameScope) {
    rebuild_fonts_if_needed(ctx);
  }
}

float font_pixels(ImGuiContext* ctx, float points) { return points * detail::state(ctx).zoom; }

ImFont* font(ImGuiContext* ctx, FontId id) {
  auto& st = detail::state(ctx);
  const detail::FontKey key{id.family, pixels_of(id.size, st.zoom)};
  if (auto it = st.fonts.find(key); it != st.fonts.end()) {
    return it->second;
  }
  if (st.font_definitions) {
    const bool known = std::any_of(st.wanted.begin(), st.wanted.end(), [&](const FontId& w) {
      return w.family == id.family && pixels_of(w.size, st.zoom) == key.pixels;
    });
    if (!known) {
      st.wanted.push_back(id);
    }
    st.fonts_dirty = true;
  }
  // Until the next rebuild the nearest baked size of the family stands in (drawn scaled).
  ImFont* best = nullptr;
  int best_distance = 0;
  for (const auto& [k, f] : st.fonts) {
    const int distance = std::abs(k.pixels - key.pixels) + (k.family == id.family ? 0 : 1000);
    if (best == nullptr || distance < best_distance) {
      best = f;
      best_distance = distance;
    }
  }
  if (best == nullptr && ctx->IO.Fonts != nullptr && !ctx->IO.Fonts->Fonts.empty()) {
    best = ctx->IO.Fonts->Fonts[0];
  }
  return best;
}

bool rebuild_fonts_if_needed(ImGuiContext* ctx) {
  auto& st = detail::state(ctx);
  if (!st.fonts_dirty || !st.font_definitions || ctx->IO.Fonts == nullptr || ctx->IO.Fonts->Locked) {
    return false;
  }
  st.fonts_dirty = false;
  const FontDefinitions& defs = *st.font_definitions;
  ImFontAtlas* atlas = ctx->IO.Fonts;
  atlas->Clear();
  st.fonts.clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = 0;
  atlas->TexDesiredWidth = 2048;

  std::vector<detail::FontKey> keys;
  for (const FontId& id : st.wanted) {
    const detail::FontKey key{id.family, pixels_of(id.size, st.zoom)};
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  }
  FtLibrary ft;
  FaceCache ft_faces;
  std::vector<SymbolGlyph> symbols;
  for (const auto& key : keys) {
    const auto faces = faces_of(defs, key.family);
    ImFont* primary = nullptr;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;  // static data of the program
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
    for (char32_t cp : k_supplementary) {
      auto g = rasterize_symbol(ft.lib, ft_faces, faces, cp, key.pixels);
      if (!g) {
        continue;
      }
      g->font = primary;
      g->rect = atlas->AddCustomRectFontGlyph(primary, g->code, std::max(g->width, 1), std::max(g->height, 1),
                                              g->advance, ImVec2(static_cast<float>(g->left), 0));
      symbols.push_back(std::move(*g));
    }
  }
  atlas->Build();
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
      editable->Y0 = std::round(g.font->Ascent) - static_cast<float>(g.top);
      editable->Y1 = editable->Y0 + static_cast<float>(g.height);
    }
  }
  if (st.styles_set) {
    ctx->IO.FontDefault = font(ctx, detail::text_style_font(ctx, TextStyle::Body));
  } else if (!st.fonts.empty()) {
    ctx->IO.FontDefault = font(ctx, FontId{13, FontFamily::Proportional});
  }
  detail::upload_atlas(ctx);
  return true;
}

std::string bmp_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const char32_t cp = detail::next_code_point(utf8, pos);
    if (cp == 0xFE0F || cp == 0xFE0E) {
      continue;
    }
    if (cp >= k_plane1_start && cp <= k_plane1_end) {
      detail::append_utf8(out, k_private_start + (cp - k_plane1_start));
    } else if (cp == 0xFFFD) {
      detail::append_utf8(out, cp);
    } else {
      out.append(utf8.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace oskelde
