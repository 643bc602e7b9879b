/*
 * Places widgets in horizontal rows on top of Dear ImGui's cursor, measures and draws text, and
 * draws long lists by their visible rows only. begin_row pushes a frame on a stack in the context
 * state, each item is positioned against the top frame, and end_row pops it and reports the row to
 * Dear ImGui as a single item. Sizes unknown until an item is drawn are remembered by identifier
 * and used on the next frame, with a repaint requested when they change. Identifiers depend on the
 * order of calls within a frame, so that order should stay stable.
 */
#include "layout.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "oskelde/layout.hpp"

#include "context_state.hpp"

namespace oskelde::detail {
namespace {

ImGuiID item_key(const RowFrame& row, int index) { return ImHashData(&index, sizeof index, row.id); }

// Runs lazily from begin_row and widget_id, and clears only on the first call of a new frame.
// Without it the counters would keep growing and the same row or widget would get another
// identifier each frame.
void reset_frame_counts(ContextState& st) {
  const int frame = ImGui::GetFrameCount();
  if (st.counts_frame != frame) {
    st.counts_frame = frame;
    st.row_counts.clear();
    st.id_uses.clear();
  }
}

float spacing_before(const RowFrame& row) { return row.has_items ? ImGui::GetStyle().ItemSpacing.x : 0.0F; }

// Advances the edge where the next item goes. A left-to-right row moves left up to the item's far
// side; a right-to-left row pulls right down to the item's near side. The tallest item later sets
// an automatic row height.
void note_edges(RowFrame& row, ImVec2 min, ImVec2 max) {
  if (row.rtl) {
    row.right = std::min(row.right, min.x);
  } else {
    row.left = std::max(row.left, max.x);
  }
  row.tallest = std::max(row.tallest, max.y - min.y);
}

// Measures the plain item placed last in the row: its size centres it from the next frame on.
void settle(RowFrame& row) {
  // Nothing is waiting to be measured. Otherwise the item must still be Dear ImGui's last one, so
  // this has to run before another item is submitted.
  if (row.pending_index < 0) {
    return;
  }
  const ImRect r = GImGui->LastItemData.Rect;
  const ImVec2 size = r.GetSize();
  auto& sizes = state().row_item_sizes;
  const ImGuiID key = item_key(row, row.pending_index);
  auto it = sizes.find(key);
  if (it == sizes.end() || it->second.x != size.x || it->second.y != size.y) {
    sizes[key] = size;
    state().repaint_requested = true;  // placed from a guess: draw once more
  }
  row.pending_index = -1;
  note_edges(row, r.Min, r.Max);
}

void set_cursor(ImGuiWindow* window, float x, float y) {
  window->DC.CursorPos = ImVec2(x, y);
  // Clears the text baseline left by earlier items, which would otherwise push framed items and
  // text below the chosen y.
  window->DC.CurrLineTextBaseOffset = 0;
}

}  // namespace

float px(float points) { return points * state().zoom; }

// Only the top of the stack counts. A suspended marker, or a row belonging to another window,
// means that items follow the ordinary cursor. The pointer refers into the stack, so fetch it
// again after a push or pop.
RowFrame* active_row() {
  auto& st = state();
  if (st.rows.empty()) {
    return nullptr;
  }
  RowFrame& top = st.rows.back();
  if (top.suspended || top.window != ImGui::GetCurrentWindow()) {
    return nullptr;
  }
  return &top;
}

void row_place(ImVec2 size) {
  RowFrame* row = active_row();
  if (row == nullptr) {
    return;
  }
  settle(*row);
  const float gap = spacing_before(*row);
  // With left 100, a gap of 8 and a width of 30, the item starts at 108. Right to left with right
  // 300, it starts at 262.
  const float x = row->rtl ? row->right - gap - size.x : row->left + gap;
  const float middle = (row->top + row->bottom) / 2.0F;
  // Centres vertically: a row from 10 to 50 puts an item 20 high at y 20. Flooring keeps it on
  // whole pixels.
  set_cursor(row->window, IM_FLOOR(x), IM_FLOOR(middle - size.y / 2.0F));
  row->has_items = true;
  row->index += 1;
}

void row_placed(ImVec2 min, ImVec2 max) {
  if (RowFrame* row = active_row()) {
    note_edges(*row, min, max);
  }
}

void row_settle(RowFrame& row) { settle(row); }

// For items whose size is known only after Dear ImGui draws them. It uses last frame's size, or a
// square of the frame height at first, and leaves the real measurement to the next settle.
void row_place_plain() {
  RowFrame* row = active_row();
  if (row == nullptr) {
    return;
  }
  settle(*row);
  const auto& sizes = state().row_item_sizes;
  const auto it = sizes.find(item_key(*row, row->index));
  const float frame_h = ImGui::GetFrameHeight();
  const ImVec2 guess = it != sizes.end() ? it->second : ImVec2(frame_h, frame_h);
  const int index = row->index;
  row_place(guess);
  // Set after row_place, which settles any pending item and advances the index; set earlier, it
  // would measure the previous item under this one's key.
  row->pending_index = index;
}

void begin_row(float height, bool rtl, bool implicit) {
  auto& st = state();
  reset_frame_counts(st);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  RowFrame* parent = active_row();
  if (rtl && parent != nullptr) {
    // An area over the rest of the row, filled from its right edge.
    settle(*parent);
    // Copied after settling, so the area starts from the parent's final left edge and shares its
    // top, bottom and right.
    RowFrame area = *parent;
    area.id = ImHashStr("oske_rtl", 0, item_key(*parent, parent->index));
    area.rtl = true;
    area.area = true;
    area.implicit = false;
    area.has_items = false;
    area.index = 0;
    area.pending_index = -1;
    area.tallest = 0;
    area.left = parent->left + spacing_before(*parent);
    parent->index += 1;
    st.rows.push_back(area);
    return;
  }
  float inherited = 0;
  float top = window->DC.CursorPos.y;
  float start_x = window->DC.CursorPos.x;
  if (parent != nullptr && parent->implicit) {
    // An implicit row never nests: it is replaced while empty, or closed once it has items so that
    // the new row starts below it.
    if (!parent->has_items) {
      // The bar's own row gives way to the caller's first row, which takes its place and height.
      inherited = parent->bottom - parent->top;
      top = parent->top;
      start_x = parent->start_x;
      st.rows.pop_back();
    } else {
      end_row();
      top = window->DC.CursorPos.y;
      start_x = window->DC.CursorPos.x;
    }
  }
  int& count = st.row_counts[window->IDStack.back()];
  // Rows are numbered per identifier scope in call order, which lets a row find its remembered
  // height on the next frame.
  const int n = count++;
  RowFrame row;
  row.window = window;
  row.id = ImHashData(&n, sizeof n, ImHashStr("oske_row", 0, window->IDStack.back()));
  row.implicit = implicit;
  row.top = top;
  row.start_x = start_x;
  row.left = start_x;
  row.right = std::max(ImGui::GetContentRegionMaxAbs().x, start_x);
  float h = 0;
  if (height > 0) {
    h = px(height);
  } else if (inherited > 0) {
    h = inherited;
  } else {
    row.auto_height = true;
    const auto it = st.row_heights.find(row.id);
    // An automatic row takes the height recorded by end_row, or the frame height while none is
    // known.
    h = it != st.row_heights.end() && it->second > 0 ? it->second : ImGui::GetFrameHeight();
  }
  row.bottom = top + h;
  if (window->DC.NavLayerCurrent == ImGuiNavLayer_Menu && (window->Flags & ImGuiWindowFlags_MenuBar) != 0) {
    // In a menu bar the row is the bar itself.
    const ImRect bar = window->MenuBarRect();
    row.top = bar.Min.y;
    row.bottom = bar.Max.y;
    row.right = std::min(row.right, bar.Max.x - window->WindowPadding.x);
    row.auto_height = false;
  }
  row.rtl = rtl;
  st.rows.push_back(row);
}

void end_row() {
  auto& st = state();
  if (st.rows.empty()) {
    return;
  }
  RowFrame& back = st.rows.back();
  if (back.pending_index >= 0 && back.window == ImGui::GetCurrentWindow()) {
    settle(back);
  }
  // Copied because the frame is popped before its values are used.
  const RowFrame row = back;
  st.rows.pop_back();
  if (row.auto_height) {
    auto& remembered = st.row_heights[row.id];
    // If a row began at 20 pixels and its tallest item is 32, 32 is stored and another frame is
    // requested to centre the items in it. An empty row keeps its former height.
    if (remembered != row.tallest && row.tallest > 0) {
      remembered = row.tallest;
      st.repaint_requested = true;
    }
  }
  if (row.area) {
    // The area fills the rest of its row.
    if (!st.rows.empty()) {
      RowFrame& parent = st.rows.back();
      parent.left = std::max(parent.left, row.right);
      parent.tallest = std::max(parent.tallest, row.tallest);
      parent.has_items = true;
    }
    return;
  }
  st.rows_bottom = std::max(st.rows_bottom, row.bottom);
  ImGuiWindow* window = row.window;
  const float right = std::max(row.left, row.rtl ? row.right : row.left);
  // Goes back to the row's origin so that ItemSize counts the full row height once and moves the
  // cursor below it.
  set_cursor(window, row.start_x, row.top);
  ImGui::ItemSize(ImVec2(std::max(right - row.start_x, 0.0F), row.bottom - row.top));
  // ItemSize returns x to the window's indent, while the row may have started elsewhere.
  window->DC.CursorPos.x = row.start_x;
}

void end_rows_of_window() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  auto& rows = state().rows;
  // Stops at a suspended marker or another window's row, leaving the enclosing layouts open.
  while (!rows.empty() && rows.back().window == window && !rows.back().suspended) {
    end_row();
  }
}

// Pushes a marker that hides the rows beneath it from active_row until destruction. Rows begun in
// this scope must be ended within it, since the destructor removes only a marker on top.
RowSuspend::RowSuspend() {
  RowFrame frame;
  frame.window = ImGui::GetCurrentWindow();
  frame.suspended = true;
  state().rows.push_back(frame);
}

RowSuspend::~RowSuspend() {
  auto& rows = state().rows;
  if (!rows.empty() && rows.back().suspended) {
    rows.pop_back();
  }
}

// Hashes the whole label, including any part after ##, with the widget kind and the window's
// identifier scope. A salt gives an identifier independent of call order, so equal labels need
// distinct salts.
ImGuiID widget_id(std::string_view label, ImGuiID kind, std::optional<int> salt) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // By bytes: a view need not end in a zero nor point anywhere when empty.
  const ImGuiID base = ImHashData(label.data(), label.size(), ImHashData(&kind, sizeof kind, window->IDStack.back()));
  int n = 0;
  if (salt) {
    n = *salt;
    return ImHashData(&n, sizeof n, ImHashStr("oske_salt", 0, base));
  }
  auto& st = state();
  reset_frame_counts(st);
  n = st.id_uses[base]++;
  // The first use keeps the base identifier; the second and third mix in 1 and 2.
  return n == 0 ? base : ImHashData(&n, sizeof n, base);
}

// "Save##2" shows "Save", and "##x" shows nothing.
std::string_view shown_part(std::string_view label) {
  const auto at = label.find("##");
  return at == std::string_view::npos ? label : label.substr(0, at);
}

Response allocate(ImVec2 size, Sense sense, ImGuiID id) {
  row_place(size);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Read before ItemSize, which moves the cursor on.
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  row_placed(bb.Min, bb.Max);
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
  if (active_row() != nullptr) {
    return;  // items of a row are centred on its middle
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.y += px(points);
  // Lets trailing space count towards the window's content height.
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
      // Steps at least one byte, so the loop always ends.
      p += n > 0 ? n : 1;
      ++count;
    }
    // Spacing goes between characters only: three characters at 2 points add 4 pixels at zoom 1.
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
  // Glyph advances are stored at the font's own size: at 24 pixels from a 16-pixel font, an
  // advance of 8 becomes 12.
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

namespace oskelde {

void clipped_list(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row) {
  if (count == 0) {
    return;
  }
  // A zero, negative or non-finite height falls back to the text line height.
  const float h = row_height > 0 && std::isfinite(row_height) ? detail::px(row_height) : ImGui::GetTextLineHeight();
  const int n = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(INT_MAX)));
  const float x = ImGui::GetCursorScreenPos().x;
  const float top = ImGui::GetCursorScreenPos().y;
  ImGuiListClipper clipper;
  // Rows are placed at whole multiples of the row height, whatever they draw.
  clipper.Begin(n, h + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // With rows of 20 and spacing of 4, row 3 starts 72 below the top.
      const float y = top + static_cast<float>(i) * (h + ImGui::GetStyle().ItemSpacing.y);
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      ImGui::BeginGroup();
      draw_row(static_cast<std::size_t>(i));
      ImGui::EndGroup();
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      // Reserves exactly one row height from the row's origin, so the cursor does not depend on
      // what draw_row submitted.
      ImGui::Dummy(ImVec2(0, h));
    }
  }
  clipper.End();
}

}  // namespace oskelde
