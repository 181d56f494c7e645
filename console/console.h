// SPDX-License-Identifier: GPL-3.0-or-later
// The console: text, numbers and line ends in the current text attribute, the text colour,
// the cursor and the progress mark, on the screen layer of winkit. InitConsole picks the
// renderer (terminal or plain stream) by the host rules; a console write that fails ends the
// run with the run-time error of the console, through the exit handed to InitConsole.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/run_events.h"
#include "winkit/screen.h"

namespace tb {

class Console {
 public:
  // A console over a screen that someone else shows (the screen's observer).
  explicit Console(winkit::Screen& screen) : screen_(screen) {}
  virtual ~Console() = default;

  // Foreground and blink of the text attribute: 0-15 that colour, 16 and above (value mod 16)
  // blinking; the background stays.
  void SetTextColour(std::uint8_t colour);
  void Write(std::string_view cp437);
  void WriteNumber(std::int64_t value);
  void EndLine();
  // One "■" (byte 0xFE) at the cursor, with no line end.
  void ProgressMark();
  void HideCursor();
  void RestoreCursor();

  winkit::Screen& screen() { return screen_; }
  // Whether the display shows colour (the windows use their monochrome attributes if not).
  virtual bool has_colour() const { return true; }

 private:
  winkit::Screen& screen_;
};

// Console start: output to the terminal or to standard error, cursor hidden. A failed write
// ends the run through `exit` (error at Place::kConsoleWrite). Called once, before the run
// body; the console and `exit` live until the run ends.
Console& InitConsole(RunExit& exit);

}  // namespace tb
