// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_events.h"

#include "app/fatal.h"
#include "app/run_end.h"
#include "console/console.h"

namespace tb {

void ConsoleRun::ProgressMark() {
  console_.ProgressMark();
}

void ConsoleRun::EndWithFatal(std::uint8_t code) {
  Abort(console_, code);
}

// Passes no diagnostic, so the error line stands alone; RuntimeError never returns and exits with
// dos_error as the code.
void ConsoleRun::EndWithIoError(int dos_error, Place place) {
  RuntimeError(dos_error, place);
}

}  // namespace tb
