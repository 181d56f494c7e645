// SPDX-License-Identifier: GPL-3.0-or-later
// The console on a real terminal.
//
// Flow mode: text flows in the terminal's normal screen like the output of any command-line
// program: SGR colours for the attributes, CP437 as UTF-8, the cursor hidden and shown with
// the DEC sequences, nothing ever drawn over the scrollback.
//
// Window mode: when the first window is drawn on a terminal of at least 80x25, the terminal
// switches to its alternate screen and shows the 80x25 screen image; from then on only the
// cells that changed are sent, at each flush point. Erasing the last window leaves the
// alternate screen, and the run flows on in the normal screen. On a smaller terminal the
// windows stay in the image only and the text flows as in flow mode.
//
// A terminal without colour (NO_COLOR, or fewer than 8 colours) gets the attributes as a
// monochrome display shows them: intensity as bold, light grey background as reverse, blink.
//
// While the alternate screen is shown, keys do not echo, and the prepared restore text (what
// any end of the run writes) leaves the alternate screen and then writes, in flow form, the
// console texts that went into the windows, so they stay readable after the program is gone.
#pragma once

#include <array>
#include <string>

#include "winkit/byte_sink.h"
#include "winkit/screen.h"
#include "winkit/window.h"

namespace tb::winkit {

// What the renderer needs of the terminal beyond its bytes.
class TerminalControl {
 public:
  virtual ~TerminalControl() = default;
  // Whether the terminal has room for the whole 80x25 screen now.
  virtual bool FitsScreen() const = 0;
  // Whether the terminal shows colour.
  virtual bool HasColour() const = 0;
  // Switches the echo of typed keys off (false) or back to what it was (true).
  virtual void SetEcho(bool on) = 0;
  // The bytes that any end of the run writes to put the terminal back; each call replaces it.
  virtual void SetRestoreText(std::string_view bytes) = 0;
};

class TerminalRenderer : public ScreenObserver, public WindowObserver {
 public:
  TerminalRenderer(ByteSink& sink, const Screen& screen, TerminalControl& control)
      : sink_(sink), screen_(screen), control_(control) {}
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Asks whether the terminal shows colour and prepares the restore text of flow mode. Called
  // once, before any output.
  void Start();

  void OnText(std::string_view cp437, std::uint8_t attr) override;
  void OnLineEnd() override;
  void OnTextWindowChanged() override;
  void OnFlushPoint() override;
  void OnCursorVisible(bool visible) override;

  void OnWindowDrawing() override;
  void OnWindowErased() override;

  bool alternate_screen() const { return alternate_; }

 private:
  // Console text in the flow form of the normal screen, appended to a text.
  struct Flow {
    std::string* out;
    bool colour = true;
    int attr = -1;  // the attribute the terminal has now; -1 after a reset
    bool mid_line = false;
    void Text(std::string_view cp437, std::uint8_t attribute);
    void LineEnd();
  };

  Flow NewFlow(std::string* out) const { return Flow{out, colour_}; }
  void EnterAlternate();
  void LeaveAlternate();
  void PaintChanges();
  void UpdateRestoreText();

  ByteSink& sink_;
  const Screen& screen_;
  TerminalControl& control_;
  bool colour_ = true;
  std::string pending_;
  Flow flow_{&pending_};

  int depth_ = 0;  // windows drawn and not yet erased
  bool alternate_ = false;
  bool paint_all_ = false;
  std::array<Cell, Screen::kColumns * Screen::kRows> shown_{};
  int term_column_ = 0;  // where the terminal's cursor is in the alternate screen; 0: unknown
  int term_row_ = 0;
  int term_attr_ = -1;
  bool term_cursor_shown_ = false;

  std::string replay_;
  Flow replay_flow_{&replay_};
  bool replay_changed_ = false;
};

}  // namespace tb::winkit
