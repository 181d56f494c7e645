// SPDX-License-Identifier: GPL-3.0-or-later
// The console as the end of the run sees it, shared by the console device's host-neutral part
// (console_device.cc) and the host's own (platform/<host>/console_device.cc, which sets it when
// it opens the device and when it finds the terminal gone).
#pragma once

namespace tb {

struct ConsoleEnd {
  int fd = 2;  // standard error
  const char* line_end = "\n";
  bool line_open = false;  // whether the console's line holds text
  bool gone = false;       // whether its terminal has gone
};

ConsoleEnd& TheConsoleEnd();

}  // namespace tb
