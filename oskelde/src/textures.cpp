/*
 * Turns SVG and PNG bytes, and the font atlas, into textures through a backend supplied by the
 * application. An SVG is first registered under a uri, then rasterised on demand at the requested
 * pixel size; a PNG is passed in directly and keeps its own size. Both paths produce an RGBA
 * buffer with straight alpha, hand it to the backend's create function, and store the handle in
 * the context so that later calls skip the decoding. Until a backend with a create function is
 * installed, no texture is made.
 */
#include "oskelde/textures.hpp"

#include <cstring>

#include <cairo.h>
#include <imgui_internal.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include "context_state.hpp"

namespace oskelde {

void install_image_loaders(ImGuiContext* ctx, TextureBackend backend) {
  auto& st = detail::state(ctx);
  st.textures = std::move(backend);
  // Cached SVG handles came from the previous backend and mean nothing to the new one.
  st.svg_cache.clear();
  // Does nothing if the atlas is not built yet.
  detail::upload_atlas(ctx);
}

bool has_image_loaders(ImGuiContext* ctx) {
  const auto& st = detail::state(ctx);
  return st.textures && st.textures->create;
}

// The first registration of a uri wins; a later call with other bytes is ignored.
void include_bytes(ImGuiContext* ctx, std::string_view uri, std::span<const std::uint8_t> bytes) {
  auto& map = detail::state(ctx).bytes;
  if (map.find(uri) == map.end()) {
    map.emplace(std::string(uri), bytes);
  }
}

// The result is a view that owns nothing, so the bytes behind it must outlive its use.
std::optional<std::span<const std::uint8_t>> loaded_bytes(ImGuiContext* ctx, std::string_view uri) {
  auto& map = detail::state(ctx).bytes;
  auto it = map.find(uri);
  if (it == map.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<ImageRgba> rasterize_svg(std::span<const std::uint8_t> svg, int width, int height) {
  // The upper limit keeps the pixel buffer to 4096 * 4096 * 4 bytes, which is 64 MiB.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || svg.empty()) {
    return std::nullopt;
  }
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
  if (handle == nullptr) {
    if (error != nullptr) {
      g_error_free(error);
    }
    return std::nullopt;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  // The document is fitted into the viewport. GLib needs error to be null on entry, which holds
  // here because loading succeeded.
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error) != 0;
  if (error != nullptr) {
    g_error_free(error);
  }
  cairo_destroy(cr);
  // Cairo requires a flush before its pixels are read directly. The surface is destroyed only
  // after the copy, as data points into it.
  cairo_surface_flush(surface);
  std::optional<ImageRgba> out;
  if (ok) {
    ImageRgba img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // A row may be longer than width * 4 bytes, so source rows are stepped by the stride while the
    // output is packed tightly.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
        std::uint32_t px = 0;
        std::memcpy(&px, data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, 4);
        const std::uint32_t a = px >> 24;
        auto unpremultiply = [a](std::uint32_t c) {
          // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128.
          // Zero alpha is tested first to avoid dividing by zero.
          return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
        };
        auto* dst = &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)) * 4];
        dst[0] = unpremultiply((px >> 16) & 0xFF);
        dst[1] = unpremultiply((px >> 8) & 0xFF);
        dst[2] = unpremultiply(px & 0xFF);
        dst[3] = static_cast<std::uint8_t>(a);
      }
    }
    out = std::move(img);
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return out;
}

std::optional<ImageRgba> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) {
    return std::nullopt;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  // The format must be set before PNG_IMAGE_SIZE and the final read, as both depend on it for the
  // four bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  // Refuse sizes whose buffer would not fit comfortably in memory.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return std::nullopt;
  }
  ImageRgba out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows. This call releases the decoder's state itself, so
  // the success path needs no png_image_free.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<TextureHandle> svg_texture(ImGuiContext* ctx, std::string_view uri, int width, int height) {
  auto& st = detail::state(ctx);
  if (!has_image_loaders(ctx)) {
    return std::nullopt;
  }
  // The size is part of the key: the same uri at 16 and at 32 pixels gives two separate textures.
  const auto key = std::make_tuple(std::string(uri), width, height);
  if (auto it = st.svg_cache.find(key); it != st.svg_cache.end()) {
    return it->second;
  }
  const auto bytes = loaded_bytes(ctx, uri);
  if (!bytes) {
    return std::nullopt;
  }
  auto image = rasterize_svg(*bytes, width, height);
  if (!image) {
    return std::nullopt;
  }
  TextureOptions opts;
  TextureHandle handle{st.textures->create(*image, opts), width, height};
  // A failure is not cached, so a later call tries again.
  if (handle.id == nullptr) {
    return std::nullopt;
  }
  st.owned_textures.push_back(handle.id);
  st.svg_cache.emplace(key, handle);
  return handle;
}

std::optional<TextureHandle> png_texture(ImGuiContext* ctx, std::string_view name, std::span<const std::uint8_t> png) {
  const ImGuiID seed = ImHashStr("oske_png_texture");
  // Only the name identifies the texture, not the bytes: a second image under a name already used
  // returns the first one's handle.
  const ImGuiID id = ImHashData(name.data(), name.size(), seed);
  if (const auto* cached = detail::memory_get<TextureHandle>(ctx, id)) {
    return *cached;
  }
  if (!has_image_loaders(ctx)) {
    return std::nullopt;
  }
  auto image = decode_png(png);
  if (!image) {
    return std::nullopt;
  }
  auto& st = detail::state(ctx);
  TextureOptions opts;
  opts.linear = true;
  opts.clamp = true;
  opts.mipmaps = false;
  TextureHandle handle{st.textures->create(*image, opts), image->width, image->height};
  if (handle.id == nullptr) {
    return std::nullopt;
  }
  st.owned_textures.push_back(handle.id);
  detail::memory_insert(ctx, id, handle);
  return handle;
}

namespace detail {

void upload_atlas(ImGuiContext* ctx) {
  auto& st = state(ctx);
  ImFontAtlas* atlas = ctx->IO.Fonts;
  // An unbuilt atlas is left alone, because asking for its pixels would make Dear ImGui build it
  // on the spot.
  if (!st.textures || !st.textures->create || atlas == nullptr || !atlas->IsBuilt()) {
    return;
  }
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (pixels == nullptr) {
    return;
  }
  ImageRgba img;
  img.width = w;
  img.height = h;
  img.pixels.assign(pixels, pixels + static_cast<std::ptrdiff_t>(w) * h * 4);
  TextureOptions opts;
  ImTextureID id = st.textures->create(img, opts);
  // The old texture is released only after its replacement has been created.
  if (st.atlas_texture != nullptr && st.textures->destroy) {
    st.textures->destroy(st.atlas_texture);
  }
  st.atlas_texture = id;
  atlas->SetTexID(id);
}

}  // namespace detail
}  // namespace oskelde
