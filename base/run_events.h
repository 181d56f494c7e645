// SPDX-License-Identifier: GPL-3.0-or-later
// How a module below the app tells the run what happens: a progress mark, and the end of the
// run as a failed Status (base/failure.h): one of the program's fatal codes, or the run-time
// error of a failed I/O operation at its place, each with what the module knows of the
// failure. Inside a module a failure is a Status value, handed up to the module's entry point,
// which ends the run with it once; so the readers and the report writer never return an error.
// The app implements the end with the console and the exit of the process; a test records what
// it is told or throws. An implementation's EndWith must not return: if one does, the process
// aborts.
#pragma once

#include <cstdlib>

#include "base/failure.h"

namespace tb {

// The end of the run, for a module that needs nothing else of the run (the console).
class RunExit {
 public:
  // Ends the run as a failed status says. Never returns; a success here aborts the process.
  [[noreturn]] void End(const Status& status) {
    if (!status.ok()) EndWith(status);
    std::abort();
  }

 protected:
  ~RunExit() = default;

 private:
  virtual void EndWith(const Status& status) = 0;
};

// What a reader or the report writer is handed by the run.
class RunEvents : public RunExit {
 public:
  // One progress mark.
  virtual void ProgressMark() = 0;

 protected:
  ~RunEvents() = default;
};

}  // namespace tb
