// Images and textures: the renderer hook that turns pixels into textures, the bytes loader that
// holds image data by URI, SVG rasterising and the PNG texture cache.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace oskelde {

/// 8-bit RGBA pixels, straight (not premultiplied) alpha, rows top to bottom.
struct ImageRgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  ///< width × height × 4 bytes
};

struct TextureOptions {
  bool linear = true;  ///< linear magnification and minification, else nearest
  bool clamp = true;   ///< clamp-to-edge wrapping, else repeat
  bool mipmaps = false;
};

/// A texture made by the renderer.
struct TextureHandle {
  ImTextureID id = nullptr;
  int width = 0;   ///< pixels
  int height = 0;  ///< pixels
  friend bool operator==(const TextureHandle&, const TextureHandle&) = default;
};

/// How the renderer makes and frees textures; the application installs one per context.
struct TextureBackend {
  std::function<ImTextureID(const ImageRgba&, const TextureOptions&)> create;
  std::function<void(ImTextureID)> destroy;
};

/// Installs the image loaders of a context: the texture maker of its renderer. Textures made
/// before (font atlas, icons) are made again through it.
void install_image_loaders(ImGuiContext* ctx, TextureBackend backend);
bool has_image_loaders(ImGuiContext* ctx);

/// Adds bytes to the context's bytes loader under a URI; registering a URI again keeps the first.
/// The bytes are static data and are not copied.
void include_bytes(ImGuiContext* ctx, std::string_view uri, std::span<const std::uint8_t> bytes);
/// The bytes registered under a URI.
std::optional<std::span<const std::uint8_t>> loaded_bytes(ImGuiContext* ctx, std::string_view uri);

/// Rasterises an SVG document into a width × height image.
std::optional<ImageRgba> rasterize_svg(std::span<const std::uint8_t> svg, int width, int height);
/// Decodes PNG data into 8-bit RGBA.
std::optional<ImageRgba> decode_png(std::span<const std::uint8_t> png);

/// The texture of an SVG image registered under `uri`, rasterised at width × height pixels and
/// cached per URI and size. None without loaders, bytes or a valid drawing.
std::optional<TextureHandle> svg_texture(ImGuiContext* ctx, std::string_view uri, int width, int height);

/// A texture made from PNG data, decoded once per name and cached in the context: a later call with
/// the same name returns the first texture whatever its bytes. Data that does not decode gives none
/// and caches nothing.
std::optional<TextureHandle> png_texture(ImGuiContext* ctx, std::string_view name,
                                         std::span<const std::uint8_t> png);

}  // namespace oskelde
