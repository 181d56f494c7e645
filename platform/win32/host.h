// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows sources of the platform layer share: the wide API's UTF-16 paths and texts
// made from and into the UTF-8 of the program's host paths, and Win32 error codes as DOS error
// numbers. Included only by platform/win32/.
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

#include "platform/dos_error.h"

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

// Converts a C runtime descriptor made by AdoptHandle back to its handle.
HANDLE HandleOf(int fd);
// Makes a binary-mode C runtime descriptor that owns the handle (closed by _close); -1 when the
// run-time has no room, and then the handle is closed.
int AdoptHandle(HANDLE handle, int flags);

// The lock that the console control handler's thread and the run share: held while the restore
// text changes, while the report files take their names, and by the handler while it cleans up.
void HoldRunLock();
void ReleaseRunLock();

}  // namespace tb::win32
