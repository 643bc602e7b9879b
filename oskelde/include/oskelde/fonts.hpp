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

/// The font of a family and size at the context's zoom. The pointer belongs to the context and
/// stays valid until it shuts down: a rebuild of the atlas (zoom or text-size change) refills the
/// same font. A size not baked yet is drawn at once from the nearest baked size, scaled, and is
/// baked at the next rebuild; asking for it never rebuilds the atlas by itself. Once many sizes
/// have been asked for without being reserved, further ones get the nearest font handed out.
ImFont* font(ImGuiContext* ctx, FontId id);
/// Pixel size at which text of `points` is drawn in this context.
float font_pixels(ImGuiContext* ctx, float points);

/// Adds sizes to those baked at every rebuild (the text styles and the library's own sizes are
/// always baked). Outside a frame, sizes not baked yet are baked now; inside one, at the next frame.
void reserve_fonts(ImGuiContext* ctx, std::span<const FontId> ids);

/// Rebuilds the atlas now when a rebuild is due (new definitions, zoom, text sizes or reserved
/// sizes); returns true when it was rebuilt. Runs by itself at the start of every frame of a
/// context that has fonts; call it directly only between frames.
bool rebuild_fonts_if_needed(ImGuiContext* ctx);

/// What the last atlas build made.
struct AtlasStats {
  int width = 0;   ///< pixels
  int height = 0;  ///< pixels
  int fonts = 0;   ///< baked sizes
  int builds = 0;  ///< rebuilds since the context started
  double seconds = 0;  ///< time of the last build
};
AtlasStats atlas_stats(ImGuiContext* ctx);
/// Largest side of the atlas; sizes asked for on the way that would not fit stay scaled.
inline constexpr int k_atlas_max_side = 4096;

/// Dear ImGui only draws the basic plane: symbols of the supplementary planes (the emoji in some
/// labels, such as "📋") are moved to private-use code points (U+1Fxxx to U+Fxxx) whose glyphs the
/// atlas carries. Variation selectors are dropped. Oskelde's widgets do this themselves; text drawn
/// with plain ImGui calls goes through this first.
std::string bmp_text(std::string_view utf8);

/// Upper case with the full Unicode mapping of the Latin, Greek and Cyrillic letters ("ß" gives
/// "SS", "é" gives "É"); other characters are kept.
std::string to_upper(std::string_view utf8);

}  // namespace oskelde
