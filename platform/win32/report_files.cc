// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows host's primitives for report files and their folder (platform/host_files.h).
// Windows has no calls relative to an open folder: each entry is named by the folder's path
// and its name. A name takes its new file by one MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH, so it is never absent and is durable when the move returns (the C
// run-time's rename refuses an existing target); a link at the name is replaced, not followed.
// Side files are made with CREATE_NEW or its equivalents, never over a name that is there. A
// run keeps each temporary open until it is committed or discarded (its mark), and a side file
// that opens with no sharing at all has no owner.
// clang-format off
#include "platform/win32/host.h"  // windows.h, which ntsecapi.h needs first
#include <ntsecapi.h>
// clang-format on

#include <algorithm>
#include <cerrno>

#include "platform/commit_rules.h"
#include "platform/host_files.h"

namespace tb::host {
namespace {

std::wstring PathIn(const Folder& folder, const std::string& name) {
  return win32::WidePath(folder.path + name);
}

// The name that every spelling of a folder shares: the full path of its lock file in capitals,
// for the order in which runs lock folders and to lock each folder once; each UTF-16 unit in
// two bytes, the more significant first, so that keys are in the order of the paths' units.
std::string FolderKey(const std::string& lock_path) {
  std::wstring full = win32::WidePath(lock_path);
  const DWORD n = ::GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
  if (n != 0) {
    std::wstring buffer(n, L'\0');
    const DWORD written = ::GetFullPathNameW(full.c_str(), n, buffer.data(), nullptr);
    if (written != 0 && written < n) full.assign(buffer, 0, written);
  }
  std::replace(full.begin(), full.end(), L'/', L'\\');
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  std::string key;
  for (const wchar_t unit : full) {
    key += static_cast<char>((unit >> 8) & 0xFF);
    key += static_cast<char>(unit & 0xFF);
  }
  return key;
}

HostStatus Done(BOOL done, IoKind kind = IoKind::kOther) {
  if (!done) return win32::Failure(::GetLastError(), kind);
  return {};
}

}  // namespace

std::string FolderPath(std::string_view prefix) {
  return std::string(prefix);  // names are appended to it as they are
}

HostStatus OpenFolder(Folder& folder) {
  folder.key = FolderKey(folder.path + std::string(kFolderLockName));
  return {};
}

HostStatus ListOpenFolder(Folder& folder, std::string_view start, std::vector<std::string>& names) {
  // A listing cut short hands out the names found.
  return win32::FindNames(folder.path + std::string(start) + ".*", false, names);
}

void RemoveIfUnowned(Folder& folder, const std::string& name) {
  // Deleted as it closes, only when nobody has it open.
  const HANDLE handle =
      ::CreateFileW(PathIn(folder, name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

std::optional<Kind> KindIn(Folder& folder, const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(PathIn(folder, name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kFolder : Kind::kFile;
}

std::uint32_t PermissionsFor(Folder&, const std::string&) {
  return 0;  // a new file takes the folder's access list
}

void GivePermissions(const Handle&, std::uint32_t) {}

HostStatus CreateExclusive(Folder& folder, const std::string& name, Handle& file) {
  const HANDLE handle = ::CreateFileW(PathIn(folder, name).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::Failure(::GetLastError());
  file = Handle(reinterpret_cast<Native>(handle));
  return {};
}

HostStatus MarkLive(Folder& folder, const std::string& name, const Handle&, Handle& mark) {
  // A second handle that lives until the commit or the discard: while it is open, no other
  // run's sweep can take the temporary for debris. It shares everything with this run's own
  // moves and removal. Without it, the file goes on unmarked.
  const HANDLE keep = ::CreateFileW(PathIn(folder, name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (keep != INVALID_HANDLE_VALUE) mark = Handle(reinterpret_cast<Native>(keep));
  return {};
}

HostStatus Replaceable(Folder& folder, const std::string& name) {
  // A report that a reader holds open without delete-sharing (DOSBox, the board showing it to
  // a caller) refuses its replacement while it does; a second name of such a file could not be
  // removed again, so this is asked before the old file is kept aside.
  const HANDLE handle = ::CreateFileW(PathIn(folder, name).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::Failure(::GetLastError());
  ::CloseHandle(handle);
  return {};
}

HostStatus Link(Folder& folder, const std::string& from, const std::string& to) {
  return Done(::CreateHardLinkW(PathIn(folder, to).c_str(), PathIn(folder, from).c_str(), nullptr));
}

HostStatus CopyAside(Folder& folder, const std::string& from, const std::string& to) {
  return Done(::CopyFileW(PathIn(folder, from).c_str(), PathIn(folder, to).c_str(), TRUE));
}

HostStatus Rename(Folder& folder, const std::string& from, const std::string& to) {
  return Done(::MoveFileExW(PathIn(folder, from).c_str(), PathIn(folder, to).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

HostStatus Remove(Folder& folder, const std::string& name) {
  return Done(::DeleteFileW(PathIn(folder, name).c_str()));
}

void SyncFolder(Folder&) {
  // Each move was durable when it returned (MOVEFILE_WRITE_THROUGH).
}

HostStatus WriteAll(const Handle& file, std::string_view bytes) {
  if (const int error = win32::WriteHandle(win32::Raw(file), bytes); error != 0)
    return ErrnoFailure(error, IoKind::kWrite);
  return {};
}

HostStatus SyncFile(const Handle& file) {
  return Done(::FlushFileBuffers(win32::Raw(file)), IoKind::kWrite);
}

std::uint64_t RandomToken() {
  std::uint64_t token = 0;
  if (!RtlGenRandom(&token, sizeof token)) {
    // Without the system's generator the name is still made exclusively, only not secret.
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    token =
        static_cast<std::uint64_t>(now.QuadPart) * 0x9e3779b97f4a7c15ull ^ ::GetCurrentProcessId();
  }
  return token;
}

std::string SignalName(const Folder& folder, const std::string& name) {
  return folder.path + name;  // removed by its path
}

void RemoveAtSignal(Native, const char* signal_name) {
  ::DeleteFileW(win32::WidePath(signal_name).c_str());
}

}  // namespace tb::host
