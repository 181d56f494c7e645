// The console on a real terminal. Text flows in the terminal's normal screen like the output
// of any command-line program: SGR colours for the attributes, CP437 as UTF-8, the cursor
// hidden and shown with the DEC sequences, nothing ever drawn over the scrollback.
#pragma once

#include <string>

#include "winkit/byte_sink.h"
#include "winkit/screen.h"

namespace tb::winkit {

class TerminalRenderer : public ScreenObserver {
 public:
  explicit TerminalRenderer(ByteSink& sink) : sink_(sink) {}

  void OnText(std::string_view cp437, std::uint8_t attr) override;
  void OnLineEnd() override;
  void OnTextWindowChanged() override;
  void OnFlushPoint() override;
  void OnCursorVisible(bool visible) override;

 private:
  ByteSink& sink_;
  std::string pending_;
  int current_attr_ = -1;  // the attribute the terminal has now; -1 after a reset
  bool mid_line_ = false;
};

}  // namespace tb::winkit
