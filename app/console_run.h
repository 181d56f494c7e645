// SPDX-License-Identifier: GPL-3.0-or-later
// The run's answers to the readers and the report writer: a progress mark goes to the console,
// a fatal code to Abort and an I/O error to the run-time error exit, each followed by the
// diagnostic line made from what the failing module told and what the run knows of where its
// paths came from.
#pragma once

#include <cstdint>

#include "app/diagnosis.h"
#include "base/run_events.h"

namespace tb {

class Console;

class ConsoleRun final : public RunEvents {
 public:
  explicit ConsoleRun(Console& console) : console_(console) {}

  void ProgressMark() override;

  // Where the run's paths came from, filled in by the run as it learns it.
  RunOrigins origins;

 private:
  void EndWith(const Status& status) override;

  Console& console_;
};

}  // namespace tb
