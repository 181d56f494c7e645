// SPDX-License-Identifier: GPL-3.0-or-later
// The folder's lock file on the Windows host (platform/host_files.h, TryLockFolder): a run
// holds TALLYBOX.LCK open with no sharing at all from before the first move to after the last.
// The file is made with an access list of its own (this user, the folder's owner, SYSTEM and
// the Administrators), so no one else can open it, and so hold it; a lock file that is not a
// plain file of one name, or that belongs to anyone else, is replaced. A link at the name is
// opened as the link, never followed.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/commit_rules.h"
#include "platform/host_files.h"
#include "platform/win32/host.h"

namespace tb::host {
namespace {

std::string LockPath(const Folder& folder) {
  return folder.path + std::string(kFolderLockName);
}

// A security identifier as SDDL text; empty when there is none.
std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring copy(text);
  ::LocalFree(text);
  return copy;
}

// The user this run runs as; empty when it cannot be told.
std::wstring RunUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  const bool got = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
  ::CloseHandle(token);
  return got ? SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : std::wstring();
}

// The owner of a folder (by path) or of an open file (by handle); empty when it cannot be told.
std::wstring OwnerSid(const std::wstring* path, HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result =
      path != nullptr
          ? ::GetNamedSecurityInfoW(path->c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                    &owner, nullptr, nullptr, nullptr, &descriptor)
          : ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) return {};
  std::wstring text = SidText(owner);
  ::LocalFree(descriptor);
  return text;
}

// Those who may use a folder's lock file, as SDDL texts: SYSTEM, the Administrators, this
// run's user and the folder's owner.
std::vector<std::wstring> LockUsers(const std::string& folder_path) {
  std::vector<std::wstring> users = {L"S-1-5-18", L"S-1-5-32-544"};
  if (std::wstring user = RunUserSid(); !user.empty()) users.push_back(std::move(user));
  const std::wstring folder = win32::WidePath(folder_path + ".");
  if (std::wstring owner = OwnerSid(&folder, nullptr); !owner.empty()) users.push_back(owner);
  return users;
}

enum class Opened { kHeld, kBusy, kReplace, kNone };

// Opens the folder's lock file with no sharing at all, making it for its users alone where
// there is none; a link at the name is opened as the link, never followed. One that is not a
// plain file of one name, or whose owner is not one of its users, is removed (kReplace).
Opened OpenLockFile(Folder& folder, const std::vector<std::wstring>& users) {
  std::wstring sddl = L"D:P";
  for (const std::wstring& user : users) sddl += L"(A;;FA;;;" + user + L")";
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr))
    return Opened::kNone;
  const std::wstring wide = win32::WidePath(LockPath(folder));
  const HANDLE lock =
      ::CreateFileW(wide.c_str(), GENERIC_READ | DELETE, 0, &attributes, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD error = ::GetLastError();
  ::LocalFree(attributes.lpSecurityDescriptor);
  if (lock == INVALID_HANDLE_VALUE) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return Opened::kBusy;
    return error == ERROR_ACCESS_DENIED ? Opened::kReplace : Opened::kNone;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain =
      ::GetFileInformationByHandle(lock, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      info.nNumberOfLinks == 1;
  const std::wstring owner = OwnerSid(nullptr, lock);
  if (plain && std::find(users.begin(), users.end(), owner) != users.end()) {
    folder.lock = Handle(reinterpret_cast<Native>(lock));
    return Opened::kHeld;
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  ::SetFileInformationByHandle(lock, FileDispositionInfo, &remove, sizeof remove);
  ::CloseHandle(lock);
  return Opened::kReplace;
}

}  // namespace

LockTry TryLockFolder(Folder& folder) {
  const std::vector<std::wstring> users = LockUsers(folder.path);
  const std::wstring wide = win32::WidePath(LockPath(folder));
  for (int look = 0; look < kSideNameTries; ++look) {
    switch (OpenLockFile(folder, users)) {
      case Opened::kHeld:
        return LockTry::kTaken;
      case Opened::kBusy:
        return LockTry::kBusy;
      case Opened::kNone:
        return LockTry::kNone;
      case Opened::kReplace:
        // One this run may not open is removed where it may be; else it is passed over.
        if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        if (::DeleteFileW(wide.c_str()) || ::RemoveDirectoryW(wide.c_str())) continue;
        if (::GetLastError() == ERROR_SHARING_VIOLATION) return LockTry::kBusy;
        return LockTry::kNone;
    }
  }
  return LockTry::kNone;
}

void UnlockFolder(Folder& folder) {
  (void)folder.lock.Close(IoKind::kOther);
}

}  // namespace tb::host
