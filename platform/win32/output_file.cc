// SPDX-License-Identifier: GPL-3.0-or-later
// Report files on a Windows host. A name takes its new file by MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, so it is durable when the move returns.
// A report that a reader holds open without delete-sharing (DOSBox, the board showing it to a
// caller) refuses the replacement for a while: each move is tried again for about a second,
// then the commit fails with the DOS error, the pair of the day before is put back and no
// temporary is left.
#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/win32/host.h"

namespace tb {
namespace {

constexpr int kMaxNameAttempts = 100;
constexpr int kMoveAttempts = 10;
constexpr DWORD kMovePauseMs = 100;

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

DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(win32::WidePath(path).c_str());
}

// A file at the name, which the commit keeps until both files are in place. A directory is
// never moved: the move over it fails and reports why.
bool HoldsFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// name + "." + process id + an attempt number if needed + suffix, beside the name.
std::string SideName(const std::string& path, int attempt, const char* suffix) {
  std::string name = path + "." + std::to_string(::GetCurrentProcessId());
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return name + suffix;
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
    if (!Refused(error) || attempt == kMoveAttempts) return win32::DosErrorFromWin32(error);
    ::Sleep(kMovePauseMs);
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

void Remove(const std::string& path) {
  const std::wstring wide = win32::WidePath(path);
  Retrying([&] { return ::DeleteFileW(wide.c_str()) != 0; });
}

int CreateError(DWORD error) {
  // CREATE_NEW makes the file itself, so a missing entry is a directory on the way.
  if (error == ERROR_FILE_NOT_FOUND) return kDosPathNotFound;
  return win32::DosErrorFromWin32(error);
}

// A new file beside `final_path`, named by SideName; its name in `temp`. INVALID_HANDLE_VALUE
// with the last error set when it cannot be made.
HANDLE CreateTemporary(const std::string& final_path, std::string& temp) {
  for (int attempt = 0;; ++attempt) {
    temp = SideName(final_path, attempt, ".tmp");
    const HANDLE handle = ::CreateFileW(win32::WidePath(temp).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS ||
        attempt == kMaxNameAttempts)
      return handle;
  }
}

// Where the file that a final name held before the commit is kept until the pair is in place:
// under a second name of the same file (linked), or moved aside; no backup when there was none.
struct Kept {
  std::string backup;
  bool linked = false;
};

}  // namespace

int OutputFile::Create(std::string_view path_text) {
  Discard();
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.dos_error != 0) return host.dos_error;
  std::string temp;
  const HANDLE handle = CreateTemporary(host.path, temp);
  if (handle == INVALID_HANDLE_VALUE) return CreateError(::GetLastError());
  fd_ = win32::AdoptHandle(handle, _O_WRONLY);
  if (fd_ < 0) {
    Remove(temp);
    return 4;  // no descriptor left: too many open files
  }
  temp_path_ = std::move(temp);
  final_path_ = host.path;
  Temporaries().Add(temp_path_);
  return 0;
}

int OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) return kErrorFileNotOpen;
  const HANDLE handle = win32::HandleOf(fd_);
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return win32::DosErrorFromWin32(::GetLastError(), IoKind::kWrite);
    if (written == 0) return kErrorDiskFull;
    bytes.remove_prefix(written);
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
  if (temp_path_.empty()) return;
  Remove(temp_path_);
  Temporaries().Remove(temp_path_);
  temp_path_.clear();
}

OutputFile::~OutputFile() {
  Discard();
}

CommitFailure CommitOutputFiles(std::span<OutputFile* const> files) {
  win32::HoldRunLock();  // the console control handler waits until the pair is in place
  std::vector<Kept> kept(files.size());
  CommitFailure failure;
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    if (file.fd_ >= 0 || file.temp_path_.empty()) {
      failure = {kErrorFileNotOpen, i};
      break;
    }
    const std::string& target = file.final_path_;
    std::string backup;
    int error = 0;
    if (HoldsFile(target)) {
      // Keep the file the name holds, so that it can be put back if a later move fails.
      for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
        backup = SideName(target, attempt, ".old");
        if (AttributesOf(backup) == INVALID_FILE_ATTRIBUTES) break;
      }
      error = WaitReplaceable(target);
      if (error == 0 && ::CreateHardLinkW(win32::WidePath(backup).c_str(),
                                          win32::WidePath(target).c_str(), nullptr)) {
        kept[i] = {backup, true};
      } else if (error == 0 && (error = Move(target, backup)) == 0) {
        kept[i] = {backup, false};  // a file system without hard links
      }
    }
    if (error == 0) error = Move(file.temp_path_, target);
    if (error != 0) {
      if (!kept[i].backup.empty()) {
        if (kept[i].linked)
          Remove(kept[i].backup);
        else
          Move(kept[i].backup, target);
      }
      kept[i] = {};
      failure = {error, i};
      break;
    }
    Temporaries().Remove(file.temp_path_);
    file.temp_path_.clear();
  }
  if (failure.dos_error != 0) {
    // Undo the names already replaced, the last first.
    for (std::size_t j = failure.index; j-- > 0;) {
      if (kept[j].backup.empty())
        Remove(files[j]->final_path_);  // the name held nothing before
      else
        Move(kept[j].backup, files[j]->final_path_);
    }
    for (OutputFile* other : files) other->Discard();
  } else {
    for (const Kept& before : kept)
      if (!before.backup.empty()) Remove(before.backup);
  }
  win32::ReleaseRunLock();
  return failure;
}

}  // namespace tb
