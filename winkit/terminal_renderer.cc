// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/terminal_renderer.h"

#include <algorithm>

#include "platform/cp437.h"
#include "winkit/sgr.h"

namespace tb::winkit {
namespace {

constexpr const char* kClearScreen = "\x1b[H\x1b[2J";
constexpr const char* kEraseBelow = "\x1b[J";
// Enough for the console texts of a run; a longer replay keeps its beginning.
constexpr std::size_t kReplayLimit = 32 * 1024;
constexpr Cell kBlank{' ', 0x07};
constexpr Cell kUnknown{'\0', 0xFF};  // never in the image: the cell is always written
constexpr const char* kSaveCursor =
    "\x1b"
    "7";
constexpr const char* kRestoreCursor =
    "\x1b"
    "8";

void AppendSequence(std::string& out, int count, char final) {
  out += "\x1b[";
  out += std::to_string(count);
  out += final;
}

// The attribute as SGR: in colour, or as a monochrome display shows it.
std::string Sgr(std::uint8_t attr, bool colour) {
  if (colour) return SgrForAttribute(attr);
  std::string out = "\x1b[0";
  if (attr & 0x80) out += ";5";
  if (attr & 0x08) out += ";1";
  if ((attr & 0x70) == 0x70 && (attr & 0x07) == 0) out += ";7";
  out += 'm';
  return out;
}

}  // namespace

void TerminalRenderer::Flow::Text(std::string_view cp437, std::uint8_t attribute) {
  if (attr != attribute) {
    *out += Sgr(attribute, colour);
    attr = attribute;
  }
  for (char c : cp437) AppendGlyphUtf8(*out, static_cast<unsigned char>(c));
  mid_line = true;
}

void TerminalRenderer::Flow::LineEnd() {
  // Reset before the line end, so the terminal never fills a new line with a background.
  if (attr != -1) *out += kSgrReset;
  attr = -1;
  *out += "\r\n";
  mid_line = false;
}

void TerminalRenderer::Start() {
  colour_ = control_.HasColour();
  flow_ = NewFlow(&pending_);
  replay_flow_ = NewFlow(&replay_);
  term_cursor_shown_ = true;
  UpdateRestoreText();
}

void TerminalRenderer::OnText(std::string_view cp437, std::uint8_t attr) {
  if (!windows_shown()) {
    flow_.Text(cp437, attr);
    return;
  }
  if (mode_ == Mode::kAlternate && replay_.size() < kReplayLimit) {
    replay_flow_.Text(cp437, attr);
    replay_changed_ = true;
  }
}

void TerminalRenderer::OnLineEnd() {
  if (!windows_shown()) {
    flow_.LineEnd();
    return;
  }
  if (mode_ == Mode::kAlternate && replay_.size() < kReplayLimit) {
    replay_flow_.LineEnd();
    replay_changed_ = true;
  }
}

void TerminalRenderer::OnTextWindowChanged() {
  // Texts of different windows never run together on one line.
  if (mode_ == Mode::kAlternate) {
    if (replay_flow_.mid_line) OnLineEnd();
  } else if (mode_ == Mode::kFlow && flow_.mid_line) {
    flow_.LineEnd();
  }
}

void TerminalRenderer::OnFlushPoint() {
  if (control_.TakeResumed()) SetUpAgain();
  if (windows_shown()) PaintChanges();
  if (!pending_.empty()) {
    sink_.Send(pending_);
    pending_.clear();
  }
  if (replay_changed_) UpdateRestoreText();
  control_.SetLineOpen(mode_ == Mode::kFlow && flow_.mid_line);
}

void TerminalRenderer::OnCursorVisible(bool visible) {
  // A background run leaves the cursor alone; one it hid is shown again.
  if (mode_ == Mode::kFlow && visible != term_cursor_shown_ &&
      (visible || control_.InForeground())) {
    pending_ += visible ? kCursorShow : kCursorHide;
    term_cursor_shown_ = visible;
  }
  OnFlushPoint();
}

void TerminalRenderer::OnWindowDrawing() {
  if (depth_++ != 0) return;
  const TerminalArea area = control_.Area();
  if (area.columns < Screen::kColumns || area.rows < kMinimumRows || !control_.InForeground())
    return;
  rows_ = std::min(area.rows, Screen::kRows);
  // Writing column 80 of an 80-column terminal that wraps at once moves the cursor down.
  wraps_at_80_ = control_.Traits().wraps_at_once && area.columns == Screen::kColumns;
  replay_.clear();
  replay_flow_ = NewFlow(&replay_);
  // The terminal's cursor is at the start of the line after the text flowed so far.
  EnterWindows(std::min(screen_.cursor_row() + (flow_.mid_line ? 1 : 0), rows_));
}

void TerminalRenderer::OnWindowErased() {
  if (depth_ == 0) return;
  if (--depth_ == 0 && windows_shown()) LeaveWindows();
}

void TerminalRenderer::EnterWindows(int at_row) {
  if (flow_.mid_line) flow_.LineEnd();
  if (flow_.attr != -1) pending_ += kSgrReset;
  flow_.attr = -1;
  const TerminalTraits& traits = control_.Traits();
  if (!traits.enter_alternate.empty()) {
    mode_ = Mode::kAlternate;
    pending_ += traits.enter_alternate;
    pending_ += kClearScreen;
  } else {
    // Room for the image below the cursor's line (at_row): line feeds scroll the screen up
    // where the rows below are missing. Then up to the line of image row 1, whose place is
    // saved (DECSC) for the moves whose start is not known; the rows from the cursor's line
    // down are cleared, those above hold the text already written there.
    mode_ = Mode::kNormalScreen;
    pending_ += '\r';
    for (int row = at_row; row < rows_; ++row) pending_ += '\n';
    if (rows_ > 1) AppendSequence(pending_, rows_ - 1, 'A');
    pending_ += kSaveCursor;
    if (at_row > 1) AppendSequence(pending_, at_row - 1, 'B');
    pending_ += kEraseBelow;
  }
  shown_.fill(kBlank);
  const int cleared_from = mode_ == Mode::kAlternate ? 1 : at_row;
  std::fill(shown_.begin(), shown_.begin() + (cleared_from - 1) * Screen::kColumns, kUnknown);
  term_column_ = 1;
  term_row_ = cleared_from;
  term_attr_ = -1;
  replay_changed_ = true;
  control_.SetEcho(false);
}

void TerminalRenderer::LeaveWindows() {
  if (mode_ == Mode::kAlternate) {
    pending_ += kSgrReset;
    pending_ += control_.Traits().leave_alternate;
    // The normal screen comes back with its cursor at the start of the line after the text.
    flow_ = NewFlow(&pending_);
  } else {
    // The image now holds again what lay beneath the windows: show it, and go on flowing
    // from the cursor's place in it.
    PaintChanges();
    const int row = std::min(screen_.cursor_row(), rows_);
    MoveTo(screen_.cursor_column(), row);
    pending_ += kSgrReset;
    flow_ = NewFlow(&pending_);
    flow_.mid_line = screen_.cursor_column() > 1;
  }
  mode_ = Mode::kFlow;
  if (screen_.cursor_visible() != term_cursor_shown_) {
    term_cursor_shown_ = screen_.cursor_visible();
    pending_ += term_cursor_shown_ ? kCursorShow : kCursorHide;
  }
  replay_.clear();
  replay_flow_ = NewFlow(&replay_);
  replay_changed_ = true;
  control_.SetEcho(true);
}

// After a stop: the terminal was put back as found. In the foreground the windows are shown
// again from the line the cursor is on; in the background the text flows on.
void TerminalRenderer::SetUpAgain() {
  term_cursor_shown_ = true;
  if (windows_shown()) {
    mode_ = Mode::kFlow;
    flow_ = NewFlow(&pending_);
    if (control_.InForeground()) EnterWindows(1);
  }
  if (mode_ == Mode::kFlow && !screen_.cursor_visible() && control_.InForeground()) {
    pending_ += kCursorHide;
    term_cursor_shown_ = false;
  }
  UpdateRestoreText();
}

// Moves the terminal's cursor: by row and column on the alternate screen, relative to where
// it is on the normal screen (whose line of image row 1 is not known).
void TerminalRenderer::MoveTo(int column, int row) {
  if (term_row_ == row && term_column_ == column) return;
  if (mode_ == Mode::kAlternate) {
    pending_ += "\x1b[";
    pending_ += std::to_string(row);
    pending_ += ';';
    pending_ += std::to_string(column);
    pending_ += 'H';
  } else {
    if (term_row_ == 0) {
      // From the saved place of image row 1 (which also resets the colours).
      pending_ += kRestoreCursor;
      term_attr_ = -1;
      term_row_ = term_column_ = 1;
    }
    if (row > term_row_) AppendSequence(pending_, row - term_row_, 'B');
    if (row < term_row_) AppendSequence(pending_, term_row_ - row, 'A');
    if (term_column_ != column) {
      pending_ += '\r';
      if (column > 1) AppendSequence(pending_, column - 1, 'C');
    }
  }
  term_row_ = row;
  term_column_ = column;
}

// Sends the cells that differ from what the terminal shows. The cursor moves only when the
// next cell does not follow on, and a new row always starts with a move, so the terminal
// never wraps or scrolls on its own.
void TerminalRenderer::PaintChanges() {
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      if (wraps_at_80_ && row == rows_ && column == Screen::kColumns) continue;
      const Cell& cell = screen_.At(column, row);
      Cell& shown = shown_[static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1)];
      if (shown == cell) continue;
      MoveTo(column, row);
      if (term_attr_ != cell.attr) {
        pending_ += Sgr(cell.attr, colour_);
        term_attr_ = cell.attr;
      }
      AppendGlyphUtf8(pending_, cell.ch);
      shown = cell;
      if (column < Screen::kColumns) {
        term_column_ = column + 1;
      } else if (mode_ == Mode::kNormalScreen) {
        // At the margin, past it, or wrapped to the next line, as the terminal does it: the
        // next move starts from the saved place.
        term_column_ = term_row_ = 0;
      } else {
        term_column_ = 0;  // the next move is by row and column anyway
      }
    }
  }
  if (screen_.cursor_visible()) {
    MoveTo(screen_.cursor_column(), std::min(screen_.cursor_row(), rows_));
    if (!term_cursor_shown_) pending_ += kCursorShow;
    term_cursor_shown_ = true;
  } else if (term_cursor_shown_) {
    pending_ += kCursorHide;
    term_cursor_shown_ = false;
  }
}

// Every end of the run writes this text: colours reset and cursor shown and, while the
// alternate screen is up, the normal screen back with the texts of the windows after it;
// while the windows are on the normal screen, the cursor on the line below them.
void TerminalRenderer::UpdateRestoreText() {
  const std::string base = std::string(kSgrReset) + kCursorShow;
  std::string end = base, stop = base;
  if (mode_ == Mode::kAlternate) {
    stop += control_.Traits().leave_alternate;
    end = stop + replay_;
    if (replay_flow_.mid_line) end += "\r\n";
    end += kSgrReset;
  } else if (mode_ == Mode::kNormalScreen) {
    end += kRestoreCursor;
    if (rows_ > 1) AppendSequence(end, rows_ - 1, 'B');
    end += "\r\n";
    stop = end;
  }
  control_.SetRestoreText(end, stop);
  replay_changed_ = false;
}

}  // namespace tb::winkit
