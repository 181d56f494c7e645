// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows sources of the platform layer share: the wide API's UTF-16 paths and texts
// made from and into the UTF-8 of the program's host paths, Win32 error codes as DOS error
// numbers and as the host's status, and the one write loop on a handle. Included only by
// platform/win32/.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_files.h"
#include "platform/host_status.h"

namespace tb::win32 {

// UTF-8 to UTF-16 and back; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A host path for the wide file API. An absolute path too long for the plain API is given the
// "\\?\" prefix, so that no path is ever cut.
std::wstring WidePath(std::string_view host_path);

// The DOS error number of a Win32 error code. Codes up to 36 are the DOS numbers themselves;
// the rest map as the POSIX host maps errno.
int DosErrorFromWin32(DWORD error, IoKind kind = IoKind::kOther);
// The status of a call that failed with `error`, numbered as `kind`: its cause is "nothing
// there" for the codes of a name that no entry has, "name taken" for an existing file, and
// "held" for a sharing or lock violation and a refused access (a file that another program
// holds, or that is being removed). Windows's words are not given.
HostStatus Failure(DWORD error, IoKind kind = IoKind::kOther);

// The HANDLE of a host handle.
inline HANDLE Raw(const host::Handle& handle) {
  return reinterpret_cast<HANDLE>(handle.native());
}

// The handle of a C run-time descriptor (the standard streams).
HANDLE HandleOf(int fd);

// The names that FindFirstFileW and FindNextFileW find for the pattern. A search whose first
// look fails is its failure; one that then ends for another reason than finding no more is a
// failure too where `whole` (a listing that must name every entry), else the names found.
HostStatus FindNames(const std::string& pattern, bool whole, std::vector<std::string>& names);

// Writes every byte to the handle, as the POSIX write loop does: 0, or the errno value of the
// failure (ENOSPC for a write that takes nothing).
int WriteHandle(HANDLE handle, std::string_view bytes);

// The lock that the console control handler's thread and the run share: held while the restore
// text changes, while the report files take their names, and by the handler while it cleans up.
void HoldRunLock();
void ReleaseRunLock();

}  // namespace tb::win32
