// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/terminal_renderer.h"

#include "platform/cp437.h"
#include "winkit/sgr.h"

namespace tb::winkit {
namespace {

constexpr const char* kEnterAlternateScreen = "\x1b[?1049h";
constexpr const char* kLeaveAlternateScreen = "\x1b[?1049l";
constexpr const char* kClearScreen = "\x1b[2J";
// Enough for the console texts of a run; a longer replay keeps its beginning.
constexpr std::size_t kReplayLimit = 32 * 1024;

void AppendCursorTo(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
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
  if (!alternate_) {
    flow_.Text(cp437, attr);
    return;
  }
  if (replay_.size() < kReplayLimit) {
    replay_flow_.Text(cp437, attr);
    replay_changed_ = true;
  }
}

void TerminalRenderer::OnLineEnd() {
  if (!alternate_) {
    flow_.LineEnd();
    return;
  }
  if (replay_.size() < kReplayLimit) {
    replay_flow_.LineEnd();
    replay_changed_ = true;
  }
}

void TerminalRenderer::OnTextWindowChanged() {
  // Texts of different windows never run together on one line.
  if (alternate_) {
    if (replay_flow_.mid_line) OnLineEnd();
  } else if (flow_.mid_line) {
    flow_.LineEnd();
  }
}

void TerminalRenderer::OnFlushPoint() {
  if (alternate_) PaintChanges();
  if (!pending_.empty()) {
    sink_.Send(pending_);
    pending_.clear();
  }
  if (replay_changed_) UpdateRestoreText();
}

void TerminalRenderer::OnCursorVisible(bool visible) {
  if (!alternate_ && visible != term_cursor_shown_) {
    pending_ += visible ? kCursorShow : kCursorHide;
    term_cursor_shown_ = visible;
  }
  OnFlushPoint();
}

void TerminalRenderer::OnWindowDrawing() {
  if (depth_++ == 0 && control_.FitsScreen()) EnterAlternate();
}

void TerminalRenderer::OnWindowErased() {
  if (depth_ == 0) return;
  if (--depth_ == 0 && alternate_) LeaveAlternate();
}

void TerminalRenderer::EnterAlternate() {
  if (flow_.mid_line) flow_.LineEnd();
  if (flow_.attr != -1) pending_ += kSgrReset;
  flow_.attr = -1;
  pending_ += kEnterAlternateScreen;
  pending_ += kClearScreen;
  alternate_ = true;
  paint_all_ = true;
  term_column_ = term_row_ = 0;
  term_attr_ = -1;
  replay_.clear();
  replay_flow_ = NewFlow(&replay_);
  replay_changed_ = true;
  control_.SetEcho(false);
}

void TerminalRenderer::LeaveAlternate() {
  pending_ += kSgrReset;
  pending_ += kLeaveAlternateScreen;
  alternate_ = false;
  // The normal screen comes back with its cursor at the start of the line after the last text.
  flow_ = NewFlow(&pending_);
  if (screen_.cursor_visible() != term_cursor_shown_) {
    term_cursor_shown_ = screen_.cursor_visible();
    pending_ += term_cursor_shown_ ? kCursorShow : kCursorHide;
  }
  replay_.clear();
  replay_flow_ = NewFlow(&replay_);
  replay_changed_ = true;
  control_.SetEcho(true);
}

// Sends the cells that differ from what the terminal shows. The cursor moves only when the
// next cell does not follow on, and a new row always starts with a move, so the terminal
// never wraps or scrolls on its own.
void TerminalRenderer::PaintChanges() {
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell& cell = screen_.At(column, row);
      Cell& shown = shown_[static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1)];
      if (!paint_all_ && shown == cell) continue;
      if (term_row_ != row || term_column_ != column) AppendCursorTo(pending_, column, row);
      if (term_attr_ != cell.attr) {
        pending_ += Sgr(cell.attr, colour_);
        term_attr_ = cell.attr;
      }
      AppendGlyphUtf8(pending_, cell.ch);
      shown = cell;
      term_row_ = row;
      term_column_ = column + 1;
    }
  }
  paint_all_ = false;
  if (screen_.cursor_visible()) {
    const int column = screen_.cursor_column(), row = screen_.cursor_row();
    if (term_row_ != row || term_column_ != column) {
      AppendCursorTo(pending_, column, row);
      term_row_ = row;
      term_column_ = column;
    }
    if (!term_cursor_shown_) pending_ += kCursorShow;
    term_cursor_shown_ = true;
  } else if (term_cursor_shown_) {
    pending_ += kCursorHide;
    term_cursor_shown_ = false;
  }
}

// Every end of the run writes this text: colours reset and cursor shown and, while the
// alternate screen is up, the normal screen back with the texts of the windows after it.
void TerminalRenderer::UpdateRestoreText() {
  std::string text = std::string(kSgrReset) + kCursorShow;
  if (alternate_) {
    text += kLeaveAlternateScreen;
    text += replay_;
    if (replay_flow_.mid_line) text += "\r\n";
    text += kSgrReset;
  }
  control_.SetRestoreText(text);
  replay_changed_ = false;
}

}  // namespace tb::winkit
