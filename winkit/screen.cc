// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/screen.h"

namespace tb::winkit {

// Keeps the cell image and cursor in step with console text and tells an optional observer about
// the same text. Write stores each character first and hands over whole runs afterwards, so an
// observer that reads the image during a callback finds the run already in it. Flush marks the
// point where an operation is complete.
void Screen::SetTextWindow(Rect window) {
  window_ = window;
  cursor_column_ = window.left;
  cursor_row_ = window.top;
  if (observer_) observer_->OnTextWindowChanged();
}

void Screen::RestoreTextWindow(Rect window, int cursor_column, int cursor_row) {
  window_ = window;
  cursor_column_ = cursor_column;
  cursor_row_ = cursor_row;
  if (observer_) observer_->OnTextWindowChanged();
}

void Screen::SetCursorVisible(bool visible) {
  cursor_visible_ = visible;
  if (observer_) observer_->OnCursorVisible(visible);
}

// Scrolls only from the window's bottom row, and the cursor row then stays put. Rows are copied
// from the top down, so each is read before it is overwritten.
void Screen::NewLine() {
  cursor_column_ = window_.left;
  if (cursor_row_ < window_.bottom) {
    ++cursor_row_;
    return;
  }
  for (int row = window_.top; row < window_.bottom; ++row)
    for (int column = window_.left; column <= window_.right; ++column)
      At(column, row) = At(column, row + 1);
  for (int column = window_.left; column <= window_.right; ++column)
    At(column, window_.bottom) = Cell{' ', attribute_};
}

void Screen::Write(std::string_view text) {
  std::size_t run_start = 0;
  const auto flush_run = [&](std::size_t end) {
    if (observer_ && end > run_start)
      observer_->OnText(text.substr(run_start, end - run_start), attribute_);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      flush_run(i);
      if (c == '\r') {
        cursor_column_ = window_.left;
        // Skipping to the LF makes the pair one line end. A lone CR returns to the left edge
        // without going down, yet is still reported as a line end.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      }
      if (text[i] == '\n') NewLine();
      if (observer_) observer_->OnLineEnd();
      run_start = i + 1;
      continue;
    }
    At(cursor_column_, cursor_row_) = Cell{static_cast<unsigned char>(c), attribute_};
    // A wrap is not reported: the run continues for the observer as one unbroken line.
    if (++cursor_column_ > window_.right) NewLine();
  }
  flush_run(text.size());
}

void Screen::LineEnd() {
  Write("\r\n");
}

void Screen::ClearTextWindow() {
  for (int row = window_.top; row <= window_.bottom; ++row)
    for (int column = window_.left; column <= window_.right; ++column)
      At(column, row) = Cell{' ', attribute_};
  cursor_column_ = window_.left;
  cursor_row_ = window_.top;
}

void Screen::Flush() {
  if (observer_) observer_->OnFlushPoint();
}

}  // namespace tb::winkit
