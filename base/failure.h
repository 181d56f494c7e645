// SPDX-License-Identifier: GPL-3.0-or-later
// What a failure knows of itself beyond its number and place: the path the program built, the
// variable it came from, the host path it became, why the host refused it, and what the sysop
// can do about it. A FailureDetail is carried as a value from where the failure is known (a
// reader, the report files, the console, the start-up checks) up to the app, which adds what
// only the run knows (the variables, the layout of the history files) and shows it as the run's
// one diagnostic line.
//
// Status is how an operation ended: success, one of the program's fatal codes, or a DOS error
// at the place of the operation that met it, each with its detail. A value, never ignored: the
// one way a module says that something failed, carried up to its entry point, which ends the
// run with it (base/run_events.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/place.h"

namespace tb {

struct FailureDetail {
  // The path as the program built it, host bytes (a board directory already made a path text);
  // empty when the failure has none.
  std::string path;
  // The DOS error of the operation behind a fatal code (the last open attempt); 0 when none.
  int dos_error = 0;
  // Why, in the host's words ("Permission denied"); empty when only the number is known.
  std::string reason;
  // Every path tried, in order (a search along PATH).
  std::vector<std::string> tried;
  // The variable the path came from ("TALLYSYS"), when it came from one.
  std::string variable;
  // The host path the path became; empty when it became none (a drive without a mapping).
  std::string host_path;
  // What to do, where that is clear.
  std::string advice;

  bool operator==(const FailureDetail&) const = default;

  // A failure on `path`; dos_error that of the operation behind a fatal code.
  static FailureDetail At(std::string path, int dos_error = 0) {
    FailureDetail detail;
    detail.path = std::move(path);
    detail.dos_error = dos_error;
    return detail;
  }
  // A failure that tells only why.
  static FailureDetail Because(std::string reason) {
    FailureDetail detail;
    detail.reason = std::move(reason);
    return detail;
  }
};

class [[nodiscard]] Status {
 public:
  enum class Kind { kOk, kFatal, kIoError };

  // Success.
  Status() = default;
  static Status Fatal(std::uint8_t code, FailureDetail detail = {}) {
    return Status(Kind::kFatal, code, Place::kMemory, std::move(detail));
  }
  static Status IoError(int dos_error, Place place, FailureDetail detail = {}) {
    return Status(Kind::kIoError, dos_error, place, std::move(detail));
  }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::kOk; }
  // The fatal code, or the DOS error number of an I/O error; 0 for success.
  int number() const { return number_; }
  // The place of an I/O error.
  Place place() const { return place_; }
  const FailureDetail& detail() const { return detail_; }
  FailureDetail& detail() { return detail_; }
  // The failure's path is `path`, unless its detail names one already.
  Status& OnPath(std::string_view path) {
    if (detail_.path.empty()) detail_.path = path;
    return *this;
  }

 private:
  Status(Kind kind, int number, Place place, FailureDetail detail)
      : kind_(kind), number_(number), place_(place), detail_(std::move(detail)) {}

  Kind kind_ = Kind::kOk;
  int number_ = 0;
  Place place_ = Place::kMemory;
  FailureDetail detail_;
};

}  // namespace tb
