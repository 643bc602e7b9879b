/*
 * Helpers for painting over the view: palette colours packed for the draw list, text measured and
 * drawn at an anchor, and model points projected to the screen. text_size and paint_text convert
 * and measure text alike, so a box from the first fits the second when font and wrap width agree.
 */
#include "viewport/paint.hpp"

#include <cfloat>
#include <string>

#include "viewport/viewport_scope.hpp"
#include "oskelde/theme.hpp"

namespace talvorn::app {

ImU32 palette_u32(std::size_t index, float alpha) {
  oskelde::Color32 c = oskelde::current_palette()[index];
  // Colour and alpha shrink together, so a component of 200 at 0.5 becomes 100. `alpha` must lie
  // between 0 and 1, or the products may not fit a byte.
  if (alpha != 1.0F) {
    c.r = static_cast<std::uint8_t>(c.r * alpha);
    c.g = static_cast<std::uint8_t>(c.g * alpha);
    c.b = static_cast<std::uint8_t>(c.b * alpha);
    c.a = static_cast<std::uint8_t>(c.a * alpha);
  }
  return oskelde::to_imgui(c);
}

ImU32 palette_with_alpha(std::size_t index, std::uint8_t alpha) {
  oskelde::Color32 c = oskelde::current_palette()[index];
  // Here `alpha` replaces the palette's own alpha instead of scaling it, and the colour is scaled
  // to match: 200 at alpha 128 becomes 100.
  const float f = static_cast<float>(alpha) / 255.0F;
  c.r = static_cast<std::uint8_t>(c.r * f);
  c.g = static_cast<std::uint8_t>(c.g * f);
  c.b = static_cast<std::uint8_t>(c.b * f);
  c.a = alpha;
  return oskelde::to_imgui(c);
}

ImVec2 text_size(oskelde::FontId id, std::string_view text, float wrap) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* font = oskelde::font(ctx, id);
  if (font == nullptr) return ImVec2(0.0F, 0.0F);
  const float size = oskelde::font_pixels(ctx, id.size);
  const std::string t = oskelde::bmp_text(text);
  return font->CalcTextSizeA(size, FLT_MAX, wrap, t.data(), t.data() + t.size());
}

void paint_text(ImDrawList* draw, oskelde::FontId id, ImVec2 at, ImU32 color, std::string_view text,
                Anchor anchor, float wrap) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* font = oskelde::font(ctx, id);
  if (font == nullptr) return;
  const float size = oskelde::font_pixels(ctx, id.size);
  const std::string t = oskelde::bmp_text(text);
  const ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, wrap, t.data(), t.data() + t.size());
  ImVec2 pos = at;
  // The draw list places text by its top left corner, so the other anchors are shifted by the
  // measured, wrapped box.
  switch (anchor) {
    case Anchor::LeftTop: break;
    case Anchor::LeftCenter: pos.y -= box.y / 2; break;
    case Anchor::LeftBottom: pos.y -= box.y; break;
    case Anchor::Center: pos = ImVec2(at.x - box.x / 2, at.y - box.y / 2); break;
  }
  draw->AddText(font, size, pos, color, t.data(), t.data() + t.size(), wrap);
}

std::optional<ImVec2> on_screen(const Mat4& m, const RectPoints& rect, const Vec3& p) {
  const std::optional<ScreenPoint> s =
      project_to_screen(m, ScreenRect{rect.left, rect.top, rect.right, rect.bottom}, p);
  // A point without a projection has no position, so callers must skip it.
  if (!s) return std::nullopt;
  return ImVec2(static_cast<float>(s->x), static_cast<float>(s->y));
}

}  // namespace talvorn::app
