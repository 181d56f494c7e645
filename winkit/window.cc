// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/window.h"

#include <algorithm>

#include "platform/system.h"

namespace tb::winkit {
namespace {

// Draws a framed window into the screen's cell image and later takes it away. Draw saves the
// screen state and the cells beneath, plays the growing boxes, then lays down frame, interior,
// headers and shadow; Erase plays the boxes backwards and restores what was saved. Each window
// keeps its own copy of what lay beneath, so overlapping windows must be erased in the reverse
// order of drawing. The enumerators index frame_, so their order is also the character order
// SetFrameChars expects.
enum FrameChar { kTopLeft, kBottomLeft, kTopRight, kBottomRight, kTop, kBottom, kLeft, kRight };

bool OnScreen(int column, int row) {
  return column >= 1 && column <= Screen::kColumns && row >= 1 && row <= Screen::kRows;
}

// A rectangle wholly off the screen comes out inverted, which IsEmpty detects: columns 85 to 90
// become 85 to 80.
Rect ClipToScreen(Rect r) {
  return {std::max(r.left, 1), std::max(r.top, 1), std::min(r.right, Screen::kColumns),
          std::min(r.bottom, Screen::kRows)};
}

bool IsEmpty(Rect r) {
  return r.right < r.left || r.bottom < r.top;
}

}  // namespace

Window::Window(Screen& screen, Rect interior, const ColourSet& colours, bool colour_display,
               WindowOptions options)
    : screen_(screen),
      interior_(interior),
      colours_(colours),
      colour_display_(colour_display),
      options_(options) {}

// A pause of 0 still plays the boxes, just without a delay between them.
void Window::SetEffect(unsigned pause_milliseconds) {
  effect_ = true;
  pause_ = pause_milliseconds;
}

void Window::AddHeader(std::string_view cp437) {
  if (!cp437.empty()) headers_.emplace_back(cp437);
}

// A short text replaces only the first characters and leaves the rest as they were; surplus
// characters are ignored.
void Window::SetFrameChars(std::string_view cp437) {
  for (std::size_t i = 0; i < kFrameCharCount && i < cp437.size(); ++i)
    frame_[i] = static_cast<unsigned char>(cp437[i]);
}

Rect Window::outer() const {
  if (!options_.framed) return interior_;
  return {interior_.left - 1, interior_.top - 1, interior_.right + 1, interior_.bottom + 1};
}

// An odd spare cell goes to the right: 5 characters in an interior 20 wide from column 10 start at
// column 17. A header that is too long starts at the left edge, and Draw cuts it off at the right.
int Window::HeaderColumn(Rect interior, std::size_t length) {
  const auto width = static_cast<std::size_t>(interior.width());
  if (length >= width) return interior.left;
  return interior.left + static_cast<int>((width - length) / 2);
}

std::uint8_t Window::Attr(Pair pair) const {
  const ColourPair& p = colours_[static_cast<std::size_t>(pair)];
  return colour_display_ ? p.colour : p.mono;
}

WindowObserver* Window::observer() const {
  // Null when no observer is set or when it does not follow windows, so callers test the result.
  return dynamic_cast<WindowObserver*>(screen_.observer());
}

void Window::Put(int column, int row, unsigned char ch, std::uint8_t attr) {
  if (OnScreen(column, row)) screen_.At(column, row) = Cell{ch, attr};
}

// A framed box: the frame in the frame colour and, when fill_inside, the inside as blanks in
// the interior colour. The effect's boxes are filled; the window's own frame is not.
void Window::DrawBox(Rect box, bool fill_inside) {
  const std::uint8_t frame = Attr(Pair::kFrame);
  const std::uint8_t fill = Attr(Pair::kInterior);
  for (int row = box.top; row <= box.bottom; ++row) {
    for (int column = box.left; column <= box.right; ++column) {
      const bool top = row == box.top, bottom = row == box.bottom;
      const bool left = column == box.left, right = column == box.right;
      const bool edge = top || bottom || left || right;
      if (!edge && !fill_inside) continue;
      unsigned char ch = ' ';
      // Corners come first because a corner cell also counts as top or bottom and as left or
      // right.
      if (top && left) {
        ch = frame_[kTopLeft];
      } else if (bottom && left) {
        ch = frame_[kBottomLeft];
      } else if (top && right) {
        ch = frame_[kTopRight];
      } else if (bottom && right) {
        ch = frame_[kBottomRight];
      } else if (top) {
        ch = frame_[kTop];
      } else if (bottom) {
        ch = frame_[kBottom];
      } else if (left) {
        ch = frame_[kLeft];
      } else if (right) {
        ch = frame_[kRight];
      }
      Put(column, row, ch, edge ? frame : fill);
    }
  }
}

// Changes attributes only, so the characters beneath stay readable. For an outer box of columns 10
// to 30 and rows 5 to 10 it shades columns 31 and 32 in rows 6 to 10, then columns 12 to 32 in row
// 11.
void Window::DrawShadow() {
  const Rect o = outer();
  const std::uint8_t shade = Attr(Pair::kShadow);
  const auto darken = [&](int column, int row) {
    if (OnScreen(column, row)) screen_.At(column, row).attr = shade;
  };
  for (int row = o.top + 1; row <= o.bottom; ++row)
    for (int column = o.right + 1; column <= o.right + 2; ++column) darken(column, row);
  for (int column = o.left + 2; column <= o.right + 2; ++column) darken(column, o.bottom + 1);
}

// Must cover every cell that Draw can change; a wider shadow would need the same growth here, or
// Erase would leave traces.
Rect Window::SaveArea() const {
  Rect area = outer();
  if (shows_shadow()) {
    area.right += 2;
    area.bottom += 1;
  }
  return ClipToScreen(area);
}

void Window::SaveBeneath() {
  saved_area_ = SaveArea();
  saved_cells_.clear();
  if (IsEmpty(saved_area_)) return;
  saved_cells_.reserve(static_cast<std::size_t>(saved_area_.width() * saved_area_.height()));
  for (int row = saved_area_.top; row <= saved_area_.bottom; ++row)
    for (int column = saved_area_.left; column <= saved_area_.right; ++column)
      saved_cells_.push_back(screen_.At(column, row));
}

void Window::RestoreBeneath() {
  std::size_t i = 0;
  for (int row = saved_area_.top; row <= saved_area_.bottom; ++row)
    for (int column = saved_area_.left; column <= saved_area_.right; ++column)
      if (i < saved_cells_.size()) screen_.At(column, row) = saved_cells_[i++];
}

// The boxes of the effect, smallest first: from a 2x2 box at the window's centre growing
// evenly towards its full size (the full size itself is the window, not a step).
std::vector<Rect> Window::EffectSteps() const {
  std::vector<Rect> steps;
  if (!effect_) return steps;
  const Rect o = outer();
  const int width = o.width(), height = o.height();
  // The longer side sets the number of steps. An outer box of 20x6 gives count 10 and nine boxes,
  // from 2x2 to 18x5; with a longer side of 3 or less there are none.
  const int count = std::max(width, height) / 2;
  for (int i = 1; i < count; ++i) {
    const int w = std::min(width, std::max(2, width * i / count));
    const int h = std::min(height, std::max(2, height * i / count));
    const int left = o.left + (width - w) / 2;
    const int top = o.top + (height - h) / 2;
    steps.push_back({left, top, left + w - 1, top + h - 1});
  }
  return steps;
}

void Window::Pause() const {
  if (pause_ > 0) Delay(pause_);
}

void Window::Draw() {
  // A second Draw would save the window's own cells as what lies beneath.
  if (drawn_) return;
  // Comes before any cell or cursor change, so the observer still finds the cursor where the
  // earlier text ended.
  if (WindowObserver* o = observer()) o->OnWindowDrawing();
  saved_window_ = screen_.text_window();
  saved_column_ = screen_.cursor_column();
  saved_row_ = screen_.cursor_row();
  saved_attribute_ = screen_.attribute();
  saved_cursor_visible_ = screen_.cursor_visible();
  SaveBeneath();
  drawn_ = true;

  // Each box covers the one before it, so nothing needs restoring between steps.
  for (const Rect& step : EffectSteps()) {
    DrawBox(step, true);
    screen_.Flush();
    Pause();
  }

  // Removes the last effect box; otherwise its blanks would remain inside a window that is not
  // cleared.
  RestoreBeneath();
  const std::uint8_t fill = Attr(Pair::kInterior);
  if (options_.framed) DrawBox(outer(), false);
  if (options_.cleared) {
    for (int row = interior_.top; row <= interior_.bottom; ++row)
      for (int column = interior_.left; column <= interior_.right; ++column)
        Put(column, row, ' ', fill);
  }
  if (options_.framed) {
    const std::uint8_t header_attr = Attr(Pair::kHeader);
    // All headers share the top frame row, so a later one overwrites an earlier one where they
    // overlap.
    for (const std::string& header : headers_) {
      int column = HeaderColumn(interior_, header.size());
      for (char c : header) {
        if (column > interior_.right) break;
        Put(column++, outer().top, static_cast<unsigned char>(c), header_attr);
      }
    }
  }
  if (shows_shadow()) DrawShadow();

  const Rect text = ClipToScreen(interior_);
  // With the interior wholly off the screen, the previous text window and cursor stay in use.
  if (!IsEmpty(text)) screen_.SetTextWindow(text);
  screen_.SetAttribute(fill);
  screen_.Flush();
}

void Window::Erase() {
  if (!drawn_) return;
  std::vector<Rect> steps = EffectSteps();
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    // The boxes shrink here, so the cells beneath must return before each smaller one is drawn.
    RestoreBeneath();
    DrawBox(*step, true);
    screen_.Flush();
    Pause();
  }
  RestoreBeneath();
  screen_.RestoreTextWindow(saved_window_, saved_column_, saved_row_);
  screen_.SetAttribute(saved_attribute_);
  drawn_ = false;
  // Told only after cells, text window and cursor are back, because the observer may paint from
  // the image at once.
  if (WindowObserver* o = observer()) o->OnWindowErased();
  if (screen_.cursor_visible() != saved_cursor_visible_)
    screen_.SetCursorVisible(saved_cursor_visible_);
  screen_.Flush();
}

// Belongs after Erase, which needs the saved cells to put the image back. The headers go too, so a
// later Draw shows none unless they are added again.
void Window::Dispose() {
  saved_cells_.clear();
  saved_cells_.shrink_to_fit();
  headers_.clear();
  headers_.shrink_to_fit();
}

}  // namespace tb::winkit
