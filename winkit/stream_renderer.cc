// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/stream_renderer.h"

#include "platform/cp437.h"

namespace tb::winkit {

// Collects converted text in pending_ and hands it to the sink in one piece at a flush point.
void StreamRenderer::OnText(std::string_view cp437, std::uint8_t) {
  for (char c : cp437) AppendGlyphUtf8(pending_, static_cast<unsigned char>(c));
  mid_line_ = true;
}

void StreamRenderer::OnLineEnd() {
  pending_.push_back('\n');
  mid_line_ = false;
}

void StreamRenderer::OnTextWindowChanged() {
  // Ends only an open line, so a window change after a line end adds no blank line.
  if (mid_line_) OnLineEnd();
}

void StreamRenderer::OnFlushPoint() {
  if (pending_.empty()) return;
  sink_.Send(pending_);
  pending_.clear();
}

}  // namespace tb::winkit
