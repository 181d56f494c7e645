// SPDX-License-Identifier: GPL-3.0-or-later
// The run as a test hands it to a reader or the report writer: it counts the progress marks,
// and throws each end of the run (a fatal code, an I/O error at its place) as a RunEnded, so
// that the error paths run in-process and the test sees which end came and where.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/place.h"
#include "base/run_events.h"

namespace tb::testing {

struct RunEnded {
  enum class Kind { kFatal, kIoError };
  Kind kind;
  int code;                      // the fatal code, or the DOS error number
  Place place = Place::kMemory;  // for an I/O error

  bool operator==(const RunEnded&) const = default;
  static RunEnded Fatal(int code) { return {Kind::kFatal, code}; }
  static RunEnded IoError(int code, Place place) { return {Kind::kIoError, code, place}; }
  static RunEnded Of(const Status& status) {
    return status.kind() == Status::Kind::kFatal ? Fatal(status.number())
                                                 : IoError(status.number(), status.place());
  }
};

inline std::string Describe(const RunEnded& end) {
  if (end.kind == RunEnded::Kind::kFatal) return "fatal " + std::to_string(end.code);
  const auto place = static_cast<std::uint32_t>(end.place);
  char at[16];
  std::snprintf(at, sizeof at, "%04X:%04X", static_cast<unsigned>(place >> 16),
                static_cast<unsigned>(place & 0xFFFF));
  return "I/O error " + std::to_string(end.code) + " at " + at;
}

class TestRun final : public RunEvents {
 public:
  void ProgressMark() override { ++marks; }
  int marks = 0;

 private:
  void EndWith(const Status& status) override { throw RunEnded::Of(status); }
};

// How a call ended: "returned", "fatal 244" or "I/O error 100 at 0003:0010".
template <typename F>
std::string EndOf(F&& call) {
  try {
    call();
  } catch (const RunEnded& end) {
    return Describe(end);
  }
  return "returned";
}

}  // namespace tb::testing
