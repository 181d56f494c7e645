// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace tb {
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
#ifdef F_OFD_GETLK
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
bool OnKernelFileSystem(int fd) {
#ifdef __linux__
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
  return false;
#endif
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), open_error_(other.open_error_), open_mode_(other.open_mode_) {
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    open_error_ = other.open_error_;
    open_mode_ = other.open_mode_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Fills `buffer` with one read call after another (`read_some` answers as read(2) does) until it
// is full or the file ends. The number of bytes, or -1 with `dos_error` set.
template <typename ReadSome>
long ReadFully(int fd, std::span<std::uint8_t> buffer, int& dos_error, ReadSome read_some) {
  if (fd < 0) {
    dos_error = kErrorFileNotOpen;
    return -1;
  }
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t n = read_some(buffer.data() + total, buffer.size() - total, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      dos_error = DosErrorFromErrno(errno, IoKind::kRead);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

}  // namespace

long InputFile::Read(std::span<std::uint8_t> buffer, int& dos_error) {
  return ReadFully(fd_, buffer, dos_error, [this](std::uint8_t* to, std::size_t n, std::size_t) {
    return ::read(fd_, to, n);
  });
}

long InputFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t at, int& dos_error) {
  return ReadFully(fd_, buffer, dos_error,
                   [this, at](std::uint8_t* to, std::size_t n, std::size_t done) {
                     return ::pread(fd_, to, n, static_cast<off_t>(at + done));
                   });
}

bool InputFile::Cached(std::uint64_t offset, std::size_t length) const {
  if (fd_ < 0 || length == 0) return false;
  // A read that may not wait for the disk reads only what the page cache holds.
  std::vector<std::uint8_t> bytes(length);
  iovec into{bytes.data(), length};
  ssize_t n;
  do {
    n = ::preadv2(fd_, &into, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 || errno == EAGAIN) return n == static_cast<ssize_t>(length);
  // A file system that cannot read so: ask which pages are resident (this tells the page cache
  // only for a file that this process owns or may write, else the pages that it has mapped).
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
  if (map == MAP_FAILED) return false;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((length + page - 1) / page);
  bool cached = ::mincore(map, length, resident.data()) == 0;
  for (const unsigned char pages : resident) cached = cached && (pages & 1) != 0;
  ::munmap(map, length);
  return cached;
}

int InputFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return 0;
}

InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode) {
  InputFile file;
  file.open_mode_ = open_mode;
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.lookup_error != 0 || host.dos_error != 0) {
    file.open_error_ = host.lookup_error != 0 ? host.lookup_error : host.dos_error;
    return file;
  }
  if (path_text.empty()) {
    file.open_error_ = kDosFileNotFound;
    return file;
  }
  // Only a regular file is opened at all: opening a fifo would wake a writer waiting for its
  // reader, and a device may do anything on open.
  struct stat st {};
  if (::stat(host.path.c_str(), &st) != 0) {
    file.open_error_ = DosErrorFromErrno(errno);
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.open_error_ = kDosAccessDenied;  // DOS cannot open a directory or a device as a data file
    return file;
  }
  // O_NONBLOCK, kept for the reads: whatever is put in the file's place after the look above
  // cannot hang the open, and a read that would wait fails instead (a regular file is never
  // made to wait by it).
  int fd;
  do {
    fd = ::open(host.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    file.open_error_ = DosErrorFromErrno(errno);
    return file;
  }
  int refusal = 0;
  if (::fstat(fd, &st) != 0)
    refusal = DosErrorFromErrno(errno);
  else if (!S_ISREG(st.st_mode) || OnKernelFileSystem(fd))
    refusal = kDosAccessDenied;
  else if (WriteLockedElsewhere(fd) || FlockHeldElsewhere(fd))
    refusal = kDosSharingViolation;
  if (refusal != 0) {
    ::close(fd);
    file.open_error_ = refusal;
    return file;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  file.fd_ = fd;
  return file;
}

bool RecordReader::CurrentSize(std::uint64_t& size) {
  struct stat st {};
  if (::fstat(file_.fd_, &st) != 0) {
    error_ = DosErrorFromErrno(errno, IoKind::kRead);
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace tb
