// SPDX-License-Identifier: GPL-3.0-or-later
// LASTCALL.BBS: the board's callers as ready-to-print rows, the sysop left out when asked.
#pragma once

#include "readers/input_open.h"
#include "readers/run_data.h"

namespace tb {

class Console;

// Writes one progress mark, then reads LastCallDir + "/Lastcall.Bbs". A missing file gives
// an empty list; every other failure ends the run. `hooks` replace the open attempt and the pause.
CallerList ReadCallers(Console& console, const RaConfig& config, bool share_loaded,
                       const OpenHooks& hooks = {});

}  // namespace tb
