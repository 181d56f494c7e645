// SPDX-License-Identifier: GPL-3.0-or-later
// The second and third pages of both report files: today's inbound and today's outbound mail
// calls, one row per MailCallEntry in list order, then the day's totals and the count line, or
// a notice that there were no calls. The outbound page also shows each call's cost and the
// day's cost, and is the last page of both files.
#pragma once

#include <string_view>

#include "base/run_data.h"
#include "report/page_frame.h"

namespace tb {

void WriteInboundPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                      const MailCalls& mail);
void WriteOutboundPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                       const MailCalls& mail);

}  // namespace tb
