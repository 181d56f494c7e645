// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/input_open.h"

#include <utility>

#include "base/fatal_code.h"
#include "platform/dos_error.h"

namespace tb {

// Opens input files that another program may be holding or replacing, and turns the result into a
// run status. OpenInput alternates looks at the path with rounds of OpenWithRetries until the file
// opens, is found held, stays absent or a look fails. OpeningStatus then maps that outcome to an
// error and its place. InputFilePresent uses the same patience for absence but opens nothing.
std::uint8_t InputOpenMode(bool share_loaded) {
  return share_loaded ? kOpenReadDenyNone : kOpenReadCompatibility;
}

InputFile OpenWithRetries(std::string_view path, bool share_loaded, unsigned pause_ms,
                          const OpenHooks& hooks) {
  const std::uint8_t mode = InputOpenMode(share_loaded);
  InputFile file;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    file = hooks.attempt(path, mode);
    if (file.is_open()) return file;
    hooks.pause(pause_ms);
  }
  // This is the last failed attempt; OpeningStatus takes the DOS error of a held file from it.
  return file;
}

InputOpening OpenInput(std::string_view path, bool share_loaded, unsigned pause_ms, Absence absence,
                       const OpenHooks& hooks) {
  using Outcome = InputOpening::Outcome;
  InputOpening opening;
  FileLookup seen;
  // Reads `seen` by reference, so a failed look must be stored there before this is called. It
  // moves `opening` out, so each call must be returned at once.
  auto ended = [&opening, &seen](Outcome outcome) {
    opening.outcome = outcome;
    if (outcome == Outcome::kLookupFailed) {
      opening.error = seen.status.dos_error();
      opening.reason = seen.status.reason();
    }
    return std::move(opening);
  };
  seen = hooks.look(path);
  if (!seen.status.ok()) return ended(Outcome::kLookupFailed);
  // Applies to the first look only: a file that was there and then vanishes is waited for,
  // whatever `absence` says.
  if (seen.kind == EntryKind::kNone && absence == Absence::kNoFile) return ended(Outcome::kNoFile);
  // `looks` counts the pauses for an absent file. Were kAbsenceLooks 3, a file that never appears
  // would be looked at four times with three pauses between.
  for (int looks = 0;; ++looks) {
    if (seen.kind != EntryKind::kNone) {
      opening.file = OpenWithRetries(path, share_loaded, pause_ms, hooks);
      if (opening.file.is_open()) return ended(Outcome::kOpen);
      // No attempt opened it: held by another program, unreadable, no regular file, or gone
      // meanwhile, which only a look tells.
      seen = hooks.look(path);
      if (!seen.status.ok()) return ended(Outcome::kLookupFailed);
      // Still present after every attempt failed means held; if it vanished meanwhile, the wait
      // for an absent file goes on with the same count.
      if (seen.kind != EntryKind::kNone) return ended(Outcome::kHeld);
    }
    // Tested after the open, so a file that appears on the last look still gets its attempts.
    if (looks == kAbsenceLooks) return ended(Outcome::kGone);
    hooks.pause(kAbsencePauseMs);
    seen = hooks.look(path);
    if (!seen.status.ok()) return ended(Outcome::kLookupFailed);
  }
}

FailureDetail GoneDetail(std::string_view path) {
  FailureDetail detail = FailureDetail::At(std::string(path));
  detail.reason = kGoneReason;
  detail.advice = kGoneAdvice;
  return detail;
}

FailureDetail LookupDetail(std::string_view path, const InputOpening& opening) {
  FailureDetail detail = FailureDetail::At(std::string(path));
  detail.reason = opening.reason;
  return detail;
}

Status OpeningStatus(const InputOpening& opening, std::string_view path, Place read_place,
                     Place lookup_place) {
  switch (opening.outcome) {
    case InputOpening::Outcome::kOpen:
      break;
    case InputOpening::Outcome::kNoFile:
    case InputOpening::Outcome::kGone:
      // Both kinds of absence report the same DOS error at the read place, while a failed look
      // reports its own error at the lookup place.
      return Status::IoError(kDosFileNotFound, read_place, GoneDetail(path));
    case InputOpening::Outcome::kHeld:
      return Status::Fatal(
          fatal::kInputHeld,
          FailureDetail::At(std::string(path), opening.file.open_status().dos_error()));
    case InputOpening::Outcome::kLookupFailed:
      return Status::IoError(opening.error, lookup_place, LookupDetail(path, opening));
  }
  return {};
}

Status FailedAt(const HostStatus& host, Place place, std::string_view path) {
  return Status::IoError(host.dos_error(), place, FailureDetail::At(std::string(path)));
}

bool InputFilePresent(RunEvents& run, std::string_view path, Place lookup_place,
                      const OpenHooks& hooks) {
  for (int looks = 0;; ++looks) {
    const FileLookup seen = hooks.look(path);
    if (!seen.status.ok()) {
      FailureDetail detail = FailureDetail::At(std::string(path));
      detail.reason = seen.status.reason();
      run.End(Status::IoError(seen.status.dos_error(), lookup_place, std::move(detail)));
    }
    // Anything present ends the wait, but only a regular file counts: a directory of that name
    // gives false at once, an absent path only after the last look.
    if (seen.kind != EntryKind::kNone || looks == kAbsenceLooks)
      return seen.kind == EntryKind::kFile;
    hooks.pause(kAbsencePauseMs);
  }
}

}  // namespace tb
