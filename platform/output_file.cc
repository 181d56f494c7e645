// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/side_name.h"
#include "platform/write_all.h"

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

// Holds off the terminating signals while it lives: around the making of a temporary, so that
// one is never on disk without being registered for removal, and around the commit, so that
// the files are replaced all or none.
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

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the name still names the open file: no one has removed or replaced it.
bool StillNamed(int fd, const std::string& path) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         SameFile(open_file, named);
}

int LockFile(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// A file (or link) at the name, which the commit keeps until both files are in place. A
// directory is never moved: the rename over it fails and reports why.
bool HoldsFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// name + "." + process id + an attempt number if needed + suffix, beside the name.
std::string SideName(const std::string& path, int attempt, std::string_view suffix) {
  return tb::SideName(path, static_cast<unsigned long>(::getpid()), attempt, suffix);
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

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The advisory lock of the display directories that runs take to change what the report names
// hold there: the commit of the files, and the removal of other runs' debris. Waits for another
// run that holds it (the terminating signals still end the wait). A directory that cannot be
// locked (a file system without locks) is passed over: runs then go ahead unlocked, never fail
// for it, and remove no debris there.
class DirectoryLocks {
 public:
  explicit DirectoryLocks(std::vector<std::string> directories) {
    // One order for every run, so that two runs never wait for each other.
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    std::size_t locked = 0;
    for (const std::string& directory : directories) {
      const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      opened_.push_back(fd);
      if (LockFile(fd, LOCK_EX) == 0) ++locked;
    }
    all_locked_ = locked == directories.size();
  }
  ~DirectoryLocks() {
    for (const int fd : opened_) ::close(fd);  // which releases the lock
  }
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

  bool all_locked() const { return all_locked_; }

  // Best effort: makes the renames durable, with one sync of each directory. The files are
  // already in place, so a failure here changes nothing the run could still undo.
  void Sync() const {
    for (const int fd : opened_) ::fsync(fd);
  }

 private:
  std::vector<int> opened_;
  bool all_locked_ = false;
};

// Removes a temporary or kept copy left by a run that has ended. A live run holds a lock on its
// temporaries from the moment they are made, and kept copies exist only while their run holds
// the directory lock, which the caller holds; so a file whose lock can be taken has no owner.
void RemoveIfOwnerGone(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockFile(fd, LOCK_EX | LOCK_NB) == 0 &&
      StillNamed(fd, path))
    ::unlink(path.c_str());
  ::close(fd);
}

// Removes the debris of earlier runs beside the final name: temporaries and kept copies whose
// run is no longer running. Only under the directory lock.
void SweepDebris(const std::string& final_path) {
  const std::string directory = DirectoryOf(final_path);
  const DirectoryLocks lock({directory});
  if (!lock.all_locked()) return;
  const std::string name = BaseNameOf(final_path);
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> debris;
  while (const dirent* entry = ::readdir(listing))
    if (IsSideNameOf(entry->d_name, name)) debris.push_back(directory + "/" + entry->d_name);
  ::closedir(listing);
  for (const std::string& path : debris) RemoveIfOwnerGone(path);
}

// The permission bits of the regular file the new one replaces, as a file rewritten in place
// would keep them; never set-id or sticky bits, and nothing of a link or anything else at the
// name. -1 when there is nothing to keep.
int ModeToKeep(const std::string& final_path) {
  struct stat st {};
  if (::lstat(final_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

enum class Lock { kHeld, kUnavailable, kLost };

// Locks a temporary just made, and checks that it is still the file of that name: a run that
// removes debris may have taken it for the debris of an ended run between the open and the lock.
Lock LockNewTemporary(int fd, const std::string& path) {
  if (LockFile(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? Lock::kLost : Lock::kUnavailable;
  return StillNamed(fd, path) ? Lock::kHeld : Lock::kLost;
}

// Copies what the name holds to the new name, for a file system without hard links: a regular
// file's bytes, permissions and times, or a symbolic link as a link to the same text (its target
// is never opened). Answers 0 or an errno value.
int CopyAside(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> text(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t n = ::readlink(from.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= text.size()) return ENAMETOOLONG;  // changed meanwhile
    text[static_cast<std::size_t>(n)] = '\0';
    return ::symlink(text.data(), to.c_str()) == 0 ? 0 : errno;
  }
  if (!S_ISREG(st.st_mode)) return EPERM;
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    error = WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(got)));
    if (error != 0) break;
  }
  if (error == 0) {
    ::fchmod(out, st.st_mode & 0777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(to.c_str());
  return error;
}

// Keeps what the name holds under the backup name, so that it can be put back if a later
// rename of the commit fails, while the name itself goes on holding it: a hard link, or a copy
// where the file system has none. Answers 0 or an errno value.
int KeepAside(const std::string& target, const std::string& backup) {
  if (::link(target.c_str(), backup.c_str()) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  return CopyAside(target, backup);
}

}  // namespace

OutputFile::~OutputFile() {
  Discard();
}

int OutputFile::Create(std::string_view path_text) {
  Discard();
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.dos_error != 0) return host.dos_error;
  // A link at the name is replaced by the new file, never followed.
  const std::string& final_path = host.path;
  SweepDebris(final_path);
  const int mode = ModeToKeep(final_path);
  for (int attempt = 0;; ++attempt) {
    std::string temp = SideName(final_path, attempt, kTempSuffix);
    const SignalsHeldOff held_off;
    Temporaries().Add(temp);
    int fd;
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    int error = fd < 0 ? errno : 0;
    int lock_fd = -1;
    if (fd >= 0) {
      const Lock lock = LockNewTemporary(fd, temp);
      if (lock == Lock::kLost) {
        // Another run is removing it; the name is no longer this run's to remove.
        ::close(fd);
        fd = -1;
        error = EEXIST;
      } else {
        // The lock lives on in a second descriptor until the file is committed or discarded.
        lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0) {
          error = errno;
          ::close(fd);
          ::unlink(temp.c_str());
          fd = -1;
        }
      }
    }
    if (fd < 0) {
      Temporaries().Remove(temp);
      if (error != EEXIST || attempt == kMaxNameAttempts) return CreateError(error);
      continue;
    }
    if (mode >= 0) ::fchmod(fd, static_cast<mode_t>(mode));
    fd_ = fd;
    lock_fd_ = lock_fd;
    temp_path_ = std::move(temp);
    final_path_ = final_path;
    return 0;
  }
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

void OutputFile::ReleaseLock() {
  if (lock_fd_ < 0) return;
  ::close(lock_fd_);
  lock_fd_ = -1;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    Temporaries().Remove(temp_path_);
    temp_path_.clear();
  }
  ReleaseLock();  // only once the name is gone, so that no other run takes it for debris
}

CommitFailure CommitOutputFiles(std::span<OutputFile* const> files) {
  std::vector<std::string> directories;
  for (const OutputFile* file : files) directories.push_back(DirectoryOf(file->final_path_));
  // Another run's commit is waited for with the terminating signals still open.
  const DirectoryLocks locks(directories);
  const SignalsHeldOff held_off;
  std::vector<std::string> backups(files.size());  // empty: the name held nothing
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    int error = 0;
    if (file.fd_ >= 0 || file.temp_path_.empty()) {
      error = kErrorFileNotOpen;
    } else {
      const std::string& target = file.final_path_;
      if (HoldsFile(target)) {
        std::string backup;
        for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
          backup = SideName(target, attempt, kBackupSuffix);
          if (!Exists(backup)) break;
        }
        if (const int kept = KeepAside(target, backup))
          error = DosErrorFromErrno(kept);
        else
          backups[i] = std::move(backup);
      }
      // One rename: the name holds the old file up to the moment it holds the new one.
      if (error == 0 && ::rename(file.temp_path_.c_str(), target.c_str()) != 0) {
        error = DosErrorFromErrno(errno);
        if (!backups[i].empty()) ::unlink(backups[i].c_str());
        backups[i].clear();
      }
      if (error == 0) {
        Temporaries().Remove(file.temp_path_);
        file.temp_path_.clear();
      }
    }
    if (error != 0) {
      for (std::size_t j = i; j-- > 0;) {
        const std::string& target = files[j]->final_path_;
        if (backups[j].empty())
          ::unlink(target.c_str());  // the name held nothing before
        else
          ::rename(backups[j].c_str(), target.c_str());
      }
      for (OutputFile* other : files) other->Discard();
      return {error, i};
    }
  }
  // The renames are made durable before the kept copies go: a sync that also had to carry
  // their removal (the old files' blocks freed) would take several times as long. A kept copy
  // that a crash brings back is debris that the next run removes.
  locks.Sync();
  for (const std::string& backup : backups)
    if (!backup.empty()) ::unlink(backup.c_str());
  for (OutputFile* file : files) file->ReleaseLock();
  return {};
}

}  // namespace tb
