// SPDX-License-Identifier: GPL-3.0-or-later
// LASTCALL.BBS: the board's callers as rows of their stored values, the sysop left out when asked.
#pragma once

#include "base/run_data.h"
#include "base/run_events.h"
#include "readers/input_open.h"

namespace tb {

// Marks progress once, then reads LastCallDir + "/Lastcall.Bbs". A missing file gives
// an empty list; every other failure ends the run. `hooks` replace the open attempt and the pause.
CallerList ReadCallers(RunEvents& run, const RaConfig& config, bool share_loaded,
                       const OpenHooks& hooks = {});

}  // namespace tb
