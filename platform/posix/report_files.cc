// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX host's primitives for report files and their folder (platform/host_files.h): the
// folder opened once, every entry named relative to it by the *at calls, a live side file
// marked by a flock that its run holds, permission bits kept, and renames made durable with a
// sync of the folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/host_files.h"
#include "platform/posix/posix.h"
#include "platform/write_all.h"

namespace tb::host {
namespace {

int FolderFd(const Folder& folder) {
  return posix::Fd(folder.handle);
}

// The folder's device and inode numbers, each in eight bytes, the most significant first: the
// keys of two folders are in the order of their numbers.
std::string KeyOf(const struct stat& st) {
  std::string key;
  for (const std::uint64_t number :
       {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)})
    for (int shift = 56; shift >= 0; shift -= 8) key += static_cast<char>((number >> shift) & 0xFF);
  return key;
}

// Copies a regular file's bytes into a new file of the folder; 0 or an errno value. The copy
// gets the file's permission bits and times.
int CopyBytes(int folder, const std::string& from, const std::string& to, const struct stat& st) {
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
    error = tb::WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(got)));
    if (error != 0) break;
  }
  if (error == 0) {
    ::fchmod(out, st.st_mode & 0777);
    const posix::Times kept = posix::TimesOf(st);
    const struct timespec times[2] = {kept.accessed, kept.modified};
    ::futimens(out, times);
  }
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) ::unlinkat(folder, to.c_str(), 0);
  return error;
}

}  // namespace

std::string FolderPath(std::string_view prefix) {
  if (prefix.empty()) return ".";
  if (prefix.size() == 1) return std::string(prefix);  // the root
  return std::string(prefix.substr(0, prefix.size() - 1));
}

HostStatus OpenFolder(Folder& folder) {
  int fd;
  do {
    fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
#if defined(TALLYBOX_HAVE_O_PATH)
  // A folder that may be written but not listed: its files are still made relative to it.
  if (fd < 0 && errno == EACCES) fd = ::open(folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
  if (fd < 0 && errno == EACCES)
    fd = ::open(folder.path.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) {
    const int error = errno;
    return error == ENOENT || error == ENOTDIR ? HostStatus::Failed(kDosPathNotFound)
                                               : ErrnoFailure(error);
  }
  folder.handle = Handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) == 0) folder.key = KeyOf(st);
  return {};
}

HostStatus ListOpenFolder(Folder& folder, std::string_view, std::vector<std::string>& names) {
  const int listing_fd = ::openat(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return ErrnoFailure(errno, IoKind::kRead);
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listing_fd);
    return ErrnoFailure(error, IoKind::kRead);
  }
  // A listing cut short hands out the names read.
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return {};
}

void RemoveIfUnowned(Folder& folder, const std::string& name) {
  // A live run holds a lock on its side files from the moment they are made; a file whose
  // lock can be taken has no owner.
  const int fd =
      ::openat(FolderFd(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && posix::Flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      posix::StillNamed(fd, FolderFd(folder), name.c_str()))
    ::unlinkat(FolderFd(folder), name.c_str(), 0);
  ::close(fd);
}

std::optional<Kind> KindIn(Folder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return posix::KindOf(st);
}

// The permission bits of the regular file the new one replaces, as a file rewritten in place
// would keep them; never set-id or sticky bits, and nothing of a link or anything else at the
// name. Without one, those of a new file.
std::uint32_t PermissionsFor(Folder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode))
    return st.st_mode & 0777;
  const mode_t mask = ::umask(0);  // the only way to read it; no other thread makes files now
  ::umask(mask);
  return 0666 & ~mask;
}

void GivePermissions(const Handle& file, std::uint32_t permissions) {
  ::fchmod(posix::Fd(file), static_cast<mode_t>(permissions));
}

HostStatus CreateExclusive(Folder& folder, const std::string& name, Handle& file) {
  // Made for this run's user alone, until it holds the mark that tells other runs it lives.
  return posix::Opened(
      [&] {
        return ::openat(FolderFd(folder), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
      },
      file);
}

HostStatus MarkLive(Folder& folder, const std::string& name, const Handle& file, Handle& mark) {
  // The lock, then a look that the name is still the file's: a run that removes debris may
  // have taken it for the debris of an ended run between the open and the lock.
  if (posix::Flock(posix::Fd(file), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return ErrnoFailure(EEXIST);
    // A file system without locks: the file goes on unmarked.
  } else if (!posix::StillNamed(posix::Fd(file), FolderFd(folder), name.c_str())) {
    return ErrnoFailure(EEXIST);
  }
  // The lock lives on in a second descriptor until the file is committed or discarded.
  const int lock_fd = ::fcntl(posix::Fd(file), F_DUPFD_CLOEXEC, 0);
  if (lock_fd < 0) return ErrnoFailure(errno);
  mark = Handle(lock_fd);
  return {};
}

HostStatus Replaceable(Folder&, const std::string&) {
  return {};  // an open file never keeps a name from being replaced here
}

HostStatus Link(Folder& folder, const std::string& from, const std::string& to) {
  if (::linkat(FolderFd(folder), from.c_str(), FolderFd(folder), to.c_str(), 0) != 0)
    return ErrnoFailure(errno);
  return {};
}

HostStatus CopyAside(Folder& folder, const std::string& from, const std::string& to) {
  const int fd = FolderFd(folder);
  struct stat st {};
  if (::fstatat(fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoFailure(errno);
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> text(static_cast<std::size_t>(st.st_size) + 1);
    const ssize_t n = ::readlinkat(fd, from.c_str(), text.data(), text.size());
    if (n < 0) return ErrnoFailure(errno);
    if (static_cast<std::size_t>(n) >= text.size())
      return ErrnoFailure(ENAMETOOLONG);  // changed meanwhile
    text[static_cast<std::size_t>(n)] = '\0';
    if (::symlinkat(text.data(), fd, to.c_str()) != 0) return ErrnoFailure(errno);
    return {};
  }
  if (!S_ISREG(st.st_mode)) return ErrnoFailure(EPERM);
  if (const int error = CopyBytes(fd, from, to, st); error != 0) return ErrnoFailure(error);
  return {};
}

HostStatus Rename(Folder& folder, const std::string& from, const std::string& to) {
  if (::renameat(FolderFd(folder), from.c_str(), FolderFd(folder), to.c_str()) != 0)
    return ErrnoFailure(errno);
  return {};
}

HostStatus Remove(Folder& folder, const std::string& name) {
  if (::unlinkat(FolderFd(folder), name.c_str(), 0) != 0) return ErrnoFailure(errno);
  return {};
}

void SyncFolder(Folder& folder) {
  ::fsync(FolderFd(folder));
}

HostStatus WriteAll(const Handle& file, std::string_view bytes) {
  if (const int error = tb::WriteAll(posix::Fd(file), bytes); error != 0)
    return ErrnoFailure(error, IoKind::kWrite);
  return {};
}

HostStatus SyncFile(const Handle& file) {
  while (::fsync(posix::Fd(file)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) return {};  // a file system that has nothing to sync
    return ErrnoFailure(errno, IoKind::kWrite);
  }
  return {};
}

std::uint64_t RandomToken() {
#ifdef TALLYBOX_HAVE_GETENTROPY
  std::uint64_t token = 0;
  if (::getentropy(&token, sizeof token) == 0) return token;
#endif
  std::random_device device;  // where the system call is missing
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::string SignalName(const Folder&, const std::string& name) {
  return name;  // removed relative to the folder's descriptor
}

void RemoveAtSignal(Native folder, const char* signal_name) {
  ::unlinkat(static_cast<int>(folder), signal_name, 0);
}

}  // namespace tb::host
