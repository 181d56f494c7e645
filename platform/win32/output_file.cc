// SPDX-License-Identifier: GPL-3.0-or-later
// Report files on a Windows host.
//  - A name takes its new file by one MoveFileExW with MOVEFILE_REPLACE_EXISTING |
//    MOVEFILE_WRITE_THROUGH, so it is never absent and is durable when the move returns (the C
//    run-time's rename refuses an existing target). A link at the name is replaced, not followed.
//  - The old file is kept for the undo under a second name: a hard link, or a copy where the
//    file system has none.
//  - A report that a reader holds open without delete-sharing (DOSBox, the board showing it to
//    a caller) refuses the replacement for a while: each step is tried again for about a second,
//    then the commit fails with the DOS error, the old pair is put back and nothing is left.
//  - Overlapping runs commit one after the other: the commit holds a named mutex for each
//    display directory (in the Global namespace, so scheduled and interactive runs share it).
//    A run keeps each temporary open until it is committed or discarded; a later create removes
//    the side files (temporaries, kept copies) of ended runs under that mutex, which it can do
//    only for a file that nobody has open.
#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/side_name.h"
#include "platform/win32/host.h"

namespace tb {
namespace {

constexpr int kMaxNameAttempts = 100;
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

std::string SideName(const std::string& path, int attempt, std::string_view suffix) {
  return tb::SideName(path, ::GetCurrentProcessId(), attempt, suffix);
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

std::string DirectoryOf(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/:");
  if (at == std::string::npos) return ".";
  return path.substr(0, path[at] == ':' || at == 0 ? at + 1 : at);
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

// Keeps what the name holds under the backup name while the name goes on holding it: a hard
// link, or a copy where the file system has none. 0 or the DOS error.
int KeepAside(const std::string& target, const std::string& backup) {
  const std::wstring wide_target = win32::WidePath(target);
  const std::wstring wide_backup = win32::WidePath(backup);
  if (::CreateHardLinkW(wide_backup.c_str(), wide_target.c_str(), nullptr)) return 0;
  if (::CopyFileW(wide_target.c_str(), wide_backup.c_str(), TRUE)) return 0;
  return win32::DosErrorFromWin32(::GetLastError());
}

// The commit mutex of a display directory: one name for every spelling of the directory.
std::wstring MutexName(const std::string& directory) {
  std::wstring full = win32::WidePath(directory);
  const DWORD n = ::GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
  if (n != 0) {
    std::wstring buffer(n, L'\0');
    const DWORD written = ::GetFullPathNameW(full.c_str(), n, buffer.data(), nullptr);
    if (written != 0 && written < n) full.assign(buffer, 0, written);
  }
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (const wchar_t unit : full) {
    hash = (hash ^ static_cast<std::uint16_t>(unit == L'/' ? L'\\' : unit)) * 1099511628211ull;
  }
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"Global\\Tallybox-commit-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
  return name;
}

// The commit mutexes of the display directories, taken in one order by every run so that two
// runs never wait for each other. A mutex that cannot be had is passed over: runs then go
// ahead unlocked, never fail for it, and remove no debris.
class DirectoryLocks {
 public:
  explicit DirectoryLocks(std::vector<std::string> directories) {
    std::vector<std::wstring> names;
    for (const std::string& directory : directories) names.push_back(MutexName(directory));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::wstring& name : names) {
      const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
      if (mutex == nullptr) continue;
      // WAIT_ABANDONED: a run that held it was killed; the mutex is this run's now.
      const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        held_.push_back(mutex);
      else
        ::CloseHandle(mutex);
    }
    all_locked_ = held_.size() == names.size();
  }
  ~DirectoryLocks() {
    for (const HANDLE mutex : held_) {
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
    }
  }
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

  bool all_locked() const { return all_locked_; }

 private:
  std::vector<HANDLE> held_;
  bool all_locked_ = false;
};

// Removes the side files of ended runs beside the final name. A live run keeps its temporaries
// open, and kept copies exist only while their run holds the mutex, which the caller holds; so
// a side file that opens with no sharing at all has no owner, and is deleted as it closes.
void SweepDebris(const std::string& final_path) {
  const DirectoryLocks lock({DirectoryOf(final_path)});
  if (!lock.all_locked()) return;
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
  for (int attempt = 0;; ++attempt) {
    temp = SideName(final_path, attempt, kTempSuffix);
    Temporaries().Add(temp);
    const HANDLE handle = ::CreateFileW(win32::WidePath(temp).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = ::GetLastError();
    Temporaries().Remove(temp);
    ::SetLastError(error);
    if (error != ERROR_FILE_EXISTS || attempt == kMaxNameAttempts) return handle;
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
  SweepDebris(host.path);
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
  std::vector<std::string> directories;
  for (const OutputFile* file : files) directories.push_back(DirectoryOf(file->final_path_));
  const DirectoryLocks locks(directories);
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
      std::string backup;
      for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
        backup = SideName(target, attempt, kBackupSuffix);
        if (AttributesOf(backup) == INVALID_FILE_ATTRIBUTES) break;
      }
      error = WaitReplaceable(target);
      if (error == 0) error = KeepAside(target, backup);
      if (error == 0) kept[i] = std::move(backup);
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
    for (OutputFile* file : files) file->ReleaseLock();
  }
  win32::ReleaseRunLock();
  return failure;
}

}  // namespace tb
