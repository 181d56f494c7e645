// SPDX-License-Identifier: GPL-3.0-or-later
// The console's device on the host: standard error, always. It is a terminal (colours, windows)
// when standard error is one and TERM names a real terminal (set, and not "dumb"); otherwise a
// plain stream. Offers raw byte output and what the terminal tells about itself (size, colours,
// its terminfo description, whether this run is in its foreground) and its echo mode.
//
// A terminal that has gone (a write fails with EIO or ENXIO: the terminal hung up while the run
// ignores SIGHUP, as under nohup) is written no more: every later write succeeds without
// writing, so the run goes on to its end and its own exit code.
//
// The end of the run: the console's line (whether it holds text) is known here, so that the
// run-time error line and the diagnostic line after it each stand on a line of their own,
// whatever the streams are.
#pragma once

#include <string_view>
#include <utility>

#include "platform/terminfo.h"

namespace tb {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

class ConsoleDevice {
 public:
  // Chooses the sink by the host rules. Never fails: standard error is always there.
  static ConsoleDevice Open();
  // A device over an existing descriptor (tests).
  ConsoleDevice(int fd, bool is_terminal, TerminalDescription description = {})
      : fd_(fd), is_terminal_(is_terminal), description_(std::move(description)) {}

  int fd() const { return fd_; }
  bool is_terminal() const { return is_terminal_; }

  // Writes every byte: 0, or the errno of the write the system refused (ENOSPC when a write
  // takes nothing). 0 without writing once the terminal has gone.
  int Write(std::string_view bytes) const;
  // True once a write found the terminal gone.
  bool gone() const;
  // The terminal's size; 0x0 when unknown or not a terminal.
  TerminalSize Size() const;
  // Whether the display shows colour: NO_COLOR unset and at least 8 colours known for TERM.
  bool HasColour() const;
  // TERM's terminfo description (read once, when the device is opened).
  const TerminalDescription& description() const { return description_; }
  // Whether the run is in the terminal's foreground process group; false off a terminal.
  bool InForeground() const;
  // Switches the echo of typed keys off (false) or back to what it was (true). Safe to call
  // twice; a no-op off a terminal, and switching off is a no-op while the run is not in the
  // terminal's foreground (the modes of a background run are never touched).
  void SetEcho(bool on) const;

 private:
  int fd_;
  bool is_terminal_;
  TerminalDescription description_;
  mutable bool gone_ = false;
};

// Whether the console's current line holds text: told by whoever renders the console, after
// each piece of output.
void SetConsoleLineOpen(bool open);
// At the end of the run, after the terminal restore: ends the console's line if it holds text
// (on the device that the last opened ConsoleDevice writes to, with its line end).
void EndConsoleLine();
// At the end of the run, after the terminal restore: `text` (host bytes) on a line of its own on
// the console, the line end added. Nothing is reported: the run's exit code is already decided.
void WriteConsoleLine(std::string_view text);

}  // namespace tb
