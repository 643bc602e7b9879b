// What Oskelde keeps per Dear ImGui context: its temporary memory, styles, zoom, fonts, image
// loaders and the panel layout of the current frame. Freed when the context shuts down.
#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "oskelde/fonts.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/theme.hpp"

namespace oskelde::detail {

struct FontKey {
  FontFamily family = FontFamily::Proportional;
  int pixels = 13;
  auto operator<=>(const FontKey&) const = default;
};

struct ContextState {
  // Temporary (never persisted) memory keyed by identifier.
  std::unordered_map<ImGuiID, std::any> memory;

  // Appearance.
  Style dark_style;
  Style light_style;
  bool styles_set = false;
  ThemePreference preference = ThemePreference::Light;
  std::optional<bool> system_dark;
  float zoom = 1.0F;
  bool repaint_requested = false;

  // Fonts.
  std::optional<FontDefinitions> font_definitions;
  std::map<FontKey, ImFont*> fonts;  // baked fonts of the atlas
  std::vector<FontId> wanted;        // sizes to bake at the next rebuild (points)
  bool fonts_dirty = false;
  ImTextureID atlas_texture = nullptr;  // made by the image loaders, when installed

  // Images.
  std::optional<TextureBackend> textures;
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> bytes;
  std::map<std::tuple<std::string, int, int>, TextureHandle> svg_cache;
  std::vector<ImTextureID> owned_textures;  // svg and png textures, freed with the context

  // Panels of the current frame.
  int layout_frame = -1;
  ImVec2 free_min{0, 0};
  ImVec2 free_max{0, 0};
  std::vector<std::string> open_panels;  // stack of panel names being built
  bool in_row = false;
  bool row_first = true;
};

/// The state of a context, created on first use.
ContextState& state(ImGuiContext* ctx);
/// The state of the current context.
ContextState& state();

/// Temporary memory of a context.
template <class T>
T* memory_get(ImGuiContext* ctx, ImGuiID id) {
  auto& mem = state(ctx).memory;
  auto it = mem.find(id);
  if (it == mem.end()) {
    return nullptr;
  }
  return std::any_cast<T>(&it->second);
}
template <class T>
void memory_insert(ImGuiContext* ctx, ImGuiID id, T value) {
  state(ctx).memory[id] = std::move(value);
}

/// Font of a style's text style.
FontId text_style_font(ImGuiContext* ctx, TextStyle style);

/// Writes the Oskelde style of the current preference into the context's ImGuiStyle at its zoom.
void refresh_imgui_style(ImGuiContext* ctx);

/// Uploads the atlas through the image loaders (called after a rebuild or when loaders arrive).
void upload_atlas(ImGuiContext* ctx);

}  // namespace oskelde::detail
