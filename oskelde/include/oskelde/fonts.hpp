// The embedded Geist faces, the font families built from them and the baked fonts of the atlas.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

namespace oskelde {

/// The families text can ask for. Proportional and Monospace are the generic ones.
enum class FontFamily : std::uint8_t { Proportional, Monospace, GeistMedium, GeistSemiBold, GeistMonoMedium };

/// Name of a family in the font definitions ("proportional", "monospace", "Geist-Medium" ...).
std::string_view family_name(FontFamily family);

/// A family at a size in points.
struct FontId {
  float size = 13.0F;
  FontFamily family = FontFamily::Proportional;
  friend bool operator==(const FontId&, const FontId&) = default;
};

/// One registered face: its key and its TrueType bytes (static data, never copied).
struct FontFace {
  std::string key;
  std::span<const unsigned char> data;
};

/// Faces by key and, for each family, the keys of its faces in fallback order.
struct FontDefinitions {
  std::vector<FontFace> faces;
  std::vector<std::pair<std::string, std::vector<std::string>>> families;

  const FontFace* face(std::string_view key) const;
  const std::vector<std::string>* family(std::string_view name) const;
};

/// The fallback faces built into the library (DejaVu Sans, DejaVu Sans Mono and Symbola for the
/// symbols the Geist faces lack) with the generic families made of them.
FontDefinitions default_font_definitions();
/// The five Geist faces registered over the defaults, each family led by its Geist face.
FontDefinitions install_fonts();

/// Hands font definitions to a context and builds its atlas (call outside a frame).
void set_fonts(ImGuiContext* ctx, FontDefinitions definitions);

/// The baked font of a family and size at the context's zoom. A size not baked yet is added at the
/// next atlas rebuild (before the next frame); until then the nearest baked size stands in.
ImFont* font(ImGuiContext* ctx, FontId id);
/// Pixel size at which text of `points` is drawn in this context.
float font_pixels(ImGuiContext* ctx, float points);

/// Rebuilds the atlas now when a size or the zoom changed; returns true when it was rebuilt. Runs
/// by itself at the start of every frame of a context that has fonts; call it directly only between
/// frames.
bool rebuild_fonts_if_needed(ImGuiContext* ctx);

/// Dear ImGui only draws the basic plane: symbols of the supplementary planes (the emoji in some
/// labels, such as "📋") are moved to private-use code points (U+1Fxxx to U+Fxxx) whose glyphs the
/// atlas carries. Variation selectors are dropped. Oskelde's widgets do this themselves; text drawn
/// with plain ImGui calls goes through this first.
std::string bmp_text(std::string_view utf8);

/// Upper case with the full Unicode mapping of the Latin, Greek and Cyrillic letters ("ß" gives
/// "SS", "é" gives "É"); other characters are kept.
std::string to_upper(std::string_view utf8);

}  // namespace oskelde
