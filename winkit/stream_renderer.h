// SPDX-License-Identifier: GPL-3.0-or-later
// The console as a plain stream (standard error when there is no terminal): the console text
// only, in the order written, CP437 as UTF-8, no escape sequences, each line end as "\n".
// Frames, shadows and effects never reach it; text written into a window does.
#pragma once

#include <string>

#include "winkit/byte_sink.h"
#include "winkit/screen.h"

namespace tb::winkit {

class StreamRenderer : public ScreenObserver {
 public:
  explicit StreamRenderer(ByteSink& sink) : sink_(sink) {}

  void OnText(std::string_view cp437, std::uint8_t attr) override;
  void OnLineEnd() override;
  void OnTextWindowChanged() override;
  void OnFlushPoint() override;
  void OnCursorVisible(bool) override {}

 private:
  ByteSink& sink_;
  std::string pending_;
  bool mid_line_ = false;
};

}  // namespace tb::winkit
