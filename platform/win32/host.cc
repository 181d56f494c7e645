// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/host.h"

#include <io.h>

namespace tb::win32 {

// The first call only counts UTF-16 units and the second fills the string. The byte count is
// passed instead of -1, so the text needs no terminating zero and none is counted. Empty text
// returns early because the API rejects a length of zero.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::wstring WidePath(std::string_view host_path) {
  std::wstring wide = Widen(host_path);
  // MAX_PATH is 260, so 247 units pass unchanged and 248 are expanded.
  constexpr std::size_t kPlainLimit = MAX_PATH - 12;  // room for an 8.3 name, as the API wants
  if (wide.size() < kPlainLimit || wide.starts_with(L"\\\\?\\")) return wide;
  // The prefix turns off Windows's own path parsing, so dots, forward slashes and relative parts
  // must be resolved first.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // The sizing call counts the terminator and a successful second call does not; a result of n or
  // more means the path no longer fits.
  if (written == 0 || written >= n) return wide;
  full.resize(written);
  // A network path \\server\share\x becomes \\?\UNC\server\share\x.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int DosErrorFromWin32(DWORD error, IoKind kind) {
  // These cases come before the range test below because some are within it: ERROR_OUTOFMEMORY is
  // 14 and would otherwise pass through unchanged.
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return kErrorOutOfMemory;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kErrorDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kDosPathNotFound;
    case ERROR_IO_DEVICE:
      return kind == IoKind::kWrite ? 29 : kind == IoKind::kRead ? 30 : kDosAccessDenied;
    default:
      break;
  }
  if (error >= 1 && error <= 36) return static_cast<int>(error);
  // Zero also ends here, so a failure is never numbered as success.
  return kDosAccessDenied;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

HostStatus FindNames(const std::string& pattern, bool whole, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(WidePath(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return Failure(::GetLastError(), IoKind::kRead);
  do {
    names.push_back(Narrow(found.cFileName));
  } while (::FindNextFileW(search, &found));
  // Taken before FindClose, which may change the last error.
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (whole && error != ERROR_NO_MORE_FILES) return Failure(error, IoKind::kRead);
  return {};
}

HostStatus Failure(DWORD error, IoKind kind) {
  HostCause cause = HostCause::kOther;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      cause = HostCause::kNotThere;
      break;
    // Both codes lie above 36 and get the number kDosAccessDenied, so only the cause tells a taken
    // name from a refusal.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      cause = HostCause::kNameTaken;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      cause = HostCause::kHeld;
      break;
    default:
      break;
  }
  return HostStatus::Host(DosErrorFromWin32(error, kind), cause, {});
}

}  // namespace tb::win32
