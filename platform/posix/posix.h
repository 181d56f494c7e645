// SPDX-License-Identifier: GPL-3.0-or-later
// What the POSIX sources of the platform layer share: an open and an flock that a signal cannot cut
// short, SIGTTOU blocked around a change of the terminal, the look that a name still names an open
// file, and a file's times, which a host without the timespec fields of struct stat gives in whole
// seconds. Included only by platform/posix/.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/host_files.h"
#include "platform/host_status.h"

namespace tb::posix {

// The descriptor of a host handle.
inline int Fd(const host::Handle& handle) {
  return static_cast<int>(handle.native());
}

// The descriptor that `open` (an open call) answers, made again when a signal interrupted it.
template <typename Open>
HostStatus Opened(Open open, host::Handle& file) {
  int fd;
  do {
    fd = open();
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoFailure(errno);
  file = host::Handle(fd);
  return {};
}

// Blocks SIGTTOU on this thread, so that a change of the terminal's modes goes through even
// from a background process group; answers the mask before. Async-signal-safe.
inline sigset_t BlockTerminalStops() {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  return old;
}

// What a stat tells a name holds.
inline host::Kind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return host::Kind::kFile;
  return S_ISDIR(st.st_mode) ? host::Kind::kFolder : host::Kind::kOther;
}

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// flock, made again when a signal interrupted it.
inline int Flock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// True while the name in the folder still names the open file: no one has removed or
// replaced it.
inline bool StillNamed(int fd, int folder, const char* name) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 &&
         ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(open_file, named);
}

// A file's change, access and modification times.
struct Times {
  timespec changed, accessed, modified;
};
inline Times TimesOf(const struct stat& st) {
#ifdef TALLYBOX_HAVE_STAT_TIMESPEC
  return {st.st_ctim, st.st_atim, st.st_mtim};
#else
  return {{st.st_ctime, 0}, {st.st_atime, 0}, {st.st_mtime, 0}};
#endif
}

}  // namespace tb::posix
