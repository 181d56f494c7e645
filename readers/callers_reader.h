// SPDX-License-Identifier: GPL-3.0-or-later
// LASTCALL.BBS: the board's callers as rows of their stored values, the sysop left out when asked.
#pragma once

#include "base/run_data.h"
#include "base/run_events.h"
#include "readers/input_open.h"

namespace tb {

// Marks progress once, then reads LastCallDir + "/Lastcall.Bbs" (Lastcall.Bbs in the current
// directory when LastCallDir is empty). A file not there at the first look gives an empty list;
// every other failure ends the run: a look that fails (its DOS error at the callers' lookup
// place), a file that went away after the first look and stays away (error 2 at the callers'
// read place), a file that cannot be opened or is no regular file (fatal 250). The file is read
// as it was at the first read, as the history files are (a last record that RemoteAccess is
// still writing is waited for). `hooks` replace the look, the open attempt and the pause.
CallerList ReadCallers(RunEvents& run, const RaConfig& config, bool share_loaded,
                       const OpenHooks& hooks = {});

}  // namespace tb
