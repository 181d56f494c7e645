#include "winkit/terminal_renderer.h"

#include "platform/cp437.h"
#include "winkit/sgr.h"

namespace tb::winkit {

void TerminalRenderer::OnText(std::string_view cp437, std::uint8_t attr) {
  if (current_attr_ != attr) {
    pending_ += SgrForAttribute(attr);
    current_attr_ = attr;
  }
  for (char c : cp437) AppendGlyphUtf8(pending_, static_cast<unsigned char>(c));
  mid_line_ = true;
}

void TerminalRenderer::OnLineEnd() {
  // Reset before the line end, so the terminal never fills a new line with a background.
  if (current_attr_ != -1) pending_ += kSgrReset;
  current_attr_ = -1;
  pending_ += "\r\n";
  mid_line_ = false;
}

void TerminalRenderer::OnTextWindowChanged() {
  if (mid_line_) OnLineEnd();
}

void TerminalRenderer::OnFlushPoint() {
  if (pending_.empty()) return;
  sink_.Send(pending_);
  pending_.clear();
}

void TerminalRenderer::OnCursorVisible(bool visible) {
  pending_ += visible ? kCursorShow : kCursorHide;
  OnFlushPoint();
}

}  // namespace tb::winkit
