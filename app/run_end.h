// SPDX-License-Identifier: GPL-3.0-or-later
// The one way out of the run. Every end (normal, Abort, run-time error, memory exhausted)
// comes here: the terminal is put back as it was found, the Ctrl-Break state restored, the
// diagnostic line of a failed run written (app/diagnosis.h), and the process ends with the
// code.
#pragma once

#include <string>
#include <string_view>

#include "base/place.h"
#include "base/run_events.h"

namespace tb {

// "Runtime error NNN at SSSS:OOOO." with its CR LF (the host's line end is added by the caller).
std::string RuntimeErrorLine(int error_number, Place place);

// The exit step common to every end of the run, then the diagnostic line (CP437; none when
// empty) on the console, on a line of its own, then the exit. Never returns.
[[noreturn]] void EndRun(int exit_code, std::string_view diagnostic = {});
// The run-time error exit: restore, the console's open line ended, the error line on standard
// output, the diagnostic line on the console, the number as exit code. Never returns.
[[noreturn]] void RuntimeError(int error_number, Place place, std::string_view diagnostic = {});
// The run-time error exit of an I/O error's status, for the console (which knows nothing of the
// run).
RunExit& RuntimeErrorExit();
// Makes an exhausted heap end the run as run-time error 203, except on a thread where an
// OutOfMemoryThrows (base/out_of_memory.h) lives.
void InstallOutOfMemoryExit();

}  // namespace tb
