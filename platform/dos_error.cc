// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos_error.h"

#include <cerrno>
#include <system_error>

namespace tb {

int DosErrorFromErrno(int error, IoKind kind) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return 4;
    case EBADF:
      return 6;
    case EIO:
      // The same errno gets a different number by operation: 29 for a write, 30 for a read, 5 for
      // anything else.
      return kind == IoKind::kWrite ? 29 : kind == IoKind::kRead ? 30 : 5;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kErrorDiskFull;
    case ENOMEM:
      return kErrorOutOfMemory;
    default:
      return kDosAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY and the rest
  }
}

std::string HostErrorText(int error) {
  return std::generic_category().message(error);
}

HostStatus ErrnoFailure(int error, IoKind kind) {
  // The cause keeps apart what the number merges: EEXIST falls to the default 5, like EACCES, but
  // is marked kNameTaken. LookupFailure::Note ignores kNotThere, so a missing entry does not count
  // as a failed look.
  HostCause cause = HostCause::kOther;
  if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG)
    cause = HostCause::kNotThere;
  else if (error == EEXIST)
    cause = HostCause::kNameTaken;
  return HostStatus::Host(DosErrorFromErrno(error, kind), cause, HostErrorText(error));
}

}  // namespace tb
