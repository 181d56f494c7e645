// SPDX-License-Identifier: GPL-3.0-or-later
// Abort, which ends the run for one of the program's own fatal conditions: it writes the
// messages of the code, the blinking "Aborting! (" line, and ends the run with the code; the
// diagnostic line (app/diagnosis.h) follows, once the terminal is put back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fatal_code.h"
#include "readers/history_layout.h"

namespace tb {

class Console;

// The message lines that Abort writes for a code, before "Aborting! (": CP437, line ends as
// CR LF. mailer_dir is the located mailer directory, host bytes (codes 245 and 246 name it,
// converted for the console).
std::string MessageLines(std::uint8_t code, std::string_view mailer_dir);

// The message lines of a value of TALLYBOX_HISTORY that names none of the layouts (code
// kUnknownHistoryLayout), which it names; MessageLines gives them for the product's layouts.
std::string UnknownLayoutMessageLines(HistoryLayouts layouts);

// The message lines of a value of TALLYBOX_BINKD_TZOFF that is no tzoff of binkd's, a
// condition that shares its code (kUnknownHistoryLayout) with a bad TALLYBOX_HISTORY.
std::string BinkdTzoffMessageLines();

// Never returns. Writes into whatever text window is current (the windows stay on screen); the
// diagnostic line (CP437) goes after the end's terminal restore, on a line of its own.
[[noreturn]] void Abort(Console& console, std::uint8_t code, std::string_view mailer_dir = {},
                        std::string_view diagnostic = {});

// Abort with the message lines given, in place of the code's own.
[[noreturn]] void AbortWith(Console& console, std::uint8_t code, std::string_view lines,
                            std::string_view diagnostic = {});

}  // namespace tb
