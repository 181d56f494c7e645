// SPDX-License-Identifier: GPL-3.0-or-later
// HostStatus: how an operation of the platform layer ended, as a value not to be dropped.
// Success, or a failure as the program reports it, its DOS error number, with what the host
// said of it: the host's own code (an errno value, a Win32 error), its words where the host
// gives them ("Permission denied"), and the cause that the file protocols act on (nothing at
// the name, a name already taken, a hold of another program that may pass). An operation on
// several files at once also tells which of them failed.
//
// The layers above turn it into the run's own status once, at their entry points: the DOS
// error with the place of the operation, the words as the failure's reason.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace tb {

// What a failure of the host tells the protocols written over the host's calls.
enum class HostCause : unsigned char {
  kOther,
  // Nothing at the name: no such entry, a file where a folder was to be, a link that loops, a
  // name longer than the host takes.
  kNotThere,
  // An exclusive create or a link found the name taken.
  kNameTaken,
  // Another program's open or lock refuses the step for now (a reader holding a report open
  // without delete-sharing): tried again for a while, where the host has such holds.
  kHeld,
};

class [[nodiscard]] HostStatus {
 public:
  // Success.
  HostStatus() = default;

  // A failure known only by its DOS error number (an operation on a closed file, a record cut
  // short) or, with words, one that a caller or a test describes.
  static HostStatus Failed(int dos_error, std::string reason = {}) {
    return HostStatus(dos_error, HostCause::kOther, std::move(reason));
  }
  // A failure the host reported: the DOS error number the program gives it, its cause and the
  // host's words (empty where the host gives none).
  static HostStatus Host(int dos_error, HostCause cause, std::string reason) {
    return HostStatus(dos_error, cause, std::move(reason));
  }

  bool ok() const { return dos_error_ == 0; }
  // 0 for success.
  int dos_error() const { return dos_error_; }
  HostCause cause() const { return cause_; }
  // The host's words for the failure; empty when only the number is known.
  const std::string& reason() const { return reason_; }
  // Of an operation on several files: the position, among the files it was given, of the one
  // that failed. 0 otherwise.
  std::size_t which() const { return which_; }

  // The same failure reported under another DOS error number (a create that finds no folder on
  // the way reports "path not found" for "file not found").
  HostStatus As(int dos_error) && {
    if (!ok()) dos_error_ = dos_error;
    return std::move(*this);
  }
  // The same failure, of the file at that position among the operation's files.
  HostStatus Of(std::size_t which) && {
    which_ = which;
    return std::move(*this);
  }
  // The same failure with the host's words prefixed by where they were met ("/srv/c/FD: ").
  HostStatus Where(const std::string& where) && {
    if (!reason_.empty()) reason_ = where + ": " + reason_;
    return std::move(*this);
  }

 private:
  HostStatus(int dos_error, HostCause cause, std::string reason)
      : dos_error_(dos_error), cause_(cause), reason_(std::move(reason)) {}

  int dos_error_ = 0;
  HostCause cause_ = HostCause::kOther;
  std::size_t which_ = 0;
  std::string reason_;
};

}  // namespace tb
