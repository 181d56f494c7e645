// SPDX-License-Identifier: GPL-3.0-or-later
// The console device's part that is the same on every host: its line at the end of the run and
// what the device tells of itself from what its host found when it opened it.
#include "platform/console_device.h"

#include <string>

#include "platform/console_end.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/write_all.h"

namespace tb {

ConsoleEnd& TheConsoleEnd() {
  static ConsoleEnd end;
  return end;
}

bool ConsoleDevice::gone() const {
  return gone_;
}

bool ConsoleDevice::HasColour() const {
  if (!GetEnv("NO_COLOR").empty()) return false;
  return description_.colours >= 8;
}

bool ConsoleDevice::InForeground() const {
  return is_terminal_ && InForegroundOf(fd_);
}

void SetConsoleLineOpen(bool open) {
  TheConsoleEnd().line_open = open;
}

void EndConsoleLine() {
  ConsoleEnd& end = TheConsoleEnd();
  if (!end.line_open || end.gone) return;
  WriteAll(end.fd, end.line_end);
  end.line_open = false;
}

void WriteConsoleLine(std::string_view text) {
  const ConsoleEnd& end = TheConsoleEnd();
  if (end.gone) return;
  EndConsoleLine();
  std::string line(text);
  line += end.line_end;
  WriteAll(end.fd, line);
}

}  // namespace tb
