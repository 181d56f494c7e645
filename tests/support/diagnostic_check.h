// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic line of a failed run of the real binary, checked against what the run says
// before it: a run-time error line's place in the words of the place, a fatal code with the
// file or the variable that the code is about.
#pragma once

#include "tests/support/run_binary.h"

namespace tb::testing {

// Expects the console of a failed run to end in its diagnostic line, and the line to say what
// failed as the error line or the exit code tells it.
void ExpectDiagnosticLine(const RunResult& result);

}  // namespace tb::testing
