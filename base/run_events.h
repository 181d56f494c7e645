// SPDX-License-Identifier: GPL-3.0-or-later
// How a module below the app tells the run what happens: a progress mark, and the two ways it
// ends the run, with one of the program's fatal codes or with the run-time error of a failed
// I/O operation at its place. An operation either succeeds or ends the run through these, so
// the readers and the report writer never return an error. The app implements them with the
// console and the exit of the process; a test records what it is told or throws. An
// implementation's End... routine must not return: if one does, the process aborts.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "base/place.h"

namespace tb {

// The run-time error exit, for a module that needs nothing else of the run (the console, the
// report files).
class IoErrorExit {
 public:
  // Ends the run with the DOS error number of a failed operation at its place. Never returns.
  [[noreturn]] void IoError(int dos_error, Place place) {
    EndWithIoError(dos_error, place);
    std::abort();
  }

 protected:
  ~IoErrorExit() = default;

 private:
  virtual void EndWithIoError(int dos_error, Place place) = 0;
};

// What a reader or the report writer is handed by the run.
class RunEvents : public IoErrorExit {
 public:
  // One progress mark.
  virtual void ProgressMark() = 0;
  // Ends the run with a FatalCode (base/fatal_code.h). Never returns.
  [[noreturn]] void Fatal(std::uint8_t code) {
    EndWithFatal(code);
    std::abort();
  }

 protected:
  ~RunEvents() = default;

 private:
  virtual void EndWithFatal(std::uint8_t code) = 0;
};

}  // namespace tb
