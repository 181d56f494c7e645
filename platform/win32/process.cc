// SPDX-License-Identifier: GPL-3.0-or-later
// The process around the run on a Windows host. Ctrl-C and Ctrl-Break are ignored for the run
// (a console control handler answers them); closing the console window, logging off and shutting
// down end the run as SIGHUP and SIGTERM do on POSIX: the handler restores the console, removes
// the report temporaries, and lets the system end the process. The handler runs on a thread of
// its own, so what it shares with the run is guarded by one lock, which the report commit also
// holds so that the files are replaced all or none.
#include "platform/process.h"

#include <cstdlib>
#include <string>

#include "platform/win32/host.h"
#include "platform/write_all.h"

namespace tb {
namespace {

struct RunState {
  RunState() { ::InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::string restore;
  int restore_fd = -1;
  bool restored = false;
  bool handler_installed = false;
  void (*restore_hook)() = nullptr;
  void (*cleanup)() = nullptr;
};

RunState& State() {
  static RunState state;
  return state;
}

// Called with the lock held.
void RestoreTerminalNow() {
  RunState& state = State();
  if (state.restored) return;
  state.restored = true;
  if (state.restore_fd >= 0 && !state.restore.empty()) WriteAll(state.restore_fd, state.restore);
  if (state.restore_hook) state.restore_hook();
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  win32::HoldRunLock();
  RestoreTerminalNow();
  if (State().cleanup) State().cleanup();
  win32::ReleaseRunLock();
  return FALSE;  // the system's own handling ends the process
}

}  // namespace

namespace win32 {

void HoldRunLock() {
  ::EnterCriticalSection(&State().lock);
}

void ReleaseRunLock() {
  ::LeaveCriticalSection(&State().lock);
}

}  // namespace win32

void StartRunSignals() {
  RunState& state = State();
  if (!state.handler_installed)
    state.handler_installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RestoreRunSignals() {
  RunState& state = State();
  if (state.handler_installed) ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  state.handler_installed = false;
}

// The console control handler, which ends the run on its own thread, waits for the run lock.
void HoldOffTerminatingSignals() {
  win32::HoldRunLock();
}

void ReleaseTerminatingSignals() {
  win32::ReleaseRunLock();
}

// Windows has no Ctrl-Z stop of a console program, so only the text of the end is kept.
void SetTerminalRestore(int fd, std::string_view text, std::string_view) {
  win32::HoldRunLock();
  State().restore.assign(text);
  State().restore_fd = fd;
  State().restored = false;
  win32::ReleaseRunLock();
}

bool TakeResumed() {
  return false;
}

// A console program has no process groups to be out of: it is in its console's foreground.
bool InForegroundOf(int) {
  return true;
}

void SetTerminalRestoreHook(void (*hook)()) {
  State().restore_hook = hook;
}

void SetSignalCleanup(void (*cleanup)()) {
  State().cleanup = cleanup;
}

void RunTerminalRestore() {
  win32::HoldRunLock();
  RestoreTerminalNow();
  win32::ReleaseRunLock();
}

bool WriteStandardOutput(std::string_view text) {
  constexpr int kStandardOutput = 1;
  return WriteAll(kStandardOutput, text) == 0;
}

void ExitProcess(int code) {
  std::exit(code);
}

}  // namespace tb
