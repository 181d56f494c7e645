// SPDX-License-Identifier: GPL-3.0-or-later
// The run's answers to the readers and the report writer: a progress mark goes to the console,
// a fatal code to Abort and an I/O error to the run-time error exit.
#pragma once

#include <cstdint>

#include "base/run_events.h"

namespace tb {

class Console;

class ConsoleRun final : public RunEvents {
 public:
  explicit ConsoleRun(Console& console) : console_(console) {}

  void ProgressMark() override;

 private:
  void EndWithFatal(std::uint8_t code) override;
  void EndWithIoError(int dos_error, Place place) override;

  Console& console_;
};

}  // namespace tb
