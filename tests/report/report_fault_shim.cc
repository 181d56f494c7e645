// SPDX-License-Identifier: GPL-3.0-or-later
// A library preloaded into the real binary by the report fault tests (LD_PRELOAD). It passes
// every system call on to the C library, except that it counts the calls on files whose names
// start with a chosen prefix and makes one of them fail. Chosen by the environment:
//   TB_FAULT_CALL   open, write, fsync, close or rename: the kind of call that fails
//   TB_FAULT_NAME   a prefix of the file name (last path component, compared without regard
//                   to case): "TALLYBOX.ANS" counts the .ANS file and its temporary; a terminal
//                   that the program finds as a standard descriptor is named "tty"
//   TB_FAULT_NTH    which of the counted calls of that kind fails, 1 for the first
//   TB_FAULT_ERRNO  the errno it fails with; 0 for a write makes it take no byte and return 0
//   TB_FAULT_LOG    optional: a file that gets one line per counted call, "call name [bytes]"
//   TB_FAULT_SIGNAL optional: instead of failing, the chosen call raises this signal first and
//                   then goes ahead (a run stopped from outside at that point)
//   TB_FAULT_AFTER  optional, with TB_FAULT_SIGNAL: 1 raises the signal right after the chosen
//                   call went through instead (a run stopped just after the call)
//   TB_SLOW_RENAME  optional: every rename of a matching file answers only after a random wait
//                   of up to this many microseconds (a slow network share)
//   TB_NO_LINK      optional: an errno with which every link and linkat fails, whatever the
//                   names (a file system without hard links)
//   TB_SWAP_LINK    optional, with TB_SWAP_TARGET and TB_SWAP_AFTER: the symbolic link
//                   TB_SWAP_LINK is made to point at TB_SWAP_TARGET (by a rename over it, as a
//                   sysop or an intruder would swap it) right after the first rename whose new
//                   name starts with the prefix TB_SWAP_AFTER went through
// Every link or linkat that makes a matching name is logged as "link name".
// A failing open or rename does nothing; a failing write or fsync leaves the file as it is; a
// failing close still closes the descriptor, as a close that reports a late write error does.
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxFd = 1024;
constexpr std::size_t kNameRoom = 256;

char g_names[kMaxFd][kNameRoom];  // the tracked file names by descriptor; empty when untracked

struct Settings {
  bool parsed = false;
  char call[16] = "";
  char prefix[kNameRoom] = "";
  long nth = 0;
  int error = 0;
  int log_fd = -1;
  int signal = 0;
  bool after = false;
  int no_link = 0;
  long slow_rename = 0;
  char swap_link[kNameRoom * 4] = "";
  char swap_target[kNameRoom * 4] = "";
  char swap_after[kNameRoom] = "";
  bool swapped = false;
};
Settings g_settings;
long g_counts[6];

enum Kind { kOpen, kWrite, kFsync, kClose, kRename, kLink };
const char* const kKindNames[] = {"open", "write", "fsync", "close", "rename", "link"};
thread_local bool g_raise_after =
    false;  // the chosen call goes through and raises its signal after

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FsyncFn = int (*)(int);
using CloseFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*);
using LinkFn = int (*)(const char*, const char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);

WriteFn RealWrite() {
  static WriteFn real = Real<WriteFn>("write");
  return real;
}

void Parse() {
  if (g_settings.parsed) return;
  g_settings.parsed = true;
  if (const char* call = std::getenv("TB_FAULT_CALL"))
    std::snprintf(g_settings.call, sizeof g_settings.call, "%s", call);
  if (const char* prefix = std::getenv("TB_FAULT_NAME"))
    std::snprintf(g_settings.prefix, sizeof g_settings.prefix, "%s", prefix);
  if (const char* nth = std::getenv("TB_FAULT_NTH")) g_settings.nth = std::atol(nth);
  if (const char* error = std::getenv("TB_FAULT_ERRNO")) g_settings.error = std::atoi(error);
  if (const char* signal = std::getenv("TB_FAULT_SIGNAL")) g_settings.signal = std::atoi(signal);
  if (const char* after = std::getenv("TB_FAULT_AFTER")) g_settings.after = std::atoi(after) == 1;
  if (const char* no_link = std::getenv("TB_NO_LINK")) g_settings.no_link = std::atoi(no_link);
  if (const char* slow = std::getenv("TB_SLOW_RENAME")) g_settings.slow_rename = std::atol(slow);
  if (const char* link = std::getenv("TB_SWAP_LINK"))
    std::snprintf(g_settings.swap_link, sizeof g_settings.swap_link, "%s", link);
  if (const char* target = std::getenv("TB_SWAP_TARGET"))
    std::snprintf(g_settings.swap_target, sizeof g_settings.swap_target, "%s", target);
  if (const char* after = std::getenv("TB_SWAP_AFTER"))
    std::snprintf(g_settings.swap_after, sizeof g_settings.swap_after, "%s", after);
  if (const char* log = std::getenv("TB_FAULT_LOG")) {
    static OpenFn real_open = Real<OpenFn>("open");
    g_settings.log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool Matches(const char* path) {
  Parse();
  if (path == nullptr || g_settings.prefix[0] == '\0') return false;
  const char* base = BaseName(path);
  return strncasecmp(base, g_settings.prefix, std::strlen(g_settings.prefix)) == 0;
}

bool Tracked(int fd) {
  return fd >= 0 && fd < kMaxFd && g_names[fd][0] != '\0';
}

void Log(Kind kind, const char* name, long bytes) {
  if (g_settings.log_fd < 0) return;
  char line[kNameRoom + 64];
  const int n = bytes >= 0
                    ? std::snprintf(line, sizeof line, "%s %s %ld\n", kKindNames[kind], name, bytes)
                    : std::snprintf(line, sizeof line, "%s %s\n", kKindNames[kind], name);
  if (n > 0) RealWrite()(g_settings.log_fd, line, static_cast<std::size_t>(n));
}

// Counts one call on a matching file; true when this is the one to fail. A chosen call that is
// to raise a signal raises it and is then let through.
// The report files are synced on two threads at once.
std::mutex g_count_mutex;

bool Count(Kind kind, const char* name, long bytes = -1) {
  const std::lock_guard lock(g_count_mutex);
  Log(kind, name, bytes);
  ++g_counts[kind];
  const bool chosen =
      std::strcmp(g_settings.call, kKindNames[kind]) == 0 && g_counts[kind] == g_settings.nth;
  if (chosen && g_settings.signal != 0) {
    if (g_settings.after)
      g_raise_after = true;
    else
      ::raise(g_settings.signal);
    return false;
  }
  return chosen;
}

void SlowRename() {
  if (g_settings.slow_rename <= 0) return;
  static unsigned seed = static_cast<unsigned>(::getpid());
  const long wait = static_cast<long>(rand_r(&seed)) % g_settings.slow_rename;
  ::usleep(static_cast<useconds_t>(wait));
}

// After a rename that went through: swaps the link once, when the rename's new name is the one
// to swap it after. Keeps errno as the call left it.
void SwapLinkIfDue(const char* to, int result) {
  Parse();
  if (result != 0 || g_settings.swapped || g_settings.swap_link[0] == '\0' || to == nullptr ||
      strncasecmp(BaseName(to), g_settings.swap_after, std::strlen(g_settings.swap_after)) != 0)
    return;
  g_settings.swapped = true;
  const int saved = errno;
  static RenameFn real_rename = Real<RenameFn>("rename");
  char fresh[sizeof g_settings.swap_link + 8];
  std::snprintf(fresh, sizeof fresh, "%s.swap", g_settings.swap_link);
  if (::symlink(g_settings.swap_target, fresh) == 0) real_rename(fresh, g_settings.swap_link);
  errno = saved;
}

// After every counted call that went through: raises the signal of a chosen call that asked
// for it afterwards. Keeps errno as the call left it.
void RaiseIfDue() {
  if (!g_raise_after) return;
  g_raise_after = false;
  const int saved = errno;
  ::raise(g_settings.signal);
  errno = saved;
}

void Track(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFd) std::snprintf(g_names[fd], kNameRoom, "%s", BaseName(path));
}

// The standard descriptors that are terminals, as the program inherits them, go by "tty".
struct InheritedTerminals {
  InheritedTerminals() {
    Parse();
    for (int fd = 0; fd <= 2; ++fd)
      if (::isatty(fd) && Matches("tty")) Track(fd, "tty");
  }
};
const InheritedTerminals g_inherited_terminals;

int ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
}

int OpenCommon(const char* real_name, const char* path, int flags, int mode) {
  static OpenFn real_open = Real<OpenFn>("open");
  static OpenFn real_open64 = Real<OpenFn>("open64");
  OpenFn real = std::strcmp(real_name, "open64") == 0 ? real_open64 : real_open;
  if (!Matches(path)) return real(path, flags, mode);
  if (Count(kOpen, BaseName(path))) {
    errno = g_settings.error;
    return -1;
  }
  const int fd = real(path, flags, mode);
  Track(fd, path);
  RaiseIfDue();
  return fd;
}

int OpenatCommon(const char* real_name, int dir, const char* path, int flags, int mode) {
  static OpenatFn real_openat = Real<OpenatFn>("openat");
  static OpenatFn real_openat64 = Real<OpenatFn>("openat64");
  OpenatFn real = std::strcmp(real_name, "openat64") == 0 ? real_openat64 : real_openat;
  if (!Matches(path)) return real(dir, path, flags, mode);
  if (Count(kOpen, BaseName(path))) {
    errno = g_settings.error;
    return -1;
  }
  const int fd = real(dir, path, flags, mode);
  Track(fd, path);
  RaiseIfDue();
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open64", path, flags, mode);
}

int __open_2(const char* path, int flags) {
  return OpenCommon("open", path, flags, 0);
}
int __open64_2(const char* path, int flags) {
  return OpenCommon("open64", path, flags, 0);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = ModeOf(flags, args);
  va_end(args);
  return OpenatCommon("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = ModeOf(flags, args);
  va_end(args);
  return OpenatCommon("openat64", dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (Tracked(fd) && Count(kWrite, g_names[fd], static_cast<long>(size))) {
    if (g_settings.error == 0) return 0;
    errno = g_settings.error;
    return -1;
  }
  const ssize_t written = RealWrite()(fd, data, size);
  RaiseIfDue();
  return written;
}

int fsync(int fd) {
  static FsyncFn real = Real<FsyncFn>("fsync");
  if (Tracked(fd) && Count(kFsync, g_names[fd])) {
    errno = g_settings.error;
    return -1;
  }
  const int result = real(fd);
  RaiseIfDue();
  return result;
}

int close(int fd) {
  static CloseFn real = Real<CloseFn>("close");
  if (!Tracked(fd)) return real(fd);
  const bool fail = Count(kClose, g_names[fd]);
  g_names[fd][0] = '\0';
  const int result = real(fd);
  if (fail) {
    errno = g_settings.error;
    return -1;
  }
  RaiseIfDue();
  return result;
}

int rename(const char* from, const char* to) noexcept {
  static RenameFn real = Real<RenameFn>("rename");
  if ((Matches(from) || Matches(to)) && Count(kRename, BaseName(to))) {
    errno = g_settings.error;
    return -1;
  }
  const int result = real(from, to);
  if (Matches(from) || Matches(to)) SlowRename();
  SwapLinkIfDue(to, result);
  RaiseIfDue();
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static RenameatFn real = Real<RenameatFn>("renameat");
  if ((Matches(from) || Matches(to)) && Count(kRename, BaseName(to))) {
    errno = g_settings.error;
    return -1;
  }
  const int result = real(from_dir, from, to_dir, to);
  if (Matches(from) || Matches(to)) SlowRename();
  SwapLinkIfDue(to, result);
  RaiseIfDue();
  return result;
}

int link(const char* from, const char* to) noexcept {
  static LinkFn real = Real<LinkFn>("link");
  if (Matches(to)) Log(kLink, BaseName(to), -1);
  if (g_settings.no_link == 0) return real(from, to);
  errno = g_settings.no_link;
  return -1;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) noexcept {
  static LinkatFn real = Real<LinkatFn>("linkat");
  if (Matches(to)) Log(kLink, BaseName(to), -1);
  if (g_settings.no_link == 0) return real(from_dir, from, to_dir, to, flags);
  errno = g_settings.no_link;
  return -1;
}

}  // extern "C"
