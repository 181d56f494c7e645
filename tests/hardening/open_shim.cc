// SPDX-License-Identifier: GPL-3.0-or-later
// A preload library for the end-to-end hardening tests: the file named by
// TALLYBOX_SHIM_VANISH (a file name, compared without regard to ASCII case) cannot be opened
// (ENOENT), as if it had vanished after the program found it there, while stat still finds it.
// Each refused open appends the monotonic time in milliseconds as one line to the file named
// by TALLYBOX_SHIM_LOG, so that a test can count the attempts and measure the pauses.
//
// The file named by TALLYBOX_SHIM_CUT (compared the same way) is cut to TALLYBOX_SHIM_CUT_TO
// bytes right after the program first reads from it at an offset (pread), as when the mailer
// shortens a history file while Tallybox reads it.
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the last component of path is the file name in the environment variable.
bool NameIs(const char* path, const char* variable) {
  const char* name = std::getenv(variable);
  if (!name || !*name || !path) return false;
  const char* slash = std::strrchr(path, '/');
  return strcasecmp(slash ? slash + 1 : path, name) == 0;
}

bool Vanished(const char* path) {
  return NameIs(path, "TALLYBOX_SHIM_VANISH");
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

void LogAttempt() {
  const char* log = std::getenv("TALLYBOX_SHIM_LOG");
  if (!log || !*log) return;
  using OpenFn = int (*)(const char*, int, ...);
  static const OpenFn real_open = Next<OpenFn>("open");
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n",
                              static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
  const int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(n)) < 0) {
  }
  close(fd);
}

int Refuse() {
  LogAttempt();
  errno = ENOENT;
  return -1;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void CutOnce(int fd) {
  static bool done = false;
  const char* to = std::getenv("TALLYBOX_SHIM_CUT_TO");
  if (done || fd < 0 || !to) return;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  if (!NameIs(path, "TALLYBOX_SHIM_CUT")) return;
  done = true;
  if (truncate(path, std::atoll(to)) != 0) std::abort();
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  const ssize_t n = real(fd, buffer, count, offset);
  if (n > 0) CutOnce(fd);
  return n;
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  const ssize_t n = real(fd, buffer, count, offset);
  if (n > 0) CutOnce(fd);
  return n;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Vanished(path)) return Refuse();
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Vanished(path)) return Refuse();
  static const auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Vanished(path)) return Refuse();
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Vanished(path)) return Refuse();
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

int __open_2(const char* path, int flags) {
  if (Vanished(path)) return Refuse();
  static const auto real = Next<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (Vanished(path)) return Refuse();
  static const auto real = Next<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}

}  // extern "C"
