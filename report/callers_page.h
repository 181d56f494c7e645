// SPDX-License-Identifier: GPL-3.0-or-later
// The first page of both report files: today's callers to the board, one row per CallerEntry
// in list order, and the count line.
#pragma once

#include <string_view>

#include "base/run_data.h"
#include "report/page_frame.h"

namespace tb {

void WriteCallersPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                      const CallerList& callers);

}  // namespace tb
