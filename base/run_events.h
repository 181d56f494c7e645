// SPDX-License-Identifier: GPL-3.0-or-later
// How a module below the app tells the run what happens: a progress mark, and the two ways it
// ends the run, with one of the program's fatal codes or with the run-time error of a failed
// I/O operation at its place, each with what the module knows of the failure (base/failure.h).
// An operation either succeeds or ends the run through these, so the readers and the report
// writer never return an error. The app implements them with the console and the exit of the
// process; a test records what it is told or throws. An implementation's End... routine must
// not return: if one does, the process aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/failure.h"
#include "base/place.h"

namespace tb {

// The run-time error exit, for a module that needs nothing else of the run (the console, the
// report files).
class IoErrorExit {
 public:
  // Ends the run with the DOS error number of a failed operation at its place. Never returns.
  [[noreturn]] void IoError(int dos_error, Place place, FailureDetail detail = {}) {
    EndWithStatus(Status::IoError(dos_error, place, std::move(detail)));
    std::abort();
  }

 protected:
  ~IoErrorExit() = default;

 private:
  virtual void EndWithIoError(int dos_error, Place place) = 0;
  // The end with everything known of it. By default the plain end (the detail is dropped).
  virtual void EndWithStatus(const Status& status) {
    EndWithIoError(status.number(), status.place());
  }
  friend class RunEvents;  // its dispatch ends through EndWithIoError
};

// What a reader or the report writer is handed by the run.
class RunEvents : public IoErrorExit {
 public:
  // One progress mark.
  virtual void ProgressMark() = 0;
  // Ends the run with a fatal code (base/fatal_code.h). Never returns.
  [[noreturn]] void Fatal(std::uint8_t code, FailureDetail detail = {}) {
    End(Status::Fatal(code, std::move(detail)));
  }
  // Ends the run as a failed status says. Never returns; a success here aborts the process.
  [[noreturn]] void End(const Status& status) {
    if (!status.ok()) EndWithStatus(status);
    std::abort();
  }

 protected:
  ~RunEvents() = default;

 private:
  virtual void EndWithFatal(std::uint8_t code) = 0;
  void EndWithStatus(const Status& status) override {
    if (status.kind() == Status::Kind::kFatal)
      EndWithFatal(static_cast<std::uint8_t>(status.number()));
    else
      EndWithIoError(status.number(), status.place());
  }
};

}  // namespace tb
