// SPDX-License-Identifier: GPL-3.0-or-later
// The report files, three pages each: today's callers, today's inbound and today's outbound
// mail calls. The product writes the two display files, TALLYBOX.ASC and TALLYBOX.ANS
// (report_formats.h).
#pragma once

#include <span>
#include <string>

#include "base/run_data.h"
#include "base/run_events.h"
#include "report/report_formats.h"

namespace tb {

struct ReportInput {
  bool is286 = false;        // the 80286 build's heading
  bool quiet = false;        // quiet run: a progress mark before each page
  std::string program_name;  // "TALLYBOX"
  std::string version;       // "Version 0.06ß", for the heading
  std::string display_dir;
  std::string bbs_name;  // as stored; the titles show it with its control bytes as '?'
  const CallerList* callers = nullptr;
  const MailCalls* mail = nullptr;
};

// Writes the file of each format, page by page, each step of a page in every file in the order
// of the formats; every failure ends the run with its run-time error.
void WriteReports(RunEvents& run, const ReportInput& input,
                  std::span<const ReportFormat* const> formats = kReportFormats);

}  // namespace tb
