// SPDX-License-Identifier: GPL-3.0-or-later
// The process around the run: Ctrl-Break (SIGINT, SIGQUIT) ignored for the run, terminating
// signals that first restore the terminal and remove the report temporaries, Ctrl-Z (SIGTSTP)
// that restores it before the run stops and has the console set it up again once continued,
// the exit itself, and standard output for the run-time error line. A signal that was ignored
// when the run started (nohup) is left ignored.
//  - The terminating signals are every signal whose default action ends the process, but the
//    ones that a fault of the program itself raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
//    SIGSYS, SIGABRT), which keep their default and the sanitizers' reports: SIGTERM, SIGHUP,
//    SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, the real-time
//    signals where the host has them, and on Linux SIGIO, SIGPWR and SIGSTKFLT.
//  - SIGPIPE and SIGXFSZ that the system raises for the run's own write (a closed pipe, the
//    file-size limit) do not end the run: that write fails (EPIPE, EFBIG) and the run ends
//    with its run-time error. Sent by another process, they end it as SIGTERM does.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// Ignores SIGINT and SIGQUIT, keeping the dispositions found; installs the handlers of the
// terminating signals and of SIGTSTP, except for a signal found ignored. Called once, at console
// start.
void StartRunSignals();

// Holds off the terminating signals: on this thread they wait, and on any other thread they
// are kept from ending the run, until there have been as many releases as holds; a signal that
// came meanwhile then ends the run. Used where the run must not be ended halfway: the making of
// a temporary and its registration, and the renames of the commit.
void HoldOffTerminatingSignals();
void ReleaseTerminatingSignals();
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
