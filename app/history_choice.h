// SPDX-License-Identifier: GPL-3.0-or-later
// The format of the mail history files, chosen once by the run before any input file is read:
// the layout from the value of TALLYBOX_HISTORY and, in binkd's, how its times count from the
// value of TALLYBOX_BINKD_TZOFF (binkd.cfg's tzoff).
#pragma once

#include <string_view>

#include "readers/history_layouts.h"

namespace tb {

class Console;

// The layout of `layouts` that `layout` names (see HistoryLayoutIn); for one that reads it
// (binkd's), the times that `tzoff` gives (see BinkdTimesNamed), which is not looked at for the
// others. Any other layout ends the run with the fatal code kUnknownHistoryLayout, whose message
// names the variable and the layouts' names; any other tzoff with the same code and a message
// of its own.
HistoryFormat ChooseHistoryFormat(Console& console, std::string_view layout, std::string_view tzoff,
                                  HistoryLayouts layouts = kHistoryLayouts);

}  // namespace tb
