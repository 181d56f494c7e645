// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an input file the way every reader does: read-only in the open mode chosen from
// ShareLoaded, up to three attempts, and a pause after every failed attempt (the last one
// included), so that a file the board or the mailer holds for a moment is still read. Around
// the attempts, the file is looked up: a look that fails (an I/O error, no permission to search
// or list its directory) is never taken for a missing file, and a file that is not there for a
// moment (a mailer packing it by delete-then-rename) is looked at again before it counts as
// gone. The look, the attempt and the pause can be replaced, so that they can be counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/place.h"
#include "base/run_events.h"
#include "platform/file_system.h"
#include "platform/input_file.h"
#include "platform/system.h"

namespace tb {

inline constexpr int kOpenAttempts = 3;
inline constexpr unsigned kConfigOpenPauseMs = 250;
inline constexpr unsigned kInputOpenPauseMs = 50;
// A file that was there and is not: looked at again this many times, this far apart, as a
// record that the writer has not completed is.
inline constexpr int kAbsenceLooks = RecordReader::kPartialRecordLooks;
inline constexpr unsigned kAbsencePauseMs = RecordReader::kPartialRecordPauseMs;

// 0x40 (read, deny none) when SHARE is loaded, 0x00 (read, compatibility mode) otherwise.
std::uint8_t InputOpenMode(bool share_loaded);

struct OpenHooks {
  std::function<InputFile(std::string_view path, std::uint8_t open_mode)> attempt = TryOpenInput;
  std::function<void(unsigned milliseconds)> pause = Delay;
  std::function<FileLookup(std::string_view path)> look = LookUpFile;
};

// The open file, or, when all attempts failed (each followed by its pause), the closed file of
// the last attempt, which tells its open error.
InputFile OpenWithRetries(std::string_view path, bool share_loaded, unsigned pause_ms,
                          const OpenHooks& hooks = {});

// What opening an input file came to.
struct InputOpening {
  enum class Outcome {
    kOpen,          // `file` is open
    kNoFile,        // nothing there at the first look (only when asked for)
    kGone,          // there before, and not there at the looks again
    kHeld,          // there, and no attempt could open it: held, unreadable or no regular file
    kLookupFailed,  // a look failed: `error` is its DOS error
  };
  Outcome outcome = Outcome::kOpen;
  InputFile file;  // the last open attempt, when none opened it (its open_error)
  int error = 0;
  std::string reason;  // the host's words for the look that failed
};

// What the diagnostic line says of a file that is kGone.
inline constexpr std::string_view kGoneReason =
    "it went away after the run found it, and was not back at three looks 50 ms apart";
inline constexpr std::string_view kGoneAdvice =
    "a passing state (a mailer packing the file): the next run tries again";

// Where a reader stands on a file that is not there at its first look.
enum class Absence {
  kNoFile,   // the file may be missing: nothing there at the first look is kNoFile
  kPassing,  // the run has seen the file: its absence is a passing state
};

// Looks the file up and makes the open attempts (pause_ms after each failed one). A file that is
// not there (at the first look under Absence::kPassing, or at any later look) is looked at
// again kAbsenceLooks times, kAbsencePauseMs apart; still not there is kGone. A file whose
// attempts all fail is looked up again: still there is kHeld.
InputOpening OpenInput(std::string_view path, bool share_loaded, unsigned pause_ms, Absence absence,
                       const OpenHooks& hooks = {});

// The detail of a file that is kGone, and of one whose look failed.
FailureDetail GoneDetail(std::string_view path);
FailureDetail LookupDetail(std::string_view path, const InputOpening& opening);

// A host operation's failure on the file at `path` as the reader's status: its DOS error at the
// reader's `place`, the path in its detail.
Status FailedAt(const HostStatus& host, Place place, std::string_view path);

// What an opening that found the file there before came to for the reader of `path`: success
// when the file is open; error 2 at `read_place` when it is not there (kNoFile, kGone); the
// fatal code kInputHeld with the last attempt's open error when it is kHeld; the look's DOS
// error at `lookup_place` when a look failed.
Status OpeningStatus(const InputOpening& opening, std::string_view path, Place read_place,
                     Place lookup_place);

// The start-up check of an input file: true when the path names a regular file, false when it
// names something else, or nothing at the first look and at kAbsenceLooks more, kAbsencePauseMs
// apart (a mailer that packs by delete-then-rename leaves the name empty for a moment). A look
// that fails ends the run with its DOS error at `lookup_place`, the path and the look's reason
// in its detail.
bool InputFilePresent(RunEvents& run, std::string_view path, Place lookup_place,
                      const OpenHooks& hooks = {});

}  // namespace tb
