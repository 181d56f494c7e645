// INBOUND.HIS and OUTBOUND.HIS: today's mail calls as ready-to-print rows, and their sums.
#pragma once

#include <string_view>

#include "platform/system.h"
#include "readers/run_data.h"

namespace tb {

class Console;

// Writes a progress mark before each file. Every failure but a missing file ends the run.
MailCalls ReadMailCalls(Console& console, std::string_view mailer_dir, std::string_view inbound_name,
                        std::string_view outbound_name, DosDate today, bool share_loaded);

}  // namespace tb
