// SPDX-License-Identifier: GPL-3.0-or-later
// Input files on a Windows host. Every input is opened for reading only, sharing read, write
// and delete with every other program, so the board and the mailer can go on writing, renaming
// and shortening the files while a run reads them. "Held by another program" is an open that
// the system refuses for sharing (an exclusive open) or a file that another program has locked
// (LockFileEx): the attempt fails as the POSIX host's does for a lock, with the DOS error 32.
// The records come by large reads, as on every host (platform/record_reader.cc).
#include "platform/input_file.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "platform/win32/host.h"

namespace tb {
namespace {

// True when another program holds a lock over any part of the file: a shared lock over the
// whole file cannot be had then. When it can, it is given back at once.
bool LockedElsewhere(HANDLE handle) {
  OVERLAPPED whole{};
  if (::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    return false;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::_close(fd_);
}

// A move swaps the two, so the file this one held closes with the other one.
InputFile::InputFile(InputFile&& other) noexcept {
  *this = std::move(other);
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(open_error_, other.open_error_);
  std::swap(open_mode_, other.open_mode_);
  return *this;
}

long InputFile::Read(std::span<std::uint8_t> buffer, int& dos_error) {
  if (fd_ < 0) {
    dos_error = kErrorFileNotOpen;
    return -1;
  }
  const HANDLE handle = win32::HandleOf(fd_);
  std::size_t total = 0;
  while (total < buffer.size()) {
    const auto want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data() + total, want, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      dos_error = win32::DosErrorFromWin32(error, IoKind::kRead);
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return static_cast<long>(total);
}

long InputFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t at, int& dos_error) {
  if (fd_ < 0) {
    dos_error = kErrorFileNotOpen;
    return -1;
  }
  const HANDLE handle = win32::HandleOf(fd_);
  // A read at an offset moves a synchronous handle's position: it is put back after.
  LARGE_INTEGER position{};
  const bool kept = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
  std::size_t total = 0;
  long result = 0;
  while (total < buffer.size()) {
    const std::uint64_t offset = at + total;
    OVERLAPPED from{};
    from.Offset = static_cast<DWORD>(offset);
    from.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data() + total, want, &got, &from)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      dos_error = win32::DosErrorFromWin32(error, IoKind::kRead);
      result = -1;
      break;
    }
    if (got == 0) break;
    total += got;
  }
  if (kept) ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return result < 0 ? result : static_cast<long>(total);
}

// Windows tells no page-cache residence cheaply: a file counts as not cached, so the readers
// read it in one part, in order.
bool InputFile::Cached(std::uint64_t, std::size_t) const {
  return false;
}

int InputFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  if (::_close(std::exchange(fd_, -1)) != 0) return DosErrorFromErrno(errno);
  return 0;
}

InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode) {
  InputFile file;
  file.open_mode_ = open_mode;
  const HostPathResult host = ResolveHostPath(path_text);
  file.open_error_ = host.lookup_error != 0 ? host.lookup_error
                     : host.dos_error != 0  ? host.dos_error
                     : path_text.empty()    ? kDosFileNotFound
                                            : 0;
  if (file.open_error_ != 0) return file;
  const HANDLE handle =
      ::CreateFileW(win32::WidePath(host.path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file.open_error_ = win32::DosErrorFromWin32(::GetLastError());
    return file;
  }
  int refusal = 0;
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    refusal = kDosAccessDenied;  // DOS cannot open a device as a data file
  else if (LockedElsewhere(handle))
    refusal = kDosSharingViolation;
  if (refusal != 0) {
    ::CloseHandle(handle);
    file.open_error_ = refusal;
    return file;
  }
  file.fd_ = win32::AdoptHandle(handle, _O_RDONLY);
  if (file.fd_ < 0) file.open_error_ = 4;  // no descriptor left: too many open files
  return file;
}

bool RecordReader::CurrentSize(std::uint64_t& size) {
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(win32::HandleOf(file_.fd_), &bytes)) {
    error_ = win32::DosErrorFromWin32(::GetLastError(), IoKind::kRead);
    return false;
  }
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

}  // namespace tb
