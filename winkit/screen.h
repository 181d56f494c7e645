// SPDX-License-Identifier: GPL-3.0-or-later
// The screen layer: an 80x25 image of character and attribute cells, the current text window
// with its cursor and text attribute, and console text written into it with line wrap,
// scrolling and line ends. Whoever shows the screen (a terminal renderer, a plain stream)
// follows it through a ScreenObserver.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tb::winkit {

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A rectangle of screen cells, 1-based and inclusive, as text columns and rows.
struct Rect {
  int left = 1;
  int top = 1;
  int right = 80;
  int bottom = 25;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool operator==(const Rect&) const = default;
};

// Told of everything written as console text, in order, and of the points where a renderer
// should bring the display up to date.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // Printable text (CP437) just written at the cursor in the attribute.
  virtual void OnText(std::string_view cp437, std::uint8_t attr) = 0;
  // A console line end (CR LF, or a lone CR or LF inside a text).
  virtual void OnLineEnd() = 0;
  // The current text window was replaced (a window drawn or erased).
  virtual void OnTextWindowChanged() = 0;
  // The end of one console operation: time to show what changed.
  virtual void OnFlushPoint() = 0;
  virtual void OnCursorVisible(bool visible) = 0;
};

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr Rect kWhole{1, 1, kColumns, kRows};

  Cell& At(int column, int row) { return cells_[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }
  ScreenObserver* observer() const { return observer_; }

  // The text window; setting it puts the cursor at its top-left corner.
  Rect text_window() const { return window_; }
  void SetTextWindow(Rect window);
  // Restores a text window together with a cursor position inside it (no cursor reset).
  void RestoreTextWindow(Rect window, int cursor_column, int cursor_row);

  std::uint8_t attribute() const { return attribute_; }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }

  int cursor_column() const { return cursor_column_; }  // absolute screen column
  int cursor_row() const { return cursor_row_; }
  bool cursor_visible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible);

  // Console text in the current attribute at the cursor, inside the text window. CR and LF
  // move the cursor; a CR LF pair is one line end.
  void Write(std::string_view cp437);
  // CR LF.
  void LineEnd();
  // Fills the text window with blanks in the current attribute; cursor to its top-left.
  void ClearTextWindow();
  // Tells the observer that one console operation is complete.
  void Flush();

 private:
  static int Index(int column, int row) { return (row - 1) * kColumns + (column - 1); }
  void NewLine();

  std::array<Cell, kColumns * kRows> cells_{};
  Rect window_ = kWhole;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::uint8_t attribute_ = 0x07;
  bool cursor_visible_ = true;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace tb::winkit
