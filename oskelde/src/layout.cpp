#include "layout.hpp"

#include <cfloat>

#include "context_state.hpp"

namespace oskelde::detail {

float px(float points) { return points * state().zoom; }

void row_item(float height) {
  auto& st = state();
  if (!st.in_row || st.open_panels.empty()) {
    return;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!st.row_first) {
    ImGui::SameLine();
  }
  st.row_first = false;
  // Items of a bar sit on its vertical middle.
  const float middle = (window->InnerRect.Min.y + window->InnerRect.Max.y) / 2.0F;
  window->DC.CursorPos.y = IM_FLOOR(middle - height / 2.0F);
}

Response allocate(ImVec2 size, Sense sense, ImGuiID id) {
  row_item(size.y);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (id != 0) {
    // Dear ImGui drops an active identifier that no item kept alive during the frame.
    ImGui::KeepAliveID(id);
  }
  Response r;
  r.min = bb.Min;
  r.max = bb.Max;
  r.id = id;
  r.visible = ImGui::ItemAdd(bb, id, nullptr, sense == Sense::Hover ? ImGuiItemFlags_NoNav : 0);
  if (sense == Sense::Click) {
    bool hovered = false;
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    r.hovered = hovered;
    r.held = held;
  } else {
    r.hovered = ImGui::ItemHoverable(bb, id);
  }
  return r;
}

void add_space(float points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.y += px(points);
  window->DC.CursorMaxPos.y = ImMax(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

ImVec2 text_size(const FontId& id, std::string_view text, float letter_spacing) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* f = font(ctx, id);
  const float size = font_pixels(ctx, id.size);
  if (f == nullptr) {
    return {0, size};
  }
  const std::string t = bmp_text(text);
  ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, 0.0F, t.data(), t.data() + t.size());
  if (letter_spacing != 0 && !t.empty()) {
    int count = 0;
    for (const char* p = t.data(); p < t.data() + t.size();) {
      unsigned int c = 0;
      const int n = ImTextCharFromUtf8(&c, p, t.data() + t.size());
      p += n > 0 ? n : 1;
      ++count;
    }
    s.x += px(letter_spacing) * static_cast<float>(count - 1);
  }
  return {s.x, size};
}

void draw_text(ImDrawList* draw, const FontId& id, ImVec2 pos, Color32 color, std::string_view text,
               float letter_spacing) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* f = font(ctx, id);
  if (f == nullptr) {
    return;
  }
  const float size = font_pixels(ctx, id.size);
  const std::string t = bmp_text(text);
  const ImU32 col = to_imgui(color);
  if (letter_spacing == 0) {
    draw->AddText(f, size, pos, col, t.data(), t.data() + t.size());
    return;
  }
  const float scale = size / f->FontSize;
  const float extra = px(letter_spacing);
  float x = pos.x;
  for (const char* p = t.data(); p < t.data() + t.size();) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, t.data() + t.size());
    p += n > 0 ? n : 1;
    f->RenderChar(draw, size, ImVec2(x, pos.y), col, static_cast<ImWchar>(c));
    x += f->GetCharAdvance(static_cast<ImWchar>(c)) * scale + extra;
  }
}

}  // namespace oskelde::detail
