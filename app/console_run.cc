// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/console_run.h"

#include <string>

#include "app/fatal.h"
#include "app/run_end.h"
#include "console/console.h"

namespace tb {

void ConsoleRun::ProgressMark() {
  console_.ProgressMark();
}

void ConsoleRun::EndWith(const Status& status) {
  const std::string line = DiagnosticLine(status, origins);
  // Abort never returns, so the run-time error exit below is reached only by a status of another
  // kind, which also hands over its place.
  if (status.kind() == Status::Kind::kFatal)
    Abort(console_, static_cast<std::uint8_t>(status.number()), {}, line);
  RuntimeError(status.number(), status.place(), line);
}

}  // namespace tb
