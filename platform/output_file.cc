// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace tb {
namespace {

constexpr int kMaxNameAttempts = 100;

// The temporaries again for a terminating signal, whose handler may do no more than unlink:
// fixed room, a slot filled before it is marked used and unmarked before it is reused.
constexpr std::size_t kSignalSlots = 8;
constexpr std::size_t kSignalPathRoom = 4096;
char g_signal_paths[kSignalSlots][kSignalPathRoom];
volatile std::sig_atomic_t g_signal_used[kSignalSlots];

void RemoveAtSignal() {
  for (std::size_t i = 0; i < kSignalSlots; ++i)
    if (g_signal_used[i]) ::unlink(g_signal_paths[i]);
}

void AddSignalPath(const std::string& path) {
  if (path.size() >= kSignalPathRoom) return;  // still removed at a normal exit
  for (std::size_t i = 0; i < kSignalSlots; ++i) {
    if (g_signal_used[i]) continue;
    std::memcpy(g_signal_paths[i], path.c_str(), path.size() + 1);
    g_signal_used[i] = 1;
    SetSignalCleanup(RemoveAtSignal);
    return;
  }
}

void RemoveSignalPath(const std::string& path) {
  for (std::size_t i = 0; i < kSignalSlots; ++i)
    if (g_signal_used[i] && path == g_signal_paths[i]) g_signal_used[i] = 0;
}

// Temporaries not yet committed or discarded; whatever is left when the process exits (a run
// that ends in a run-time error anywhere) or is ended by a terminating signal is removed then.
class TemporaryFiles {
 public:
  ~TemporaryFiles() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  void Add(const std::string& path) {
    paths_.push_back(path);
    AddSignalPath(path);
  }
  void Remove(const std::string& path) {
    RemoveSignalPath(path);
    for (auto it = paths_.begin(); it != paths_.end(); ++it)
      if (*it == path) {
        paths_.erase(it);
        return;
      }
  }

 private:
  std::vector<std::string> paths_;
};

TemporaryFiles& Temporaries() {
  static TemporaryFiles temporaries;
  return temporaries;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A file (or link) at the name, which the commit keeps until both files are in place. A
// directory is never moved: the rename over it fails and reports why.
bool HoldsFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A final name that is a symbolic link stands for the file it points at: that file is the one
// replaced, as a plain create would have written through the link.
std::string FollowLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target(real);
  std::free(real);
  return target;
}

// name + "." + process id + an attempt number if needed + suffix, beside the name.
std::string SideName(const std::string& path, int attempt, const char* suffix) {
  std::string name = path + "." + std::to_string(::getpid());
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return name + suffix;
}

int CreateError(int error) {
  // O_CREAT makes the file itself, so a missing entry is a directory on the way.
  if (error == ENOENT) return kDosPathNotFound;
  return DosErrorFromErrno(error);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Best effort: makes the renames themselves durable. The files are already in place, so a
// failure here changes nothing the run could still undo.
void SyncDirectory(const std::string& path) {
  const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The new file gets the permissions of the file it replaces, as a file rewritten in place
// would keep them. Best effort: the defaults are a sound second choice.
void KeepMode(int fd, const std::string& final_path) {
  struct stat st {};
  if (::stat(final_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
}

enum class Kept { kNothing, kLinked, kMovedAside };

// How the file a final name held before the commit can be put back.
struct Previous {
  Kept kept = Kept::kNothing;
  std::string backup;
};

}  // namespace

OutputFile::~OutputFile() {
  Discard();
}

int OutputFile::Create(std::string_view path_text) {
  Discard();
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.dos_error != 0) return host.dos_error;
  const std::string final_path = FollowLink(host.path);
  for (int attempt = 0;; ++attempt) {
    std::string temp = SideName(final_path, attempt, ".tmp");
    int fd;
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      KeepMode(fd, final_path);
      fd_ = fd;
      temp_path_ = std::move(temp);
      final_path_ = final_path;
      Temporaries().Add(temp_path_);
      return 0;
    }
    if (errno != EEXIST || attempt == kMaxNameAttempts) return CreateError(errno);
  }
}

int OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) return kErrorFileNotOpen;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, IoKind::kWrite);
    }
    if (n == 0) return kErrorDiskFull;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

int OutputFile::Sync() {
  if (fd_ < 0) return kErrorFileNotOpen;
  while (::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) return 0;  // a file system that has nothing to sync
    return DosErrorFromErrno(errno, IoKind::kWrite);
  }
  return 0;
}

int OutputFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  const int result = ::close(fd_);
  fd_ = -1;
  // The descriptor is gone whatever close answers; EINTR loses nothing after the sync.
  if (result != 0 && errno != EINTR) return DosErrorFromErrno(errno, IoKind::kWrite);
  return 0;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (temp_path_.empty()) return;
  ::unlink(temp_path_.c_str());
  Temporaries().Remove(temp_path_);
  temp_path_.clear();
}

namespace {

// Holds off the terminating signals while it lives, so that the files are replaced all or none.
class SignalsHeldOff {
 public:
  SignalsHeldOff() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeldOff() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

CommitFailure CommitOutputFiles(std::span<OutputFile* const> files) {
  const SignalsHeldOff held_off;
  std::vector<Previous> previous(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    Previous& before = previous[i];
    int error = 0;
    if (file.fd_ >= 0 || file.temp_path_.empty()) {
      error = kErrorFileNotOpen;
    } else {
      const std::string& target = file.final_path_;
      if (HoldsFile(target)) {
        // Keep the file the name holds, so that it can be put back if a later rename fails.
        for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
          before.backup = SideName(target, attempt, ".old");
          if (!Exists(before.backup)) break;
        }
        if (::link(target.c_str(), before.backup.c_str()) == 0)
          before.kept = Kept::kLinked;
        else if (::rename(target.c_str(), before.backup.c_str()) == 0)
          before.kept = Kept::kMovedAside;  // a file system without hard links
        else
          error = DosErrorFromErrno(errno);
      }
      if (error == 0 && ::rename(file.temp_path_.c_str(), target.c_str()) != 0) {
        error = DosErrorFromErrno(errno);
        if (before.kept == Kept::kMovedAside)
          ::rename(before.backup.c_str(), target.c_str());
        else if (before.kept == Kept::kLinked)
          ::unlink(before.backup.c_str());
        before.kept = Kept::kNothing;
      }
      if (error == 0) {
        Temporaries().Remove(file.temp_path_);
        file.temp_path_.clear();
      }
    }
    if (error != 0) {
      for (std::size_t j = i; j-- > 0;) {
        const std::string& target = files[j]->final_path_;
        if (previous[j].kept == Kept::kNothing)
          ::unlink(target.c_str());  // the name held nothing before
        else
          ::rename(previous[j].backup.c_str(), target.c_str());
      }
      for (OutputFile* other : files) other->Discard();
      return {error, i};
    }
  }
  for (const Previous& before : previous)
    if (before.kept != Kept::kNothing) ::unlink(before.backup.c_str());
  for (OutputFile* file : files) SyncDirectory(file->final_path_);
  return {};
}

}  // namespace tb
