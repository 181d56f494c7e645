// SPDX-License-Identifier: GPL-3.0-or-later
// The two display files, TALLYBOX.ASC and TALLYBOX.ANS, three pages each: today's callers,
// today's inbound and today's outbound mail calls.
#pragma once

#include <string>

#include "readers/run_data.h"

namespace tb {

class Console;

struct ReportInput {
  bool is286 = false;        // the 80286 build's heading
  bool quiet = false;        // quiet run: a progress mark before each page
  std::string program_name;  // "TALLYBOX"
  std::string display_dir;
  std::string bbs_name;  // as stored; the titles show it with its control bytes as '?'
  const CallerList* callers = nullptr;
  const MailCalls* mail = nullptr;
};

// Writes both files; every failure ends the run with its run-time error.
void WriteReports(Console& console, const ReportInput& input);

}  // namespace tb
