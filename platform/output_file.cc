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
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/commit_rules.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/input_file.h"  // kDosSharingViolation
#include "platform/process.h"
#include "platform/side_name.h"
#include "platform/write_all.h"

namespace tb {

// A directory of report files, opened once for the files that are committed together.
struct OutputFolder {
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder() {
    if (lock_fd >= 0) ::close(lock_fd);
    if (fd >= 0) ::close(fd);
  }

  std::string path;  // its host path, as the files were named
  int fd = -1;
  int lock_fd = -1;  // its lock file, opened when first needed
};

namespace {

// A number that no one can know beforehand, for a side name.
std::uint64_t RandomToken() {
  std::uint64_t token = 0;
  if (::getentropy(&token, sizeof token) == 0) return token;
  std::random_device device;  // where the system call is missing
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The temporaries again for a terminating signal, whose handler may do no more than unlink:
// fixed room, a slot filled before it is marked used and unmarked before it is reused.
constexpr std::size_t kSignalSlots = 8;
constexpr std::size_t kSignalNameRoom = 512;
struct SignalSlot {
  volatile std::sig_atomic_t used;
  int folder;
  char name[kSignalNameRoom];
};
SignalSlot g_signal_slots[kSignalSlots];

void RemoveAtSignal() {
  for (SignalSlot& slot : g_signal_slots)
    if (slot.used) ::unlinkat(slot.folder, slot.name, 0);
}

void AddSignalSlot(int folder, const std::string& name) {
  if (name.size() >= kSignalNameRoom) return;  // still removed at a normal exit
  for (SignalSlot& slot : g_signal_slots) {
    if (slot.used) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used = 1;
    SetSignalCleanup(RemoveAtSignal);
    return;
  }
}

void RemoveSignalSlot(int folder, const std::string& name) {
  for (SignalSlot& slot : g_signal_slots)
    if (slot.used && slot.folder == folder && name == slot.name) slot.used = 0;
}

// Temporaries not yet committed or discarded; whatever is left when the process exits (a run
// that ends in a run-time error anywhere) or is ended by a terminating signal is removed then.
class TemporaryFiles {
 public:
  ~TemporaryFiles() {
    for (const Entry& entry : entries_) ::unlinkat(entry.folder->fd, entry.name.c_str(), 0);
  }
  void Add(const std::shared_ptr<OutputFolder>& folder, const std::string& name) {
    entries_.push_back({folder, name});
    AddSignalSlot(folder->fd, name);
  }
  void Remove(const OutputFolder& folder, const std::string& name) {
    RemoveSignalSlot(folder.fd, name);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->folder.get() == &folder && it->name == name) {
        entries_.erase(it);
        return;
      }
  }

 private:
  struct Entry {
    std::shared_ptr<OutputFolder> folder;
    std::string name;
  };
  std::vector<Entry> entries_;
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
  SignalsHeldOff() { HoldOffTerminatingSignals(); }
  ~SignalsHeldOff() { ReleaseTerminatingSignals(); }
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the name in the folder still names the open file: no one has removed or
// replaced it.
bool StillNamed(int fd, int folder, const std::string& name) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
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
bool HoldsFile(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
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

// The host path of another name in the directory of `path`.
std::string PathBeside(const std::string& path, const std::string& name) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// The folders of the files not yet committed or discarded: a second file in a folder shares
// the first one's open folder, so that the files of a commit stay in one folder.
std::vector<std::weak_ptr<OutputFolder>>& OpenFolders() {
  static std::vector<std::weak_ptr<OutputFolder>> folders;
  return folders;
}

int OpenFolder(const std::string& path, std::shared_ptr<OutputFolder>& folder) {
  std::vector<std::weak_ptr<OutputFolder>>& open = OpenFolders();
  std::erase_if(open, [](const std::weak_ptr<OutputFolder>& known) { return known.expired(); });
  for (const std::weak_ptr<OutputFolder>& known : open) {
    folder = known.lock();
    if (folder && folder->path == path) return 0;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
#ifdef O_PATH
  // A folder that may be written but not listed: its files are still made relative to it.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) {
    folder.reset();
    return errno == ENOENT || errno == ENOTDIR ? kDosPathNotFound : DosErrorFromErrno(errno);
  }
  folder = std::make_shared<OutputFolder>();
  folder->path = path;
  folder->fd = fd;
  open.push_back(folder);
  return 0;
}

// The mode of a folder's lock file: read and write for the folder's owner, and for its group
// where the group may write the folder (several nodes run as users of one group); nothing for
// others, so that no one who may not write the reports can open the file and hold its lock.
mode_t LockMode(const struct stat& folder) {
  return S_IRUSR | S_IWUSR | ((folder.st_mode & S_IWGRP) != 0 ? S_IRGRP | S_IWGRP : 0);
}

// A lock file that runs may use: a regular file of one name, of exactly the lock's mode, of the
// folder's group where the group may open it, and the folder owner's where anyone may make
// files in the folder. Anything else at the name is replaced.
bool UsableLock(const struct stat& lock, const struct stat& folder) {
  const mode_t mode = LockMode(folder);
  if (!S_ISREG(lock.st_mode) || lock.st_nlink != 1 || (lock.st_mode & 07777) != mode) return false;
  if ((mode & S_IRGRP) != 0 && lock.st_gid != folder.st_gid) return false;
  return (folder.st_mode & S_IWOTH) == 0 || lock.st_uid == folder.st_uid;
}

const std::string& LockName() {
  static const std::string name(kFolderLockName);
  return name;
}

// Removes what stands at the lock's name, if it is still what the run looked at and still may
// not be used (another run may have been making it meanwhile).
bool RemoveLockEntry(int folder_fd, const struct stat& folder, const struct stat& seen) {
  struct stat now {};
  if (::fstatat(folder_fd, LockName().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!SameFile(now, seen) || UsableLock(now, folder)) return true;  // looked at again
  return ::unlinkat(folder_fd, LockName().c_str(), S_ISDIR(now.st_mode) ? AT_REMOVEDIR : 0) == 0 ||
         errno == ENOENT;
}

constexpr int kLookAgain = -2;

// Makes the folder's lock file: the folder's owner and group when made by root, so that root's
// runs and the board's share it. -1 when this run can make none that runs may use.
int CreateLockFile(int folder_fd, const struct stat& folder) {
  const int fd = ::openat(folder_fd, LockName().c_str(),
                          O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return errno == EEXIST ? kLookAgain : -1;
  const mode_t mode = LockMode(folder);
  // Whether the owner and the mode took is what the file's own stat below tells: the results are
  // kept only because the checked build insists that fchown's be taken.
  [[maybe_unused]] int owned = 0;
  if (::geteuid() == 0)
    owned = ::fchown(fd, folder.st_uid, folder.st_gid);
  else if ((mode & S_IRGRP) != 0)
    owned = ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid);
  (void)::fchmod(fd, mode);
  struct stat made {};
  if (::fstat(fd, &made) == 0 && UsableLock(made, folder)) return fd;
  // Not a lock file the runs may use (a user outside the folder's group): none is left.
  RemoveLockEntry(folder_fd, folder, made);
  ::close(fd);
  return -1;
}

// Opens the folder's lock file, without following a link: makes it where there is none, and
// replaces one that runs may not use. -1 when there is none this run can use: it cannot make
// one, or may not open or replace the one there.
int OpenLockFile(int folder_fd) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return -1;
  for (int look = 0; look < kSideNameTries; ++look) {
    struct stat seen {};
    if (::fstatat(folder_fd, LockName().c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      const int fd = CreateLockFile(folder_fd, folder);
      if (fd == kLookAgain) continue;
      return fd;
    }
    if (!UsableLock(seen, folder)) {
      if (!RemoveLockEntry(folder_fd, folder, seen)) return -1;
      continue;
    }
    const int fd =
        ::openat(folder_fd, LockName().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // replaced meanwhile
      return -1;  // one of another writer's that this run may not open
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && SameFile(opened, seen) && UsableLock(opened, folder))
      return fd;
    ::close(fd);
  }
  return -1;
}

// One attempt at the folder's lock.
LockTry TryLock(OutputFolder& folder) {
  if (folder.lock_fd < 0) folder.lock_fd = OpenLockFile(folder.fd);
  if (folder.lock_fd < 0) return LockTry::kNone;
  if (LockFile(folder.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockTry::kBusy;
    ::close(folder.lock_fd);  // a file system without locks
    folder.lock_fd = -1;
    return LockTry::kNone;
  }
  // The lock is the folder's only while the file still has its name: one that a run replaced
  // meanwhile is opened again.
  if (StillNamed(folder.lock_fd, folder.fd, LockName())) return LockTry::kTaken;
  ::close(folder.lock_fd);
  folder.lock_fd = -1;
  return LockTry::kBusy;
}

// The locks of the folders that runs take to change what the report names hold there: the
// commit of the files, and the removal of other runs' debris. Each folder is locked once, in
// the order of its device and inode numbers, which every run shares, so that two runs never
// wait for each other; the wait for all of them is bounded (commit_rules.h). Terminating
// signals still end the wait. A folder passed over (no lock to be had) is left unlocked.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::shared_ptr<OutputFolder>>& folders) {
    for (const std::shared_ptr<OutputFolder>& folder : folders) {
      struct stat st {};
      if (::fstat(folder->fd, &st) == 0) folders_.push_back({st.st_dev, st.st_ino, folder});
    }
    std::sort(folders_.begin(), folders_.end(), [](const Keyed& a, const Keyed& b) {
      return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino);
    });
    folders_.erase(std::unique(folders_.begin(), folders_.end(),
                               [](const Keyed& a, const Keyed& b) {
                                 return a.dev == b.dev && a.ino == b.ino;
                               }),
                   folders_.end());
    all_locked_ = folders_.size() == folders.size();
    for (Keyed& keyed : folders_) {
      const LockTry got = WaitForLock([&keyed] { return TryLock(*keyed.folder); });
      if (got == LockTry::kBusy) {
        busy_ = &keyed;
        all_locked_ = false;
        return;
      }
      keyed.locked = got == LockTry::kTaken;
      if (!keyed.locked) all_locked_ = false;
    }
  }
  ~FolderLocks() {
    for (const Keyed& keyed : folders_)
      if (keyed.locked) LockFile(keyed.folder->lock_fd, LOCK_UN);
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  bool all_locked() const { return all_locked_; }

  // Whether another run held the lock of the folder for the whole wait.
  bool Busy(const OutputFolder& folder) const {
    struct stat st {};
    return busy_ != nullptr && ::fstat(folder.fd, &st) == 0 && st.st_dev == busy_->dev &&
           st.st_ino == busy_->ino;
  }
  bool any_busy() const { return busy_ != nullptr; }

 private:
  struct Keyed {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<OutputFolder> folder;
    bool locked = false;
  };
  std::vector<Keyed> folders_;
  const Keyed* busy_ = nullptr;
  bool all_locked_ = false;
};

// Removes a temporary or kept copy left by a run that has ended. A live run holds a lock on its
// temporaries from the moment they are made, and kept copies exist only while their run holds
// the folder's lock, which the caller holds; so a file whose lock can be taken has no owner.
void RemoveIfOwnerGone(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockFile(fd, LOCK_EX | LOCK_NB) == 0 &&
      StillNamed(fd, folder, name))
    ::unlinkat(folder, name.c_str(), 0);
  ::close(fd);
}

// Removes the debris of earlier runs beside the final name: temporaries and kept copies whose
// run is no longer running. Only under the folder's lock.
void SweepDebris(const OutputFolder& folder, const std::string& name) {
  const int listing_fd = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> debris;
  while (const dirent* entry = ::readdir(listing))
    if (IsSideNameOf(entry->d_name, name)) debris.emplace_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& entry : debris) RemoveIfOwnerGone(folder.fd, entry);
}

// The permission bits of the regular file the new one replaces, as a file rewritten in place
// would keep them; never set-id or sticky bits, and nothing of a link or anything else at the
// name. Without one, those of a new file.
mode_t ModeOfNewFile(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777;
  const mode_t mask = ::umask(0);  // the only way to read it; no other thread makes files now
  ::umask(mask);
  return 0666 & ~mask;
}

enum class Lock { kHeld, kUnavailable, kLost };

// Locks a temporary just made, and checks that it is still the file of that name: a run that
// removes debris may have taken it for the debris of an ended run between the open and the lock.
Lock LockNewTemporary(int fd, int folder, const std::string& name) {
  if (LockFile(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? Lock::kLost : Lock::kUnavailable;
  return StillNamed(fd, folder, name) ? Lock::kHeld : Lock::kLost;
}

// Copies what the name holds to the new name in the same folder, for a file system without
// hard links: a regular file's bytes, permissions and times, or a symbolic link as a link to the
// same text (its target is never opened). Answers 0 or an errno value.
int CopyAside(int folder, const std::string& from, const std::string& to) {
  struct stat st {};
  if (::fstatat(folder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> text(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t n = ::readlinkat(folder, from.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= text.size()) return ENAMETOOLONG;  // changed meanwhile
    text[static_cast<std::size_t>(n)] = '\0';
    return ::symlinkat(text.data(), folder, to.c_str()) == 0 ? 0 : errno;
  }
  if (!S_ISREG(st.st_mode)) return EPERM;
  const int in = ::openat(folder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::openat(folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           S_IRUSR | S_IWUSR);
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
  if (error != 0) ::unlinkat(folder, to.c_str(), 0);
  return error;
}

// Keeps what the name holds under a fresh kept-copy name (its name in `backup`), so that it can
// be put back if a later rename of the commit fails, while the name itself goes on holding it:
// a hard link, or a copy where the file system has none. Answers 0 or an errno value.
int KeepAside(int folder, const std::string& target, std::string& backup) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kSideNameTries && error == EEXIST; ++attempt) {
    backup = SideName(target, RandomToken(), kBackupSuffix);
    if (::linkat(folder, target.c_str(), folder, backup.c_str(), 0) == 0) return 0;
    error = errno == EEXIST ? EEXIST : CopyAside(folder, target, backup);
  }
  if (error != 0) backup.clear();
  return error;
}

}  // namespace

// After the renames of a commit, in each folder: the renames made durable with one sync of the
// folder, then the kept copies of its files (`kept`, by file; empty for none) removed. The
// renames are made durable before the kept copies go: a sync that also had to carry their
// removal (the old files' blocks freed) would take several times as long. A kept copy that a
// crash brings back is debris that the next run removes. Best effort: the files are already in
// place, so a failure here changes nothing the run could still undo. The folders at once: the
// first on this thread, each other one on a thread of its own (on this thread after the first,
// where no thread can be had).
void FinishFolders(const std::vector<int>& folder_of_file, const std::vector<std::string>& kept) {
  std::vector<int> folders;  // in the order of their first file
  for (const int folder : folder_of_file)
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  const auto finish = [&folder_of_file, &kept](int folder) {
    ::fsync(folder);
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (folder_of_file[i] == folder && !kept[i].empty()) ::unlinkat(folder, kept[i].c_str(), 0);
  };
  std::vector<std::thread> others;
  std::vector<int> here;
  for (std::size_t i = 1; i < folders.size(); ++i) {
    try {
      others.emplace_back(finish, folders[i]);
    } catch (const std::system_error&) {
      here.push_back(folders[i]);
    }
  }
  if (!folders.empty()) finish(folders[0]);
  for (const int folder : here) finish(folder);
  for (std::thread& other : others) other.join();
}

OutputFile::~OutputFile() {
  Discard();
}

int OutputFile::Create(std::string_view path_text) {
  Discard();
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.dos_error != 0) return host.dos_error;
  // A link at the name is replaced by the new file, never followed.
  const std::string& final_path = host.path;
  std::shared_ptr<OutputFolder> folder;
  if (const int error = OpenFolder(DirectoryOf(final_path), folder); error != 0) return error;
  const std::string name = BaseNameOf(final_path);
  {
    const FolderLocks lock({folder});
    if (lock.any_busy()) return kDosSharingViolation;
    if (lock.all_locked()) SweepDebris(*folder, name);
  }
  const mode_t mode = ModeOfNewFile(folder->fd, name);
  for (int attempt = 1;; ++attempt) {
    std::string temp = SideName(name, RandomToken(), kTempSuffix);
    const SignalsHeldOff held_off;
    Temporaries().Add(folder, temp);
    // Made for this run's user alone, until it holds the lock that tells other runs it lives.
    int fd;
    do {
      fd = ::openat(folder->fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    int error = fd < 0 ? errno : 0;
    int lock_fd = -1;
    if (fd >= 0) {
      const Lock lock = LockNewTemporary(fd, folder->fd, temp);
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
          ::unlinkat(folder->fd, temp.c_str(), 0);
          fd = -1;
        }
      }
    }
    if (fd < 0) {
      Temporaries().Remove(*folder, temp);
      if (error != EEXIST || attempt == kSideNameTries) return CreateError(error);
      continue;
    }
    ::fchmod(fd, mode);
    fd_ = fd;
    lock_fd_ = lock_fd;
    folder_ = std::move(folder);
    temp_path_ = PathBeside(final_path, temp);
    temp_name_ = std::move(temp);
    final_name_ = name;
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
  if (!temp_name_.empty()) {
    ::unlinkat(folder_->fd, temp_name_.c_str(), 0);
    Temporaries().Remove(*folder_, temp_name_);
    temp_name_.clear();
    temp_path_.clear();
  }
  ReleaseLock();  // only once the name is gone, so that no other run takes it for debris
  folder_.reset();
}

CommitFailure CommitOutputFiles(std::span<OutputFile* const> files) {
  // Another run's commit is waited for with the terminating signals still open.
  const FolderLocks locks(CommitSteps::FoldersOf(files));
  if (locks.any_busy())
    return CommitSteps::GiveUp(files,
                               [&locks](const OutputFolder& folder) { return locks.Busy(folder); });
  const SignalsHeldOff held_off;
  std::vector<std::string> backups(files.size());  // empty: the name held nothing
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    int error = 0;
    if (file.fd_ >= 0 || file.temp_name_.empty()) {
      error = kErrorFileNotOpen;
    } else {
      const int folder = file.folder_->fd;
      const std::string& target = file.final_name_;
      if (HoldsFile(folder, target)) {
        if (const int kept = KeepAside(folder, target, backups[i])) error = DosErrorFromErrno(kept);
      }
      // One rename: the name holds the old file up to the moment it holds the new one.
      if (error == 0 && ::renameat(folder, file.temp_name_.c_str(), folder, target.c_str()) != 0) {
        error = DosErrorFromErrno(errno);
        if (!backups[i].empty()) ::unlinkat(folder, backups[i].c_str(), 0);
        backups[i].clear();
      }
      if (error == 0) {
        Temporaries().Remove(*file.folder_, file.temp_name_);
        file.temp_name_.clear();
        file.temp_path_.clear();
      }
    }
    if (error != 0) {
      for (std::size_t j = i; j-- > 0;) {
        const int folder = files[j]->folder_->fd;
        const std::string& target = files[j]->final_name_;
        if (backups[j].empty())
          ::unlinkat(folder, target.c_str(), 0);  // the name held nothing before
        else
          ::renameat(folder, backups[j].c_str(), folder, target.c_str());
      }
      for (OutputFile* other : files) other->Discard();
      return {error, i};
    }
  }
  std::vector<int> folder_of_file;
  for (const OutputFile* file : files) folder_of_file.push_back(file->folder_->fd);
  FinishFolders(folder_of_file, backups);
  for (OutputFile* file : files) {
    file->ReleaseLock();
    file->folder_.reset();
  }
  return {};
}

}  // namespace tb
