// SPDX-License-Identifier: GPL-3.0-or-later
// The run: banner and probes, locating and checking the input files, the configuration, the
// run mode, the windows of an interactive run, the readers, the report writer and the closing
// line. Goes straight through once; every early end leaves through Abort or RuntimeError.
#pragma once

#include <string>
#include <vector>

#include "app/edition.h"

namespace tb {

inline constexpr const char* kProgramName = "TALLYBOX";

// Interactive (no parameter, the windows shown) or quiet (for unattended runs).
enum class RunMode { kInteractive, kQuiet };

// Quiet when at least one parameter holds something other than blanks and control characters.
bool IsQuietRun(const std::vector<std::string>& parameters);
// kProgramName, the title phrase and the version, in CP437.
std::string BannerLine(Edition edition);

// Runs the whole sequence and ends the process. Never returns.
[[noreturn]] void RunTallybox(Edition edition, const std::vector<std::string>& parameters);

}  // namespace tb
