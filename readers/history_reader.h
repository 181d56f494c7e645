// SPDX-License-Identifier: GPL-3.0-or-later
// INBOUND.HIS and OUTBOUND.HIS: today's mail calls as rows of their stored values, and their sums.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/run_data.h"
#include "base/run_events.h"
#include "platform/system.h"
#include "readers/history_layouts.h"
#include "readers/history_parts.h"
#include "readers/input_open.h"

namespace tb {

// Called when the date test has found a candidate record (numbered from 0 in its file: the
// header record in FrontDoor's layout), before the record is copied out and read: a test can change
// the file then. The two files, and the parts of a long file, are read at once, so the hook may be
// called from several threads at the same time.
using CandidateHook = std::function<void(std::uint64_t record_number)>;

// Marks progress before each file, then takes today's records of mailer_dir + name, both
// files in `format`; in FrontDoor's, the first record of each file (the mailer's header record)
// is passed over. The run has found both files at start-up, so a file not there now is a mailer
// packing it: it is looked at again (kAbsenceLooks times, kAbsencePauseMs apart), and still not
// there is error 2 at its read place, never a file without calls. Every failure ends the run
// (a look that fails: its DOS error at the file's lookup place), the inbound file's before the
// outbound file's. `hooks` replace the look, the open attempt and the pause (for counting them);
// `threads` how many threads may read each file.
MailCalls ReadMailCalls(RunEvents& run, std::string_view mailer_dir, std::string_view inbound_name,
                        std::string_view outbound_name, DosDate today, bool share_loaded,
                        const OpenHooks& hooks = {}, const CandidateHook& on_candidate = {},
                        const HistoryThreads& threads = {}, HistoryFormat format = {});

}  // namespace tb
