// What Oskelde keeps per Dear ImGui context: its temporary memory, styles, zoom, fonts, image
// loaders and the panel layout of the current frame. Freed when the context shuts down.
#pragma once

#include <any>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "oskelde/fonts.hpp"
#include "oskelde/number_entry.hpp"
#include "oskelde/textures.hpp"
#include "oskelde/theme.hpp"

namespace oskelde::detail {

struct FontKey {
  FontFamily family = FontFamily::Proportional;
  int pixels = 13;
  auto operator<=>(const FontKey&) const = default;
};

/// A font as asked for: a family at a size in points (compared bit for bit).
struct StableKey {
  FontFamily family = FontFamily::Proportional;
  float points = 13.0F;
  auto operator<=>(const StableKey&) const = default;
};

/// A row being laid out: items go left to right (or, in a right-to-left area, from its right edge
/// leftwards), each centred on the row's vertical middle. Coordinates are screen pixels.
struct RowFrame {
  ImGuiWindow* window = nullptr;
  ImGuiID id = 0;
  float top = 0;
  float bottom = 0;
  float start_x = 0;
  float left = 0;   // right edge of the last left-to-right item
  float right = 0;  // left edge of the last right-to-left item
  bool rtl = false;
  bool area = false;       // a right-to-left area inside a row
  bool implicit = false;   // the row a bar panel opens by itself
  bool suspended = false;  // content of a frame or group placed in the row: normal flow inside
  bool has_items = false;
  bool auto_height = false;
  int index = 0;           // items placed so far
  int pending_index = -1;  // a plain item placed last, measured at the next placement
  float tallest = 0;
};

/// The text of a number field being typed into, kept by Oskelde so that it is read only when
/// confirmed, and whole.
struct NumberText {
  std::array<char, 256> text{};  // as typed so far
  std::string initial;           // as the field showed its value when typing began
  int frame = -1;                // the last frame that drew the field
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
  double desktop_read_at = -1;  // context time of the last reading of the desktop's scheme
  float zoom = 1.0F;           // pixels per point: theme_zoom × content_scale
  float theme_zoom = 1.0F;     // the zoom factor the theme (or the caller) set
  float content_scale = 1.0F;  // the monitor's content scale
  bool repaint_requested = false;

  // Fonts.
  std::optional<FontDefinitions> font_definitions;
  std::map<FontKey, ImFont*> fonts;  // baked fonts of the atlas, owned by it
  // The fonts handed out: owned here and refilled after every rebuild, so that a pointer kept by
  // the caller stays valid for the life of the context and follows the zoom.
  std::map<StableKey, std::unique_ptr<ImFont>> stable;
  std::vector<FontId> wanted;  // sizes baked at every rebuild (points)
  std::vector<FontId> extra;   // sizes asked for since, baked at the next rebuild when they fit
  bool fonts_dirty = false;    // a rebuild is due (new definitions, zoom or text styles)
  AtlasStats atlas_stats;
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
  std::vector<ImGuiID> panel_windows;     // windows of the panels laid out in this frame
  std::vector<RowFrame> rows;
  std::unordered_map<ImGuiID, ImVec2> row_item_sizes;  // last frame's size of plain row items
  std::unordered_map<ImGuiID, float> row_heights;       // last frame's tallest item of a row
  std::unordered_map<ImGuiID, int> row_counts;          // rows opened per window this frame
  std::unordered_map<ImGuiID, int> id_uses;             // uses of a widget identifier this frame
  int counts_frame = -1;
  float rows_bottom = 0;
  std::unordered_map<ImGuiID, ImRect> opener_rects;
  // Number fields.
  NumberEntry number_entry;
  std::unordered_map<ImGuiID, NumberText> number_texts;  // by field

  std::unordered_map<ImGuiID, int> modals;  // modal pop-ups by id: frame in which each was last shown  // menus and combo boxes, as last seen closed  // lowest row of the bar being built (screen pixels)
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

/// Closes the modal dialogs that were not shown in the last frame (at the start of a frame).
void close_unshown_modals(ImGuiContext* ctx);

/// Uploads the atlas through the image loaders (called after a rebuild or when loaders arrive).
void upload_atlas(ImGuiContext* ctx);

}  // namespace oskelde::detail
