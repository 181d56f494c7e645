// SPDX-License-Identifier: GPL-3.0-or-later
// The process around the run: Ctrl-Break (SIGINT, SIGQUIT) ignored for the run, terminating
// signals (SIGTERM, SIGHUP) that first restore the terminal, Ctrl-Z (SIGTSTP) that restores
// it before the run stops and has the console set it up again once continued, the exit
// itself, and standard output for the run-time error line. A signal that was ignored when the
// run started (nohup) is left ignored.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// Ignores SIGINT and SIGQUIT, keeping the dispositions found; installs the SIGTERM, SIGHUP and
// SIGTSTP handlers, except for a signal found ignored. Called once, at console start.
void StartRunSignals();
// Puts back every disposition found by StartRunSignals. Safe to call twice.
void RestoreRunSignals();

// The bytes that put the terminal back as it was found, and the descriptor they go to. Prepared
// in advance so that a signal handler only has to write them. The text may change during the
// run (windows shown, texts written into them); each call replaces it and arms the restore
// again. stop_text is what a stop (Ctrl-Z) writes instead: the terminal as found, without
// what only the end of the run adds.
void SetTerminalRestore(int fd, std::string_view text, std::string_view stop_text);
// True once after the run was stopped by Ctrl-Z and continued: the terminal was put back
// before the stop and needs to be set up again.
bool TakeResumed();
// Whether this process is in the foreground process group of the terminal fd.
bool InForegroundOf(int fd);
// Writes the prepared restore text once (later calls do nothing) and runs the restore hook.
void RunTerminalRestore();
// A hook run by RunTerminalRestore and by the signal handler after the text is written: used to
// put the terminal's input modes back. Must be async-signal-safe.
void SetTerminalRestoreHook(void (*hook)());
// A routine run by the signal handler of a terminating signal, after the terminal restore, before
// the signal ends the process: used to remove the report files' temporaries. Must be
// async-signal-safe.
void SetSignalCleanup(void (*cleanup)());

// Writes text to standard output, unbuffered: the run-time error line, and the answer to
// --help and --version. False when it could not all be written.
bool WriteStandardOutput(std::string_view text);

// Ends the process with the code. Never returns.
[[noreturn]] void ExitProcess(int code);

}  // namespace tb
