/*
 * Finds the embedded Lucide drawings by name and paints them as textures, alone or inside a
 * clickable tile with a label. A tile claims its space and identifier from the layout code, then
 * hands its icon to draw_icon. That resolves the name to a URI and SVG bytes, registers the bytes,
 * and only then asks for a texture by URI at the exact pixel size.
 */
#include "oskelde/icons.hpp"

#include <cmath>
#include <stdexcept>

#include "context_state.hpp"
#include "icon_table.hpp"
#include "layout.hpp"

namespace oskelde {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

float snap(float v) { return std::round(v); }

}  // namespace

std::size_t icon_count() { return detail::k_icons.size(); }

std::string_view icon_name(std::size_t index) {
  return index < detail::k_icons.size() ? detail::k_icons[index].name : std::string_view{};
}

std::optional<std::span<const std::uint8_t>> icon_svg(std::string_view name) {
  // Exact, case-sensitive match by linear scan. The returned span points straight into the
  // constant table, so nothing is copied.
  for (const auto& entry : detail::k_icons) {
    if (entry.name.size() == name.size() && entry.name == name) {
      return as_bytes(entry.svg);
    }
  }
  return std::nullopt;
}

std::optional<IconSource> icon_source(std::string_view name) {
  const auto svg = icon_svg(name);
  if (!svg) {
    return std::nullopt;
  }
  IconSource src;
  src.uri = "bytes://lucide/";
  src.uri.append(name);
  src.uri += ".svg";
  src.bytes = *svg;
  return src;
}

// An unknown name yields the circle-help drawing. The table must therefore keep that entry, as its
// absence is the one case that throws.
IconSource icon_or_fallback(std::string_view name) {
  if (auto src = icon_source(name)) {
    return *src;
  }
  auto help = icon_source("circle-help");
  if (!help) {
    throw std::logic_error("circle-help est embarquée");
  }
  return *help;
}

void register_icon_bytes(ImGuiContext* ctx, std::string_view uri, std::span<const std::uint8_t> bytes) {
  include_bytes(ctx, uri, bytes);
}

void draw_icon(ImDrawList* draw, std::string_view name, ImVec2 top_left, float size, Color32 tint) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const IconSource src = icon_or_fallback(name);
  register_icon_bytes(ctx, src.uri, src.bytes);
  const float side = detail::px(size);
  // Corners on whole pixels, so the drawing is rasterised at exactly the size it covers.
  const ImVec2 min(snap(top_left.x), snap(top_left.y));
  // Each corner is rounded on its own, so a fractional side can vary by a pixel with position:
  // side 16.5 at x 10.2 spans 10 to 27, but at 10.9 it spans 11 to 27.
  const ImVec2 max(snap(top_left.x + side), snap(top_left.y + side));
  const int w = static_cast<int>(max.x - min.x);
  const int h = static_cast<int>(max.y - min.y);
  if (w <= 0 || h <= 0) {
    return;
  }
  if (const auto tex = svg_texture(ctx, src.uri, w, h)) {
    draw->AddImage(tex->id, min, max, ImVec2(0, 0), ImVec2(1, 1), to_imgui(tint));
  }
}

Response icon_tile(std::string_view icon, std::string_view label, bool selected, float width) {
  return icon_tile(icon, label, selected, width, std::nullopt);
}

Response icon_tile(std::string_view icon, std::string_view label_text, bool selected, float width,
                   std::optional<int> salt) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const std::string_view label = detail::shown_part(label_text);
  const ImGuiID id = detail::widget_id(label_text, ImHashStr("oske_icon_tile"), salt);
  // NaN is tested first because std::max(NaN, 0.0F) would return NaN.
  const float w = std::isnan(width) ? 0.0F : std::max(width, 0.0F);
  Response r = detail::allocate(ImVec2(detail::px(w), detail::px(54)), detail::Sense::Click, id);
  // A clipped tile skips painting only; its space is already reserved and its response filled in.
  if (!r.visible) {
    return r;
  }
  const TileColors c = tile_colors(current_palette(), selected, r.hovered);
  ImDrawList* draw = window->DrawList;
  const float radius = detail::px(6);
  draw->AddRectFilled(r.min, r.max, to_imgui(c.fill), radius);
  draw->AddRect(r.min, r.max, to_imgui(c.outline), radius, 0, detail::px(1));
  const float cx = (r.min.x + r.max.x) / 2.0F;
  const float half = detail::px(8);
  // 19 points down is the icon's centre, and half matches the 16-point size passed here.
  draw_icon(draw, icon, ImVec2(cx - half, r.min.y + detail::px(19) - half), 16, c.content);
  const FontId fid{10.0F, FontFamily::GeistMedium};
  const ImVec2 ts = detail::text_size(fid, label);
  detail::draw_text(draw, fid, ImVec2(cx - ts.x / 2.0F, r.max.y - detail::px(12) - ts.y / 2.0F), c.content, label);
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return r;
}

}  // namespace oskelde
