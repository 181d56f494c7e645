// SPDX-License-Identifier: GPL-3.0-or-later
// The report files, three pages each: today's callers, today's inbound and today's outbound
// mail calls. The product writes the two display files, TALLYBOX.ASC and TALLYBOX.ANS, and with
// a web directory also tallybox.html and tallybox.json (report_formats.h), all as one set.
#pragma once

#include <span>
#include <string>

#include "base/run_data.h"
#include "base/run_events.h"
#include "platform/local_time.h"
#include "platform/system.h"
#include "report/report_formats.h"

namespace tb {

struct ReportInput {
  bool is286 = false;          // the 80286 build's heading
  bool quiet = false;          // quiet run: a progress mark before each page
  std::string program_name;    // "TALLYBOX"
  std::string version;         // "Version 0.06ß", for the heading
  std::string version_number;  // "0.06ß", for what the web files say made them
  std::string display_dir;
  std::string web_dir;   // a host path text; empty: no web files
  std::string bbs_name;  // as stored; the titles show it with its control bytes as '?'
  DosDate today;         // the day of the pages' callers and calls
  LocalMoment made;      // when the report is made, with the offset from UTC (web files only)
  const CallerList* callers = nullptr;
  const MailCalls* mail = nullptr;
};

// Writes the file of each format, page by page, each step of a page in every file in the order
// of the formats; every failure ends the run with its run-time error.
void WriteReports(RunEvents& run, const ReportInput& input,
                  std::span<const ReportFormat* const> formats = kReportFormats);

}  // namespace tb
