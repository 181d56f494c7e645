// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tb {
namespace {

struct SavedDisposition {
  int signal;
  struct sigaction action;
  bool saved;
};

SavedDisposition g_saved[] = {
    {SIGINT, {}, false}, {SIGQUIT, {}, false}, {SIGTERM, {}, false},
    {SIGHUP, {}, false}, {SIGPIPE, {}, false}, {SIGXFSZ, {}, false},
};

// The restore text lives in a fixed buffer so the handler never touches the heap. Writers
// block the terminating signals while they replace it.
constexpr std::size_t kRestoreCapacity = 64 * 1024;
char g_restore[kRestoreCapacity];
volatile std::sig_atomic_t g_restore_size = 0;
volatile std::sig_atomic_t g_restore_fd = -1;
volatile std::sig_atomic_t g_restored = 0;
void (*volatile g_restore_hook)() = nullptr;
void (*volatile g_signal_cleanup)() = nullptr;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void RestoreTerminalNow() {
  if (g_restored) return;
  g_restored = 1;
  if (g_restore_fd >= 0 && g_restore_size > 0)
    WriteAll(g_restore_fd, g_restore, static_cast<std::size_t>(g_restore_size));
  if (g_restore_hook) g_restore_hook();
}

void RestoreDispositions() {
  for (auto& s : g_saved)
    if (s.saved) ::sigaction(s.signal, &s.action, nullptr);
}

extern "C" void OnTerminatingSignal(int signal) {
  RestoreTerminalNow();
  if (g_signal_cleanup) g_signal_cleanup();
  RestoreDispositions();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void StartRunSignals() {
  for (auto& s : g_saved) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (s.signal == SIGTERM || s.signal == SIGHUP) {
      action.sa_handler = OnTerminatingSignal;
    } else {
      // Ctrl-Break is inert; a closed pipe is an I/O error, a file over the size limit a full
      // disk.
      action.sa_handler = SIG_IGN;
    }
    s.saved = ::sigaction(s.signal, &action, &s.action) == 0;
  }
}

void RestoreRunSignals() {
  RestoreDispositions();
  for (auto& s : g_saved) s.saved = false;
}

void SetTerminalRestore(int fd, std::string_view text) {
  const sigset_t block = TerminatingSignals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &block, &old);
  const std::size_t size = text.size() < kRestoreCapacity ? text.size() : kRestoreCapacity;
  std::memcpy(g_restore, text.data(), size);
  g_restore_size = static_cast<std::sig_atomic_t>(size);
  g_restore_fd = fd;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SetTerminalRestoreHook(void (*hook)()) {
  g_restore_hook = hook;
}

void SetSignalCleanup(void (*cleanup)()) {
  g_signal_cleanup = cleanup;
}

void RunTerminalRestore() {
  const sigset_t block = TerminatingSignals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &block, &old);
  RestoreTerminalNow();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool WriteStandardOutput(std::string_view text) {
  return WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void ExitProcess(int code) {
  std::exit(code);
}

}  // namespace tb
