// SPDX-License-Identifier: GPL-3.0-or-later
// The process around the run: Ctrl-Break (SIGINT, SIGQUIT) ignored for the run, terminating
// signals (SIGTERM, SIGHUP) that first restore the terminal, the exit itself, and standard
// output for the run-time error line.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// Ignores SIGINT and SIGQUIT, keeping the dispositions found; installs the SIGTERM and SIGHUP
// handlers. Called once, at console start.
void StartRunSignals();
// Puts back every disposition found by StartRunSignals. Safe to call twice.
void RestoreRunSignals();

// The bytes that put the terminal back as it was found, and the descriptor they go to. Prepared
// in advance so that a signal handler only has to write them. The text may change during the
// run (windows shown, texts written into them); each call replaces it.
void SetTerminalRestore(int fd, std::string_view text);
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
