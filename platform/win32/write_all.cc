// SPDX-License-Identifier: GPL-3.0-or-later
// The one write loop on a Windows host: WriteFile on a handle (of a C run-time descriptor, or
// of a report file), the Win32 failure told as the errno value the POSIX loop would give for it.
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>

#include "platform/win32/host.h"

namespace tb {
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace

int win32::WriteHandle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return ErrnoOf(::GetLastError());
    if (written == 0) return ENOSPC;  // a write that takes nothing: a full device
    bytes.remove_prefix(written);
  }
  return 0;
}

int WriteAll(int fd, std::string_view bytes) {
  return win32::WriteHandle(win32::HandleOf(fd), bytes);
}

}  // namespace tb
