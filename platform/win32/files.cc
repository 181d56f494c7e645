// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows host's rules and its primitives for looks, the path walk and input files
// (platform/host_files.h). The file system ignores case itself: a component is found by
// FindFirstFileW, which gives its spelling on disk. Every input is opened for reading only,
// sharing read, write and delete with every other program; "held by another program" is an
// open that the system refuses for sharing (an exclusive open) or a file that another program
// has locked (LockFileEx). Windows tells no page-cache residence cheaply: a file counts as not
// cached, so the readers read it in one part, in order.
#include <algorithm>

#include "platform/host_files.h"
#include "platform/win32/host.h"

namespace tb::host {

// In the order of host_files.h: the separator, the folder ends, where a last name starts, the
// root; real drives, network paths, the exact spelling as the entry; held tries and their
// pause; open files that keep their names.
const Rules kRules{'\\', "\\:", "\\/:", "\\", true, true, false, 10, 100, true};

namespace {

Kind KindOf(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kFolder : Kind::kFile;
}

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

// What opening the path reaches. Opened for no access at all, so no sharing mode of another
// program refuses it; links are followed, and a device name (NUL, CON, COM1) opens the device,
// which is no file.
HostStatus LookAtContent(const std::string& path, Entry& entry) {
  const std::wstring wide = win32::WidePath(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::Failure(::GetLastError(), IoKind::kRead);
  HostStatus looked;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    entry.kind = Kind::kOther;
  } else if (::GetFileInformationByHandle(handle, &info)) {
    entry.kind = KindOf(info.dwFileAttributes);
  } else {
    // The file went away under the open handle (wine then no longer answers for the handle):
    // the path tells what is there now.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      looked = win32::Failure(::GetLastError(), IoKind::kRead);
    else
      entry.kind = KindOf(attributes);
  }
  ::CloseHandle(handle);
  return looked;
}

}  // namespace

HostStatus CloseNative(Native native, IoKind kind) {
  if (!::CloseHandle(reinterpret_cast<HANDLE>(native)))
    return win32::Failure(::GetLastError(), kind);
  return {};
}

HostStatus LookAt(const std::string& path, Look look, Entry& entry) {
  if (look == Look::kContent) return LookAtContent(path, entry);
  const DWORD attributes = ::GetFileAttributesW(win32::WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::Failure(::GetLastError(), IoKind::kRead);
  entry = {KindOf(attributes)};
  return {};
}

HostStatus ListFolder(const std::string& path, std::vector<std::string>& names) {
  return win32::FindNames(Join(path, "*"), true, names);
}

// The file system's own lookup without regard to case, with the spelling on disk. Wildcards
// name no file, so they are never handed to the search.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name,
                                     LookupFailure& failure) {
  if (name == "." || name == "..") {
    if (IsFolder(Join(folder, name), failure)) return name;
    return std::nullopt;
  }
  if (name.find_first_of("*?") != std::string::npos) return std::nullopt;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(win32::WidePath(Join(folder, name)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    failure.Note(win32::Failure(::GetLastError(), IoKind::kRead));
    return std::nullopt;
  }
  ::FindClose(search);
  return win32::Narrow(found.cFileName);
}

HostStatus OpenForReading(const std::string& path, Handle& file) {
  const HANDLE handle =
      ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::Failure(::GetLastError());
  file = Handle(reinterpret_cast<host::Native>(handle));
  return {};
}

HostStatus CheckReadable(const Handle& file) {
  // DOS cannot open a device as a data file.
  if (::GetFileType(win32::Raw(file)) != FILE_TYPE_DISK)
    return HostStatus::Failed(kDosAccessDenied);
  return {};
}

bool HeldElsewhere(const Handle& file) {
  return LockedElsewhere(win32::Raw(file));
}

void AdviseSequential(const Handle&) {
  // Told at the open (FILE_FLAG_SEQUENTIAL_SCAN).
}

HostStatus ReadSome(const Handle& file, std::span<std::uint8_t> into,
                    std::optional<std::uint64_t> at, std::size_t& got) {
  const HANDLE handle = win32::Raw(file);
  const auto want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  DWORD read = 0;
  BOOL done;
  if (at) {
    // A read at an offset moves a synchronous handle's position: it is put back after.
    LARGE_INTEGER position{};
    const bool kept = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
    OVERLAPPED from{};
    from.Offset = static_cast<DWORD>(*at);
    from.OffsetHigh = static_cast<DWORD>(*at >> 32);
    done = ::ReadFile(handle, into.data(), want, &read, &from);
    const DWORD error = ::GetLastError();
    if (kept) ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    ::SetLastError(error);
  } else {
    done = ::ReadFile(handle, into.data(), want, &read, nullptr);
  }
  if (!done) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_HANDLE_EOF) return win32::Failure(error, IoKind::kRead);
    read = 0;
  }
  got = read;
  return {};
}

HostStatus SizeOf(const Handle& file, std::uint64_t& size) {
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(win32::Raw(file), &bytes))
    return win32::Failure(::GetLastError(), IoKind::kRead);
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return {};
}

bool Cached(const Handle&, std::uint64_t, std::size_t) {
  return false;
}

}  // namespace tb::host
