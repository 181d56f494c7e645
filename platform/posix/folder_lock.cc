// SPDX-License-Identifier: GPL-3.0-or-later
// The folder's lock file on the POSIX host (platform/host_files.h, TryLockFolder): an flock on
// TALLYBOX.LCK, a file that only those who may write the reports can open. It is made with the
// lock's mode (read and write for the folder's owner, and for its group where the group may
// write the folder; nothing for others), of the folder's group where the group may open it and
// the folder owner's when root makes it; anything else at the name is replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/commit_rules.h"
#include "platform/host_files.h"
#include "platform/posix/posix.h"

namespace tb::host {
namespace {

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
  if (!posix::SameFile(now, seen) || UsableLock(now, folder)) return true;  // looked at again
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
    if (::fstat(fd, &opened) == 0 && posix::SameFile(opened, seen) && UsableLock(opened, folder))
      return fd;
    ::close(fd);
  }
  return -1;
}

}  // namespace

LockTry TryLockFolder(Folder& folder) {
  const int folder_fd = static_cast<int>(folder.handle.native());
  if (!folder.lock.is_open()) {
    const int fd = OpenLockFile(folder_fd);
    if (fd < 0) return LockTry::kNone;
    folder.lock = Handle(fd);
  }
  const int lock_fd = static_cast<int>(folder.lock.native());
  if (posix::Flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockTry::kBusy;
    (void)folder.lock.Close(IoKind::kOther);  // a file system without locks
    return LockTry::kNone;
  }
  // The lock is the folder's only while the file still has its name: one that a run replaced
  // meanwhile is opened again.
  if (posix::StillNamed(lock_fd, folder_fd, LockName().c_str())) return LockTry::kTaken;
  (void)folder.lock.Close(IoKind::kOther);
  return LockTry::kBusy;
}

void UnlockFolder(Folder& folder) {
  posix::Flock(static_cast<int>(folder.lock.native()), LOCK_UN);
}

}  // namespace tb::host
