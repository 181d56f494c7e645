// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX host's rules and its primitives for looks, the path walk and input files
// (platform/host_files.h). Calls that not every POSIX system has are used where the build found
// them (platform/posix/host.cmake), each with a portable fallback:
//  - preadv2 with RWF_NOWAIT, else mincore over a mapping, tells what the page cache holds;
//    without either a file counts as cached, so that a long file is read in parts, as the
//    files that a mailer has just written are;
//  - the file system's type (fstatfs, Linux's magic numbers) tells the kernel's own files (of
//    /proc, /sys, debugfs, tracefs); without it, a file on the device of one of those folders,
//    where a file system of its own is mounted there;
//  - open-file-description locks (F_OFD_GETLK) show the write locks of this process's other
//    descriptors too; without them, the classic F_GETLK.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#ifdef TALLYBOX_HAVE_STATFS_MAGIC
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <vector>

#include "platform/host_files.h"
#include "platform/posix/posix.h"

namespace tb {

namespace host {

// In the order of host_files.h: the separator, the folder ends, where a last name starts, the
// root; real drives, network paths, the exact spelling as the entry; held tries and their
// pause; open files that keep their names.
const Rules kRules{'/', "/", "/", "/", false, false, true, 1, 0, false};

HostStatus CloseNative(Native native, IoKind kind) {
  // The descriptor is gone whatever close answers; EINTR loses nothing.
  if (::close(static_cast<int>(native)) != 0 && errno != EINTR) return ErrnoFailure(errno, kind);
  return {};
}

namespace {

// True when another open file description holds a write lock over any part of the file (a
// POSIX record lock or an open-file-description lock). Asking about a read lock over the whole
// file reports exactly the write locks, since only they conflict with it; nothing is locked.
bool WriteLockedElsewhere(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of the file, however long it grows
#ifdef TALLYBOX_HAVE_OFD_LOCKS
  const int command = F_OFD_GETLK;  // also sees POSIX locks of this process's other descriptors
#else
  const int command = F_GETLK;
#endif
  if (::fcntl(fd, command, &probe) != 0) return false;  // no record locks here: nothing held
  return probe.l_type != F_UNLCK;
}

// True when another open file description holds a flock exclusive lock. A shared flock cannot
// be had then; when it can, it is given back at once, so the attempt leaves no lock behind.
bool FlockHeldElsewhere(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

// True for a file of a file system whose files the kernel makes as they are read (/proc,
// /sys, debugfs, tracefs): they stat as regular files, yet a read of /proc/kmsg or of a trace
// pipe waits for the kernel, and takes away what it reads from every other reader.
bool OnKernelFileSystem(int fd, const struct stat& st) {
#ifdef TALLYBOX_HAVE_STATFS_MAGIC
  (void)st;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
      return true;
    default:
      return false;
  }
#else
  (void)fd;
  // The kernel's folders, each with the folder it is mounted in: only a folder on a device of
  // its own (a file system mounted there) stands for the kernel's files.
  static constexpr const char* kKernelFolders[][2] = {{"/proc", "/"},
                                                      {"/sys", "/"},
                                                      {"/sys/kernel/debug", "/sys/kernel"},
                                                      {"/sys/kernel/tracing", "/sys/kernel"}};
  for (const auto& [folder, parent] : kKernelFolders) {
    struct stat kernel {
    }, above{};
    if (::stat(folder, &kernel) == 0 && ::stat(parent, &above) == 0 &&
        kernel.st_dev != above.st_dev && kernel.st_dev == st.st_dev)
      return true;
  }
  return false;
#endif
}

}  // namespace

HostStatus LookAt(const std::string& path, Look look, Entry& entry) {
  struct stat st {};
  const int result = look == Look::kName ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (result != 0) return ErrnoFailure(errno, IoKind::kRead);
  const timespec changed = posix::TimesOf(st).changed;
  entry = {posix::KindOf(st), static_cast<std::uint64_t>(st.st_dev),
           static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(changed.tv_sec),
           changed.tv_nsec};
  return {};
}

HostStatus ListFolder(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return ErrnoFailure(errno, IoKind::kRead);
  int read_error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      read_error = errno;
      break;
    }
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  if (read_error != 0) return ErrnoFailure(read_error, IoKind::kRead);
  return {};
}

// Names differ by case here: the entry spelled exactly as given (a dangling link counts as an
// entry), else the first in byte order that matches ignoring ASCII case.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name,
                                     LookupFailure& failure) {
  Entry entry;
  HostStatus exact = LookAt(Join(folder, name), Look::kName, entry);
  if (exact.ok()) return name;
  failure.Note(std::move(exact));
  return FindInListing(folder, name, failure);
}

HostStatus OpenForReading(const std::string& path, Handle& file) {
  // Only a regular file is opened at all: opening a fifo would wake a writer waiting for its
  // reader, and a device may do anything on open.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ErrnoFailure(errno);
  if (!S_ISREG(st.st_mode)) return HostStatus::Failed(kDosAccessDenied);
  // O_NONBLOCK, kept for the reads: whatever is put in the file's place after the look above
  // cannot hang the open, and a read that would wait fails instead (a regular file is never
  // made to wait by it).
  return posix::Opened(
      [&path] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); }, file);
}

HostStatus CheckReadable(const Handle& file) {
  struct stat st {};
  if (::fstat(posix::Fd(file), &st) != 0) return ErrnoFailure(errno);
  // DOS cannot open a directory or a device as a data file.
  if (!S_ISREG(st.st_mode) || OnKernelFileSystem(posix::Fd(file), st))
    return HostStatus::Failed(kDosAccessDenied);
  return {};
}

bool HeldElsewhere(const Handle& file) {
  return WriteLockedElsewhere(posix::Fd(file)) || FlockHeldElsewhere(posix::Fd(file));
}

void AdviseSequential(const Handle& file) {
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(posix::Fd(file), 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)file;
#endif
}

HostStatus ReadSome(const Handle& file, std::span<std::uint8_t> into,
                    std::optional<std::uint64_t> at, std::size_t& got) {
  ssize_t n;
  do {
    n = at ? ::pread(posix::Fd(file), into.data(), into.size(), static_cast<off_t>(*at))
           : ::read(posix::Fd(file), into.data(), into.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return ErrnoFailure(errno, IoKind::kRead);
  got = static_cast<std::size_t>(n);
  return {};
}

HostStatus SizeOf(const Handle& file, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(posix::Fd(file), &st) != 0) return ErrnoFailure(errno, IoKind::kRead);
  size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

bool Cached(const Handle& file, std::uint64_t offset, std::size_t length) {
#ifdef TALLYBOX_HAVE_PREADV2_NOWAIT
  // A read that may not wait for the disk reads only what the page cache holds.
  std::vector<std::uint8_t> bytes(length);
  iovec into{bytes.data(), length};
  ssize_t n;
  do {
    n = ::preadv2(posix::Fd(file), &into, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 || errno == EAGAIN) return n == static_cast<ssize_t>(length);
#endif
#ifdef TALLYBOX_HAVE_MINCORE
  // A file system that cannot read so: ask which pages are resident (this tells the page cache
  // only for a file that this process owns or may write, else the pages that it has mapped).
  void* map =
      ::mmap(nullptr, length, PROT_READ, MAP_SHARED, posix::Fd(file), static_cast<off_t>(offset));
  if (map == MAP_FAILED) return false;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((length + page - 1) / page);
  bool cached = ::mincore(map, length, resident.data()) == 0;
  for (const unsigned char pages : resident) cached = cached && (pages & 1) != 0;
  ::munmap(map, length);
  return cached;
#else
  (void)file, (void)offset, (void)length;
  return true;
#endif
}

}  // namespace host
}  // namespace tb
