// SPDX-License-Identifier: GPL-3.0-or-later
// The console on a real terminal.
//
// Flow mode: text flows in the terminal's normal screen like the output of any command-line
// program: SGR colours for the attributes, CP437 as UTF-8, the cursor hidden and shown with
// the DEC sequences, nothing ever drawn over the scrollback.
//
// Window mode: when the first window is drawn on a terminal of at least 80x24, the terminal
// shows the screen image (its first 24 rows on a terminal of 24 rows: what lies below is
// clipped); from then on only the cells that changed are sent, at each flush point. Erasing
// the last window ends window mode and the run flows on in the normal screen. On a smaller
// terminal, and in a run that is not in the terminal's foreground, the windows stay in the
// image only and the text flows as in flow mode.
//  - Where the terminal's description has an alternate screen (smcup), the image is shown
//    there, and leaving it brings the normal screen back as it was.
//  - Elsewhere (the Linux console, vt100, screen without altscreen, an unknown terminal) the
//    image is drawn on the normal screen, with its rows on the lines where the console text
//    of the run already stands (the screen scrolls up first when the image needs more rows
//    below); the cursor moves only relative to where it is. Erasing the windows puts back
//    what the image holds beneath them, so the text written before the windows comes back
//    in its place and the run flows on after it.
// On a terminal that wraps at once at the last column (am without xenl) the bottom-right
// cell of the image is never written, so the picture never scrolls.
//
// A terminal without colour (NO_COLOR, or fewer than 8 colours) gets the attributes as a
// monochrome display shows them: intensity as bold, light grey background as reverse, blink.
//
// While the windows show, keys do not echo. The prepared restore text (what any end of the
// run writes) resets the colours and shows the cursor; on the alternate screen it also leaves
// it and then writes, in flow form, the console texts that went into the windows, so they stay
// readable after the program is gone; on the normal screen the picture stays as it is and the
// cursor goes to the line below it. A stop (Ctrl-Z) writes the same without the replayed
// texts; when the run is continued in the foreground the terminal is set up again and the
// whole image painted anew.
#pragma once

#include <array>
#include <string>

#include "winkit/byte_sink.h"
#include "winkit/screen.h"
#include "winkit/window.h"

namespace tb::winkit {

// What the terminal's description tells the renderer.
struct TerminalTraits {
  // The sequences that enter and leave the alternate screen; both empty where it has none.
  std::string enter_alternate;
  std::string leave_alternate;
  // Writing the last column moves the cursor to the next line at once (am without xenl).
  bool wraps_at_once = true;
};

struct TerminalArea {
  int columns = 0;
  int rows = 0;
};

// What the renderer needs of the terminal beyond its bytes.
class TerminalControl {
 public:
  virtual ~TerminalControl() = default;
  // The terminal's size now; 0x0 when unknown.
  virtual TerminalArea Area() const = 0;
  virtual const TerminalTraits& Traits() const = 0;
  // Whether the terminal shows colour.
  virtual bool HasColour() const = 0;
  // Whether the run is in the terminal's foreground process group.
  virtual bool InForeground() const = 0;
  // Switches the echo of typed keys off (false) or back to what it was (true).
  virtual void SetEcho(bool on) = 0;
  // The bytes that any end of the run writes to put the terminal back, and those a stop
  // writes; each call replaces both.
  virtual void SetRestoreText(std::string_view end, std::string_view stop) = 0;
  // Whether the line the cursor stands on holds console text (after the restore text).
  virtual void SetLineOpen(bool open) = 0;
  // True once after the run was stopped and continued.
  virtual bool TakeResumed() = 0;
};

class TerminalRenderer : public ScreenObserver, public WindowObserver {
 public:
  static constexpr int kMinimumRows = 24;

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

  enum class Mode { kFlow, kAlternate, kNormalScreen };
  Mode mode() const { return mode_; }
  bool alternate_screen() const { return mode_ == Mode::kAlternate; }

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
  bool windows_shown() const { return mode_ != Mode::kFlow; }
  // Shows the image: at_row is the image row that the terminal's cursor line stands for.
  void EnterWindows(int at_row);
  void LeaveWindows();
  void SetUpAgain();
  void MoveTo(int column, int row);
  void PaintChanges();
  void UpdateRestoreText();

  ByteSink& sink_;
  const Screen& screen_;
  TerminalControl& control_;
  bool colour_ = true;
  std::string pending_;
  Flow flow_{&pending_};

  int depth_ = 0;  // windows drawn and not yet erased
  Mode mode_ = Mode::kFlow;
  int rows_ = Screen::kRows;  // image rows shown
  bool wraps_at_80_ = false;  // then the bottom-right cell is never written
  std::array<Cell, Screen::kColumns * Screen::kRows> shown_{};
  // Where the terminal's cursor is, in image cells; 0: unknown (on the normal screen: row and
  // column both, and the next move starts from the saved place of image row 1).
  int term_column_ = 0;
  int term_row_ = 0;
  int term_attr_ = -1;
  bool term_cursor_shown_ = false;

  std::string replay_;
  Flow replay_flow_{&replay_};
  bool replay_changed_ = false;
};

}  // namespace tb::winkit
