// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of the mail history files, chosen once by the run from the value of the variable
// TALLYBOX_HISTORY, before any input file is read.
#pragma once

#include <string_view>

#include "readers/history_layout.h"

namespace tb {

class Console;

// The layout that `value` names (see HistoryLayoutNamed). Any other value ends the run with
// the fatal code kUnknownHistoryLayout, whose message names the variable and its values.
HistoryLayout ChooseHistoryLayout(Console& console, std::string_view value);

}  // namespace tb
