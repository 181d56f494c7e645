// SPDX-License-Identifier: GPL-3.0-or-later
// Report files on a Windows host.
//  - A name takes its new file by one MoveFileExW with MOVEFILE_REPLACE_EXISTING |
//    MOVEFILE_WRITE_THROUGH, so it is never absent and is durable when the move returns (the C
//    run-time's rename refuses an existing target). A link at the name is replaced, not followed.
//  - The old file is kept for the undo under a second name: a hard link, or a copy where the
//    file system has none. Temporaries and kept copies have random names (side_name.h), made
//    with CREATE_NEW or their equivalents, never over a name that is there.
//  - A report that a reader holds open without delete-sharing (DOSBox, the board showing it to
//    a caller) refuses the replacement for a while: each step is tried again for about a second,
//    then the commit fails with the DOS error, the old pair is put back and nothing is left.
//  - Overlapping runs commit one after the other: a run holds the folder's lock file
//    (commit_rules.h) open with no sharing at all from before the first move to after the last.
//    The file is made with an access list of its own (this user, the folder's owner, SYSTEM and
//    the Administrators), so no one else can open it, and so hold it; a lock file that is not a
//    plain file, or that belongs to anyone else, is replaced. Another run's hold is waited for
//    the bounded time, then the run fails with the sharing violation.
//  - A run keeps each temporary open until it is committed or discarded; a later create removes
//    the side files (temporaries, kept copies) of ended runs under the folder's lock, which it
//    can do only for a file that nobody has open.
#include "platform/output_file.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/commit_rules.h"
#include "platform/file_system.h"
#include "platform/input_file.h"  // kDosSharingViolation
#include "platform/process.h"
#include "platform/side_name.h"
#include "platform/win32/host.h"

namespace tb {

// The folder of a report file, for its lock: the lock file's path, the name that every spelling
// of the folder shares, and the lock file's handle while this run holds it.
struct OutputFolder {
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder() {
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
  }

  std::string lock_path;
  std::wstring key;
  HANDLE lock = INVALID_HANDLE_VALUE;
};

namespace {

constexpr int kSharingAttempts = 10;
constexpr DWORD kSharingPauseMs = 100;

// Temporaries not yet committed or discarded; whatever is left when the process exits, or when
// the console is closed under the run, is removed then. Guarded by the run lock, which the
// console control handler holds while it cleans up.
class TemporaryFiles {
 public:
  ~TemporaryFiles() { RemoveAll(); }
  void Add(const std::string& path) {
    win32::HoldRunLock();
    paths_.push_back(path);
    SetSignalCleanup([] { Get().RemoveAll(); });
    win32::ReleaseRunLock();
  }
  void Remove(const std::string& path) {
    win32::HoldRunLock();
    std::erase(paths_, path);
    win32::ReleaseRunLock();
  }
  void RemoveAll() {
    win32::HoldRunLock();
    for (const std::string& path : paths_) ::DeleteFileW(win32::WidePath(path).c_str());
    paths_.clear();
    win32::ReleaseRunLock();
  }
  static TemporaryFiles& Get() {
    static TemporaryFiles temporaries;
    return temporaries;
  }

 private:
  std::vector<std::string> paths_;
};

TemporaryFiles& Temporaries() {
  return TemporaryFiles::Get();
}

// A number that no one can know beforehand, for a side name.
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

std::string SideName(const std::string& path, std::string_view suffix) {
  return tb::SideName(path, RandomToken(), suffix);
}

DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(win32::WidePath(path).c_str());
}

// A file at the name, which the commit keeps until both files are in place. A directory is
// never moved: the move over it fails and reports why.
bool HoldsFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The path of another name in the folder of `path`.
std::string PathBeside(const std::string& path, std::string_view name) {
  const std::size_t at = path.find_last_of("\\/:");
  return (at == std::string::npos ? std::string() : path.substr(0, at + 1)).append(name);
}

bool Refused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Tries `once` until it succeeds, again for about a second while another program's sharing
// refuses it; 0 or the DOS error of the last refusal.
template <typename Once>
int Retrying(Once once) {
  for (int attempt = 1;; ++attempt) {
    if (once()) return 0;
    const DWORD error = ::GetLastError();
    if (!Refused(error) || attempt == kSharingAttempts) return win32::DosErrorFromWin32(error);
    ::Sleep(kSharingPauseMs);
  }
}

// Moves `from` over `to`; 0 or the DOS error.
int Move(const std::string& from, const std::string& to) {
  const std::wstring wide_from = win32::WidePath(from);
  const std::wstring wide_to = win32::WidePath(to);
  return Retrying([&] {
    return ::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
}

void Remove(const std::string& path) {
  const std::wstring wide = win32::WidePath(path);
  Retrying([&] { return ::DeleteFileW(wide.c_str()) != 0; });
}

// Waits until no program holds the file open without delete-sharing, so that it can be
// replaced; 0 or the DOS error. Asked before the old file is kept under a second name, because
// a second name of a held file could not be removed again.
int WaitReplaceable(const std::string& path) {
  const std::wstring wide = win32::WidePath(path);
  return Retrying([&] {
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
  });
}

// Keeps what the name holds under a fresh kept-copy name (its name in `backup`) while the name
// goes on holding it: a hard link, or a copy where the file system has none. 0 or the DOS error.
int KeepAside(const std::string& target, std::string& backup) {
  const std::wstring wide_target = win32::WidePath(target);
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kSideNameTries && error == ERROR_FILE_EXISTS; ++attempt) {
    backup = SideName(target, kBackupSuffix);
    const std::wstring wide_backup = win32::WidePath(backup);
    if (::CreateHardLinkW(wide_backup.c_str(), wide_target.c_str(), nullptr)) return 0;
    error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      error = ERROR_FILE_EXISTS;
      continue;
    }
    if (::CopyFileW(wide_target.c_str(), wide_backup.c_str(), TRUE)) return 0;
    error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
  }
  backup.clear();
  return win32::DosErrorFromWin32(error);
}

// The name that every spelling of a folder shares: the full path of its lock file in capitals,
// for the order in which runs lock folders and to lock each folder once.
std::wstring FolderKey(const std::string& lock_path) {
  std::wstring full = win32::WidePath(lock_path);
  const DWORD n = ::GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
  if (n != 0) {
    std::wstring buffer(n, L'\0');
    const DWORD written = ::GetFullPathNameW(full.c_str(), n, buffer.data(), nullptr);
    if (written != 0 && written < n) full.assign(buffer, 0, written);
  }
  std::replace(full.begin(), full.end(), L'/', L'\\');
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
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
std::vector<std::wstring> LockUsers(const std::string& lock_path) {
  std::vector<std::wstring> users = {L"S-1-5-18", L"S-1-5-32-544"};
  if (std::wstring user = RunUserSid(); !user.empty()) users.push_back(std::move(user));
  const std::wstring folder = win32::WidePath(PathBeside(lock_path, "."));
  if (std::wstring owner = OwnerSid(&folder, nullptr); !owner.empty()) users.push_back(owner);
  return users;
}

enum class Opened { kHeld, kBusy, kReplace, kNone };

// Opens the folder's lock file with no sharing at all, making it for its users alone where
// there is none; a link at the name is opened as the link, never followed. One that is not a
// plain file of one name, or whose owner is not one of its users, is removed (kReplace).
Opened OpenLockFile(OutputFolder& folder, const std::vector<std::wstring>& users) {
  std::wstring sddl = L"D:P";
  for (const std::wstring& user : users) sddl += L"(A;;FA;;;" + user + L")";
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr))
    return Opened::kNone;
  const std::wstring wide = win32::WidePath(folder.lock_path);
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
    folder.lock = lock;
    return Opened::kHeld;
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  ::SetFileInformationByHandle(lock, FileDispositionInfo, &remove, sizeof remove);
  ::CloseHandle(lock);
  return Opened::kReplace;
}

// One attempt at the folder's lock.
LockTry TryLock(OutputFolder& folder) {
  const std::vector<std::wstring> users = LockUsers(folder.lock_path);
  const std::wstring wide = win32::WidePath(folder.lock_path);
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

// The lock files of the folders, each folder once, taken in one order by every run so that two
// runs never wait for each other; the wait for all of them is bounded (commit_rules.h). A
// folder without a lock to be had is passed over: runs then go ahead unlocked, never fail for
// it, and remove no debris.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::shared_ptr<OutputFolder>>& folders) {
    for (const std::shared_ptr<OutputFolder>& folder : folders)
      if (std::none_of(folders_.begin(), folders_.end(),
                       [&folder](const std::shared_ptr<OutputFolder>& known) {
                         return known->key == folder->key;
                       }))
        folders_.push_back(folder);
    std::sort(folders_.begin(), folders_.end(),
              [](const std::shared_ptr<OutputFolder>& a, const std::shared_ptr<OutputFolder>& b) {
                return a->key < b->key;
              });
    all_locked_ = true;
    for (const std::shared_ptr<OutputFolder>& folder : folders_) {
      const LockTry got = WaitForLock([&folder] { return TryLock(*folder); });
      if (got != LockTry::kTaken) all_locked_ = false;
      if (got == LockTry::kBusy) {
        busy_key_ = folder->key;
        return;
      }
    }
  }
  ~FolderLocks() {
    for (const std::shared_ptr<OutputFolder>& folder : folders_) {
      if (folder->lock == INVALID_HANDLE_VALUE) continue;
      ::CloseHandle(folder->lock);
      folder->lock = INVALID_HANDLE_VALUE;
    }
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  bool all_locked() const { return all_locked_; }
  bool any_busy() const { return !busy_key_.empty(); }
  // Whether another run held the folder's lock for the whole wait.
  bool Busy(const OutputFolder& folder) const { return any_busy() && folder.key == busy_key_; }

 private:
  std::vector<std::shared_ptr<OutputFolder>> folders_;
  std::wstring busy_key_;
  bool all_locked_ = false;
};

std::shared_ptr<OutputFolder> FolderOf(const std::string& final_path) {
  auto folder = std::make_shared<OutputFolder>();
  folder->lock_path = PathBeside(final_path, kFolderLockName);
  folder->key = FolderKey(folder->lock_path);
  return folder;
}

// Removes the side files of ended runs beside the final name. A live run keeps its temporaries
// open, and kept copies exist only while their run holds the mutex, which the caller holds; so
// a side file that opens with no sharing at all has no owner, and is deleted as it closes.
void SweepDebris(const std::string& final_path) {
  const std::size_t at = final_path.find_last_of("\\/:");
  const std::string directory = at == std::string::npos ? "" : final_path.substr(0, at + 1);
  const std::string name = final_path.substr(directory.size());
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(win32::WidePath(final_path + ".*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> debris;
  do {
    const std::string entry = win32::Narrow(found.cFileName);
    if (IsSideNameOf(entry, name)) debris.push_back(directory + entry);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::string& path : debris) {
    const HANDLE handle =
        ::CreateFileW(win32::WidePath(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
}

// A new file beside `final_path`, named by SideName; its name in `temp`. INVALID_HANDLE_VALUE
// with the last error set when it cannot be made.
HANDLE CreateTemporary(const std::string& final_path, std::string& temp) {
  for (int attempt = 1;; ++attempt) {
    temp = SideName(final_path, kTempSuffix);
    Temporaries().Add(temp);
    const HANDLE handle = ::CreateFileW(win32::WidePath(temp).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = ::GetLastError();
    Temporaries().Remove(temp);
    ::SetLastError(error);
    if (error != ERROR_FILE_EXISTS || attempt == kSideNameTries) return handle;
  }
}

int CreateError(DWORD error) {
  // CREATE_NEW makes the file itself, so a missing entry is a directory on the way.
  if (error == ERROR_FILE_NOT_FOUND) return kDosPathNotFound;
  return win32::DosErrorFromWin32(error);
}

}  // namespace

int OutputFile::Create(std::string_view path_text) {
  Discard();
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.dos_error != 0) return host.dos_error;
  std::shared_ptr<OutputFolder> folder = FolderOf(host.path);
  {
    const FolderLocks lock({folder});
    if (lock.any_busy()) return kDosSharingViolation;
    if (lock.all_locked()) SweepDebris(host.path);
  }
  std::string temp;
  const HANDLE handle = CreateTemporary(host.path, temp);
  if (handle == INVALID_HANDLE_VALUE) return CreateError(::GetLastError());
  // A second handle that lives until the commit or the discard: while it is open, no other
  // run's sweep can take the temporary for debris. It shares everything with this run's own
  // moves and removal.
  const HANDLE keep = ::CreateFileW(win32::WidePath(temp).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  fd_ = win32::AdoptHandle(handle, _O_WRONLY);
  lock_fd_ = keep == INVALID_HANDLE_VALUE ? -1 : win32::AdoptHandle(keep, _O_RDONLY);
  temp_path_ = std::move(temp);
  final_path_ = host.path;
  folder_ = std::move(folder);
  if (fd_ < 0) {
    Discard();
    return 4;  // no descriptor left: too many open files
  }
  return 0;
}

int OutputFile::Sync() {
  if (fd_ < 0) return kErrorFileNotOpen;
  if (!::FlushFileBuffers(win32::HandleOf(fd_)))
    return win32::DosErrorFromWin32(::GetLastError(), IoKind::kWrite);
  return 0;
}

int OutputFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  const int result = ::_close(fd_);
  fd_ = -1;
  if (result != 0) return DosErrorFromErrno(errno, IoKind::kWrite);
  return 0;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    ::_close(fd_);
    fd_ = -1;
  }
  // Before the removal: a name stays taken while any handle of its file is open. Another run's
  // sweep that comes in between only removes what this run removes anyway.
  ReleaseLock();
  if (!temp_path_.empty()) {
    Remove(temp_path_);
    Temporaries().Remove(temp_path_);
    temp_path_.clear();
  }
  folder_.reset();
}

OutputFile::~OutputFile() {
  Discard();
}

void OutputFile::ReleaseLock() {
  if (lock_fd_ < 0) return;
  ::_close(lock_fd_);
  lock_fd_ = -1;
}

CommitFailure CommitOutputFiles(std::span<OutputFile* const> files) {
  const FolderLocks locks(CommitSteps::FoldersOf(files));
  if (locks.any_busy())
    return CommitSteps::GiveUp(files,
                               [&locks](const OutputFolder& folder) { return locks.Busy(folder); });
  win32::HoldRunLock();  // the console control handler waits until the pair is in place
  std::vector<std::string> kept(files.size());  // empty: the name held nothing
  CommitFailure failure;
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    if (file.fd_ >= 0 || file.temp_path_.empty()) {
      failure = {kErrorFileNotOpen, i};
      break;
    }
    const std::string& target = file.final_path_;
    int error = 0;
    if (HoldsFile(target)) {
      error = WaitReplaceable(target);
      if (error == 0) error = KeepAside(target, kept[i]);
    }
    // One move: the name holds the old file up to the moment it holds the new one.
    if (error == 0) error = Move(file.temp_path_, target);
    if (error != 0) {
      if (!kept[i].empty()) Remove(kept[i]);
      kept[i].clear();
      failure = {error, i};
      break;
    }
    Temporaries().Remove(file.temp_path_);
    file.temp_path_.clear();
  }
  if (failure.dos_error != 0) {
    // Undo the names already replaced, the last first, once this run has none of their files
    // open: Windows replaces no name whose file is open.
    for (OutputFile* file : files) file->ReleaseLock();
    for (std::size_t j = failure.index; j-- > 0;) {
      if (kept[j].empty())
        Remove(files[j]->final_path_);  // the name held nothing before
      else
        Move(kept[j], files[j]->final_path_);
    }
    for (OutputFile* other : files) other->Discard();
  } else {
    for (const std::string& backup : kept)
      if (!backup.empty()) Remove(backup);
    for (OutputFile* file : files) {
      file->ReleaseLock();
      file->folder_.reset();
    }
  }
  win32::ReleaseRunLock();
  return failure;
}

}  // namespace tb
