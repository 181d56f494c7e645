// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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

enum class Handling { kIgnored, kTerminating, kStop };

// Room for every signal the run handles: a few standard ones and the real-time signals.
constexpr std::size_t kMostSignals = 96;
SavedDisposition g_saved[kMostSignals];
std::size_t g_saved_count = 0;

// The signals whose default action ends the process, but the faults of the program itself.
sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s :
       {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF})
    sigaddset(&set, s);
#ifdef __linux__
  // Ignored by default on the BSDs and macOS; SIGPOLL is SIGIO here.
  for (const int s : {SIGIO, SIGPWR, SIGSTKFLT}) sigaddset(&set, s);
#endif
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  return set;
}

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
  for (std::size_t i = 0; i < g_saved_count; ++i)
    if (g_saved[i].saved) ::sigaction(g_saved[i].signal, &g_saved[i].action, nullptr);
}

// Holds of the terminating signals (HoldOffTerminatingSignals), across all threads, and a
// signal that came to another thread meanwhile.
std::atomic<int> g_holds{0};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);
thread_local int t_holds = 0;
thread_local sigset_t t_mask_before_hold;

void EndBySignal(int signal) {
  RestoreTerminalNow();
  if (g_signal_cleanup) g_signal_cleanup();
  RestoreDispositions();
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // ends the process once the handler returns, or here
}

// A SIGPIPE or SIGXFSZ that the system raised for this process's own write: on Linux sent as
// from the process itself, elsewhere with a code of the system's own.
bool RaisedByOwnWrite(int signal, const siginfo_t* info) {
  if ((signal != SIGPIPE && signal != SIGXFSZ) || info == nullptr) return false;
  if (info->si_code > 0) return true;
  return info->si_code == SI_USER && (info->si_pid == 0 || info->si_pid == ::getpid());
}

extern "C" void OnTerminatingSignal(int signal, siginfo_t* info, void*) {
  // The write fails with EPIPE or EFBIG, and the run ends with its run-time error.
  if (RaisedByOwnWrite(signal, info)) return;
  if (g_holds.load() > 0) {
    // Only another thread's signal gets here while the run holds them off: it ends the run at
    // the last release, unless that release has just passed.
    g_pending.store(signal);
    if (g_holds.load() > 0) return;
    g_pending.store(0);
  }
  EndBySignal(signal);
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

// What the restore text's writers hold off: the terminating signals and SIGTSTP, whose
// handlers write it.
sigset_t RestoreWriterSignals() {
  sigset_t set = TerminatingSet();
  sigaddset(&set, SIGTSTP);
  return set;
}

void Save(int signal, Handling handling) {
  if (g_saved_count == kMostSignals) return;
  SavedDisposition& s = g_saved[g_saved_count];
  s.signal = signal;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (handling == Handling::kIgnored) {
    action.sa_handler = SIG_IGN;
  } else {
    // A signal ignored at start-up (nohup, a job control wrapper) stays ignored.
    struct sigaction found {};
    if (::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) return;
    if (handling == Handling::kStop) {
      action.sa_handler = OnStopSignal;
    } else {
      action.sa_sigaction = OnTerminatingSignal;
      action.sa_flags = SA_SIGINFO;
      // While one of them runs its handler, the others wait.
      action.sa_mask = TerminatingSet();
    }
    // A handler that returns (Ctrl-Z continued, a signal held off, a write's own SIGPIPE)
    // lets the interrupted call go on.
    action.sa_flags |= SA_RESTART;
  }
  s.saved = ::sigaction(signal, &action, &s.action) == 0;
  if (s.saved) ++g_saved_count;
}

}  // namespace

void StartRunSignals() {
  if (g_saved_count != 0) return;
  // Ctrl-Break is inert.
  Save(SIGINT, Handling::kIgnored);
  Save(SIGQUIT, Handling::kIgnored);
  Save(SIGTSTP, Handling::kStop);
  const sigset_t terminating = TerminatingSet();
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&terminating, signal) == 1) Save(signal, Handling::kTerminating);
}

void RestoreRunSignals() {
  RestoreDispositions();
  g_saved_count = 0;
}

void HoldOffTerminatingSignals() {
  if (t_holds++ > 0) return;
  const sigset_t set = TerminatingSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &t_mask_before_hold);
  ++g_holds;
}

void ReleaseTerminatingSignals() {
  if (t_holds == 0 || --t_holds > 0) return;
  --g_holds;
  // A signal that waited on this thread ends the run here; one that came to another thread is
  // raised again.
  ::pthread_sigmask(SIG_SETMASK, &t_mask_before_hold, nullptr);
  if (const int pending = g_pending.exchange(0); pending != 0) ::raise(pending);
}

void SetTerminalRestore(int fd, std::string_view text, std::string_view stop_text) {
  const sigset_t block = RestoreWriterSignals();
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
  const sigset_t block = RestoreWriterSignals();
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
