/*
 * Draws the toolkit's widgets in immediate mode. A widget measures itself, reserves that size
 * through `detail::allocate`, and paints into the returned rectangle only when it is visible.
 * Colour choice and bar geometry sit in functions that touch no ImGui state, so they can be
 * computed apart from drawing. Framed content goes the other way round: it is laid out first, and
 * the frame is sized and painted behind it afterwards. Sizes are written unscaled and pass through
 * `px` or a zoom factor on the way to the screen.
 */
#include "oskelde/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "context_state.hpp"
#include "layout.hpp"

namespace oskelde {
namespace {

using detail::px;
using detail::Sense;


// A label laid out as one item: text in a font and colour, wrapped at the available width
// when `wrap` is set.
void label(std::string_view text, FontId id, Color32 color, float letter_spacing, bool wrap) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Letter spacing takes the single-line path even when `wrap` is set, because the wrapped path
  // below hands the text to ImGui, whose text calls have no spacing argument.
  if (!wrap || letter_spacing != 0) {
    const ImVec2 size = detail::text_size(id, text, letter_spacing);
    const Response r = detail::allocate(size, Sense::Hover, 0);
    if (r.visible) {
      detail::draw_text(window->DrawList, id, r.min, color, text, letter_spacing);
    }
    return;
  }
  ImFont* f = font(ctx, id);
  const float size_px = font_pixels(ctx, id.size);
  // One string serves both the measuring and the drawing, so the line breaks found here are the
  // ones drawn.
  const std::string t = bmp_text(text);
  // ImGui reads a wrap width of 0 as no wrapping, so a full or overfull line still passes at least
  // 1.
  const float wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
  const ImVec2 size = f != nullptr ? f->CalcTextSizeA(size_px, FLT_MAX, wrap_width, t.data(), t.data() + t.size())
                                   : ImVec2(0, size_px);
  const Response r = detail::allocate(ImVec2(size.x, std::max(size.y, size_px)), Sense::Hover, 0);
  if (r.visible && f != nullptr) {
    window->DrawList->AddText(f, size_px, r.min, to_imgui(color), t.data(), t.data() + t.size(), wrap_width);
  }
}

// A stroke straddles its path, so the path moves in by half the width to keep the stroke within
// the box. For a box from 0 to 10 and a width of 2, the corners passed on are 1 and 9.
void stroke_inside(ImDrawList* draw, ImVec2 min, ImVec2 max, Color32 color, float radius, float width) {
  const float h = width / 2.0F;
  draw->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), to_imgui(color), radius, 0, width);
}

}  // namespace

// An empty `fill` or `outline` means that part is not painted at all, which `text_button` relies
// on. Hovering changes only the Quiet and Primary kinds.
ButtonColors button_colors(const Palette& p, ButtonKind kind, bool hovered) {
  switch (kind) {
    case ButtonKind::Selected: return {p[Role::AccentFill], p[Role::Accent], p[Role::Accent]};
    case ButtonKind::Quiet:
      if (hovered) {
        return {p[Role::HoverFill], std::nullopt, p[Role::Text]};
      }
      return {std::nullopt, std::nullopt, p[Role::TextSecondary]};
    case ButtonKind::Primary: {
      const Color32 fill = hovered ? p[Role::AccentHover] : p[Role::Accent];
      return {fill, fill, p[Role::OnAccent]};
    }
    case ButtonKind::Disabled: return {std::nullopt, std::nullopt, p[Role::TextDisabled]};
  }
  // Reached only when `kind` matches none of the cases, so such a value still gives readable plain
  // text.
  return {std::nullopt, std::nullopt, p[Role::Text]};
}

CalloutColors callout_colors(const Palette& p, CalloutKind kind) {
  switch (kind) {
    case CalloutKind::Neutral: return {p[Role::FieldFill], p[Role::Border], p[Role::TextWeak]};
    case CalloutKind::Info: return {p[Role::AccentFill], p[Role::AccentBorder], p[Role::Accent]};
    // The outline repeats the fill, so a success callout shows no separate border.
    case CalloutKind::Success: return {p[Role::SuccessFill], p[Role::SuccessFill], p[Role::Success]};
    case CalloutKind::Warning: return {p[Role::WarningFill], p[Role::WarningBorder], p[Role::Warning]};
    // Danger leaves the switch to share the final return, which also serves a value that matches
    // no case.
    case CalloutKind::Danger: break;
  }
  return {p[Role::DangerFill], p[Role::DangerBorder], p[Role::Danger]};
}

// Selection is tested first, so a selected tile keeps its look under the pointer.
TileColors tile_colors(const Palette& p, bool selected, bool hovered) {
  if (selected) {
    return {p[Role::AccentFill], p[Role::Accent], p[Role::Accent]};
  }
  if (hovered) {
    return {p[Role::FieldFill], p[Role::BorderStrong], p[Role::Text]};
  }
  return {p[Role::WindowFill], p[Role::Border], p[Role::TextSecondary]};
}

namespace {

// The frame's size is known only after `content` has run, yet its background must lie beneath.
// Content is therefore drawn into channel 1 and the background later into channel 0, and the merge
// puts channel 0 first. `content` runs exactly once, before this returns. A `click_id` of 0 makes
// the frame sense hovering only.
Response frame_item(const Frame& frame, const std::function<void()>& content, ImGuiID click_id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // This comes before the cursor is read, since `start` has to be the place the row gave the
  // frame.
  detail::row_place_plain();
  ImDrawList* draw = window->DrawList;
  ImDrawListSplitter splitter;
  splitter.Split(draw, 2);
  splitter.SetCurrentChannel(draw, 1);
  const ImVec2 start = window->DC.CursorPos;
  // Content sees the width left inside the right margin.
  const float saved_work = window->WorkRect.Max.x;
  // Both right edges are narrowed, as ImGui measures the available width from one or the other
  // depending on whether columns or a table are active. Both must be restored before the frame
  // itself is allocated, or the margin would leak into later items.
  const float saved_content = window->ContentRegionRect.Max.x;
  window->WorkRect.Max.x -= px(frame.margin_right);
  window->ContentRegionRect.Max.x -= px(frame.margin_right);
  ImVec2 inner_max;
  {
    const detail::RowSuspend inside;
    ImGui::SetCursorScreenPos(ImVec2(start.x + px(frame.margin_left), start.y + px(frame.margin_top)));
    // The group turns whatever `content` lays out into one item, whose rectangle gives the extent
    // to enclose.
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    inner_max = ImGui::GetItemRectMax();
  }
  window->WorkRect.Max.x = saved_work;
  window->ContentRegionRect.Max.x = saved_content;
  // The inner `std::max` keeps the frame at least as large as its margins when the content is
  // empty. With `start` at (100, 50), margins of 12 and 10, a scale of 1 and content of 80 by 20,
  // the content ends at (192, 80) and the frame at (204, 90), so 104 by 40 is allocated.
  const ImVec2 max(std::max(inner_max.x, start.x + px(frame.margin_left)) + px(frame.margin_right),
                   std::max(inner_max.y, start.y + px(frame.margin_top)) + px(frame.margin_bottom));
  splitter.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(start, max, to_imgui(frame.fill), px(frame.corner_radius));
  if (frame.stroke_width > 0) {
    stroke_inside(draw, start, max, frame.stroke, px(frame.corner_radius), px(frame.stroke_width));
  }
  splitter.Merge(draw);
  // Laying out the content moved the cursor, so it goes back to let the allocation cover the whole
  // frame as one item.
  ImGui::SetCursorScreenPos(start);
  const detail::RowSuspend placed;  // the row placed the frame already
  return detail::allocate(ImVec2(max.x - start.x, max.y - start.y), click_id != 0 ? Sense::Click : Sense::Hover,
                          click_id);
}

}  // namespace

Response show_frame(const Frame& frame, const std::function<void()>& content) {
  return frame_item(frame, content, 0);
}

Response clickable_frame(const Frame& frame, std::string_view id, const std::function<void()>& content) {
  const Response r = frame_item(frame, content, detail::widget_id(id, ImHashStr("oske_frame"), std::nullopt));
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return r;
}

Response text_button(std::string_view text, ButtonKind kind) { return text_button(text, kind, std::nullopt); }

// The id comes from the whole `label_text`, while measuring and drawing use only what `shown_part`
// returns. `salt` goes into the id as well and never shows.
Response text_button(std::string_view label_text, ButtonKind kind, std::optional<int> salt) {
  const std::string_view text = detail::shown_part(label_text);
  const FontId fid{12.0F, FontFamily::GeistMedium};
  const ImVec2 ts = detail::text_size(fid, text);
  // The padding counts both sides: 12 left and right, 6 above and below.
  const ImVec2 size(ts.x + px(24), ts.y + px(12));
  const bool disabled = kind == ButtonKind::Disabled;
  const ImGuiID id = detail::widget_id(label_text, 0x7b, salt);
  Response r = detail::allocate(size, disabled ? Sense::Hover : Sense::Click, id);
  // A disabled button never reports a press, but `hovered` stays as it was, so the caller can
  // still react to the pointer.
  if (disabled) {
    r.clicked = false;
    r.held = false;
  }
  if (r.visible) {
    const ButtonColors c = button_colors(current_palette(), kind, r.hovered);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (c.fill) {
      draw->AddRectFilled(r.min, r.max, to_imgui(*c.fill), px(4));
    }
    if (c.outline) {
      stroke_inside(draw, r.min, r.max, *c.outline, px(4), px(1));
    }
    const ImVec2 pos((r.min.x + r.max.x - ts.x) / 2.0F, (r.min.y + r.max.y - ts.y) / 2.0F);
    detail::draw_text(draw, fid, pos, c.text, text);
  }
  if (r.hovered && !disabled) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return r;
}

void styled_label(std::string_view text, FontId font_id, Color32 color, float letter_spacing) {
  label(text, font_id, color, letter_spacing, false);
}

void section_title(std::string_view text) {
  detail::add_space(2);
  label(to_upper(text), FontId{10.0F, FontFamily::GeistSemiBold}, current_palette()[Role::TextWeak], 0.8F, false);
  detail::add_space(2);
}

void section_separator() {
  detail::add_space(6);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0F);
  const Response r = detail::allocate(ImVec2(width, px(1)), Sense::Hover, 0);
  if (r.visible) {
    const float y = (r.min.y + r.max.y) / 2.0F;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, y), ImVec2(r.max.x, y),
                                        to_imgui(current_palette()[Role::Separator]), px(1));
  }
  detail::add_space(6);
}

Response callout(CalloutKind kind, std::string_view text) {
  const CalloutColors c = callout_colors(current_palette(), kind);
  Frame frame;
  frame.margin_left = 12;
  frame.margin_right = 12;
  frame.margin_top = 10;
  frame.margin_bottom = 10;
  frame.fill = c.fill;
  frame.stroke_width = 1;
  frame.stroke = c.outline;
  frame.corner_radius = 6;
  const std::string owned(text);
  // The lambda holds `owned` and `c` by reference, which works because `show_frame` calls it
  // before returning.
  return show_frame(frame, [&] { label(owned, FontId{12.0F, FontFamily::Proportional}, c.text, 0, true); });
}

// Works out the bar at any position without drawing. With `top_left.x` 10, 300 available and a
// zoom of 1, the width is capped at 200; a value of 50 out of 200 fills to 60, and a marker of 150
// stands at 160.
GaugeGeometry gauge_geometry(ImVec2 top_left, float available_width, double value, double maximum, double marker,
                             float zoom_factor) {
  const float limit = 200.0F * zoom_factor;
  // NaN is tested first because `std::min` with NaN as its first argument would return it.
  const float w = std::isnan(available_width) ? limit : std::min(available_width, limit);
  GaugeGeometry g;
  g.min = top_left;
  g.max = ImVec2(top_left.x + w, top_left.y + 5.0F * zoom_factor);
  // A maximum that is zero, negative or NaN sets neither fill nor marker, so only the track is
  // drawn.
  if (maximum > 0) {
    double fraction = value / maximum;
    // Values beyond the maximum fill the bar and negative ones leave it empty. `std::clamp` would
    // let NaN through.
    fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    g.fill_right = top_left.x + static_cast<float>(fraction) * w;
    // A marker at either end is left out.
    if (marker > 0 && marker < maximum) {
      g.marker_x = top_left.x + static_cast<float>(marker / maximum) * w;
    }
  }
  return g;
}

void gauge_bar(Color32 color, double value, double maximum, double marker) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float available = ImGui::GetContentRegionAvail().x;
  // Placed at the origin, the geometry's `max` is also its size, which is what the allocation
  // needs.
  const GaugeGeometry probe = gauge_geometry(ImVec2(0, 0), std::max(available, 0.0F), value, maximum, marker,
                                             detail::state().zoom);
  const Response r = detail::allocate(probe.max, Sense::Hover, 0);
  if (!r.visible) {
    return;
  }
  // `available` is the width measured before the allocation, which moves the cursor; measuring
  // again here could give another bar than the one reserved.
  const GaugeGeometry g = gauge_geometry(r.min, std::max(available, 0.0F), value, maximum, marker,
                                         detail::state().zoom);
  ImDrawList* draw = window->DrawList;
  const Palette& p = current_palette();
  draw->AddRectFilled(g.min, g.max, to_imgui(p[Role::Separator]), px(3));
  if (g.fill_right && *g.fill_right > g.min.x) {
    draw->AddRectFilled(g.min, ImVec2(*g.fill_right, g.max.y), to_imgui(color), px(3));
  }
  if (g.marker_x) {
    // The marker sticks out 3 units above and below the bar, beyond the reserved rectangle.
    draw->AddLine(ImVec2(*g.marker_x, g.min.y - px(3)), ImVec2(*g.marker_x, g.max.y + px(3)),
                  to_imgui(p[Role::BorderStrong]), px(1));
  }
}

// Half the height rounded up, so a height of 5 gives 3, with 255 as the ceiling.
float progress_corner_radius(float height) { return std::min(std::ceil(height / 2.0F), 255.0F); }

float progress_fill_right(float left, float width, float fraction) {
  const float f = std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F);
  return left + f * width;
}

void progress_bar(Color32 color, float fraction, float width, float height) {
  // The NaN test has to come first, since `std::max` would return a NaN first argument. Negative
  // sizes become 0.
  const float w = std::max(std::isnan(width) ? 0.0F : width, 0.0F);
  const float h = std::max(std::isnan(height) ? 0.0F : height, 0.0F);
  const Response r = detail::allocate(ImVec2(px(w), px(h)), Sense::Hover, 0);
  if (!r.visible) {
    return;
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The radius is taken from the unscaled height and scaled afterwards, so rounding and ceiling
  // apply before the zoom.
  const float radius = px(progress_corner_radius(h));
  draw->AddRectFilled(r.min, r.max, to_imgui(current_palette()[Role::Separator]), radius);
  const float right = progress_fill_right(r.min.x, r.max.x - r.min.x, fraction);
  if (right > r.min.x) {
    draw->AddRectFilled(r.min, ImVec2(right, r.max.y), to_imgui(color), radius);
  }
}

void stat_tile(std::string_view value, std::string_view caption) {
  // The row places the tile once as a whole; suspending it afterwards lets the two labels stack
  // instead of each being placed in the row.
  detail::row_place_plain();
  const detail::RowSuspend inside;
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, px(2)));
  const Palette& p = current_palette();
  label(value, FontId{19.0F, FontFamily::GeistMonoMedium}, p[Role::Text], 0, false);
  label(to_upper(caption), FontId{10.0F, FontFamily::GeistSemiBold}, p[Role::TextWeak], 0.8F, false);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

Response color_strip(Color32 color) {
  const Response r = detail::allocate(ImVec2(px(3), px(16)), Sense::Hover, 0);
  if (r.visible) {
    ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, to_imgui(color), px(2));
  }
  return r;
}

void chevron_right() {
  const Response r = detail::allocate(ImVec2(px(12), px(16)), Sense::Hover, 0);
  if (!r.visible) {
    return;
  }
  const ImVec2 c((r.min.x + r.max.x) / 2.0F, (r.min.y + r.max.y) / 2.0F);
  // Around a centre of (6, 8) at a scale of 1, the points are (4, 4), (8, 8) and (4, 12). With
  // flags of 0 the line stays open.
  const ImVec2 points[3] = {ImVec2(c.x - px(2), c.y - px(4)), ImVec2(c.x + px(2), c.y),
                            ImVec2(c.x - px(2), c.y + px(4))};
  ImGui::GetWindowDrawList()->AddPolyline(points, 3, to_imgui(current_palette()[Role::BorderStrong]), 0, px(1.3F));
}

void brand_header(std::optional<TextureHandle> icon, std::string_view title, std::string_view subtitle) {
  const Palette& p = current_palette();
  // A missing icon or a null texture reserves no space, so the title comes first.
  if (icon && icon->id != nullptr) {
    const Response r = detail::allocate(ImVec2(px(19), px(19)), Sense::Hover, 0);
    if (r.visible) {
      ImGui::GetWindowDrawList()->AddImageRounded(icon->id, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1),
                                                  IM_COL32_WHITE, px(4));
    }
  }
  label(title, FontId{13.0F, FontFamily::GeistSemiBold}, p[Role::Text], 0, false);
  label(subtitle, FontId{11.0F, FontFamily::Proportional}, p[Role::TextWeak], 0, false);
}

// The numbers stay unscaled because `frame_item` applies `px` to them; scaling here would count
// the zoom twice.
Frame card_frame() {
  Frame f;
  f.margin_left = 12;
  f.margin_right = 12;
  f.margin_top = 10;
  f.margin_bottom = 10;
  const Palette& p = current_palette();
  f.fill = p[Role::WindowFill];
  f.stroke_width = 1;
  f.stroke = p[Role::Border];
  f.corner_radius = 6;
  return f;
}

// Returns the text colour premultiplied by `alpha`, which replaces the palette colour's own alpha
// except at 255, where that colour is returned unchanged.
Color32 text_color_alpha(const Palette& palette, std::uint8_t alpha) {
  if (alpha == 0) {
    return k_transparent;
  }
  const Color32 text = palette[Role::Text];
  if (alpha == 255) {
    return text;
  }
  const auto mul = [alpha](std::uint8_t c) {
    // Divides by 255 with rounding, using only shifts. For a channel of 200 and an alpha of 128,
    // `x` is 25728, adding `x >> 8` (100) gives 25828, and the result is 100.
    const unsigned x = static_cast<unsigned>(c) * alpha + 128U;
    return static_cast<std::uint8_t>((x + (x >> 8)) >> 8);
  };
  return {mul(text.r), mul(text.g), mul(text.b), alpha};
}

}  // namespace oskelde
