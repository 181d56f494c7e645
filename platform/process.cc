// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the process that is the same on every host: standard output and the exit. The
// host's process.cc has the signals (or console events) and the terminal restore.
#include "platform/process.h"

#include <cstdlib>

#include "platform/write_all.h"

namespace tb {

bool WriteStandardOutput(std::string_view text) {
  constexpr int kStandardOutput = 1;
  return WriteAll(kStandardOutput, text) == 0;
}

void ExitProcess(int code) {
  std::exit(code);
}

}  // namespace tb
