// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/write_all.h"

namespace tb {
namespace {

struct SavedDisposition {
  int signal;
  struct sigaction action;
  bool saved;
};

SavedDisposition g_saved[] = {
    {SIGINT, {}, false},  {SIGQUIT, {}, false}, {SIGTERM, {}, false}, {SIGHUP, {}, false},
    {SIGPIPE, {}, false}, {SIGXFSZ, {}, false}, {SIGTSTP, {}, false},
};

// The restore text lives in a fixed buffer so the handler never touches the heap. Writers
// block the terminating signals while they replace it.
constexpr std::size_t kRestoreCapacity = 64 * 1024;
char g_restore[kRestoreCapacity];
volatile std::sig_atomic_t g_restore_size = 0;
char g_stop_text[kRestoreCapacity];
volatile std::sig_atomic_t g_stop_size = 0;
volatile std::sig_atomic_t g_restore_fd = -1;
volatile std::sig_atomic_t g_restored = 0;
volatile std::sig_atomic_t g_resumed = 0;
void (*volatile g_restore_hook)() = nullptr;
void (*volatile g_signal_cleanup)() = nullptr;

void RunRestoreHook() {
  // Putting the modes back is allowed even from a background process group while SIGTTOU is
  // blocked, so the restore never stops the run.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  if (g_restore_hook) g_restore_hook();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void RestoreTerminalNow() {
  if (g_restored) return;
  g_restored = 1;
  if (g_restore_fd >= 0 && g_restore_size > 0)
    WriteAll(g_restore_fd, std::string_view(g_restore, static_cast<std::size_t>(g_restore_size)));
  RunRestoreHook();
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

// Ctrl-Z: the terminal is put back, the run stops as SIGTSTP would stop it, and once it is
// continued the console is told to set the terminal up again.
extern "C" void OnStopSignal(int signal) {
  const int saved_errno = errno;
  if (!g_restored) {
    if (g_restore_fd >= 0 && g_stop_size > 0)
      WriteAll(g_restore_fd, std::string_view(g_stop_text, static_cast<std::size_t>(g_stop_size)));
    RunRestoreHook();
  }
  struct sigaction stop {};
  struct sigaction mine {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = SIG_DFL;
  ::sigaction(signal, &stop, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // the stop happens here
  ::sigaction(signal, &mine, nullptr);
  g_resumed = 1;
  errno = saved_errno;
}

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTSTP);
  return set;
}

}  // namespace

void StartRunSignals() {
  for (auto& s : g_saved) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (s.signal == SIGTERM || s.signal == SIGHUP || s.signal == SIGTSTP) {
      // A signal ignored at start-up (nohup, a job control wrapper) stays ignored.
      struct sigaction found {};
      if (::sigaction(s.signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
        s.saved = false;
        continue;
      }
      action.sa_handler = s.signal == SIGTSTP ? OnStopSignal : OnTerminatingSignal;
      if (s.signal == SIGTSTP) action.sa_flags = SA_RESTART;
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

void SetTerminalRestore(int fd, std::string_view text, std::string_view stop_text) {
  const sigset_t block = TerminatingSignals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &block, &old);
  const std::size_t size = text.size() < kRestoreCapacity ? text.size() : kRestoreCapacity;
  std::memcpy(g_restore, text.data(), size);
  g_restore_size = static_cast<std::sig_atomic_t>(size);
  const std::size_t stop_size =
      stop_text.size() < kRestoreCapacity ? stop_text.size() : kRestoreCapacity;
  std::memcpy(g_stop_text, stop_text.data(), stop_size);
  g_stop_size = static_cast<std::sig_atomic_t>(stop_size);
  g_restore_fd = fd;
  g_restored = 0;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool TakeResumed() {
  if (!g_resumed) return false;
  g_resumed = 0;
  return true;
}

bool InForegroundOf(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group >= 0 && group == ::getpgrp();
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
  return WriteAll(STDOUT_FILENO, text) == 0;
}

void ExitProcess(int code) {
  std::exit(code);
}

}  // namespace tb
