// Rows for bars and cards: items left to right, right-to-left areas at a row's end, every item
// centred on the row's vertical middle whatever its kind; and a list that draws only its visible
// rows. Sizes are in points.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include <imgui.h>

namespace oskelde {

namespace detail {
void begin_row(float height, bool rtl, bool implicit);
void end_row();
}  // namespace detail

/// A horizontal row at the cursor. Oskelde's widgets and text wrappers place themselves in it;
/// a plain toolkit item calls next_in_row() first. `height` 0: in a band or status bar the first
/// row takes the bar's height, other rows the height of their tallest item. Rows stack downwards.
template <class F>
decltype(auto) row(F&& content, float height = 0) {
  detail::begin_row(height, false, false);
  struct End {
    ~End() { detail::end_row(); }
  } end;
  return std::forward<F>(content)();
}

/// Inside a row: an area over the rest of the row whose items go from its right edge leftwards,
/// centred vertically; the first item drawn is the rightmost. Outside a row (the menu bar), an
/// area of its own at the right end of the current line.
template <class F>
decltype(auto) right_to_left(F&& content) {
  detail::begin_row(0, true, false);
  struct End {
    ~End() { detail::end_row(); }
  } end;
  return std::forward<F>(content)();
}

/// In a row, places the next plain toolkit item: after the previous item (or before it in a
/// right-to-left area) and centred vertically, by the size it had in the last frame.
void next_in_row();

/// Space between items: horizontal in a row (from its right edge in a right-to-left area),
/// vertical elsewhere.
void space(float points);

/// A list of `count` rows of `row_height` points of which only the visible ones are drawn:
/// `draw_row(i)` is called for those alone, each at its place, and the list takes the height of
/// all its rows so that the scroll bar stays right. A row height that is not positive or finite
/// gives the toolkit's text line height.
void clipped_list(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row);

}  // namespace oskelde
