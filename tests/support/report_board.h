// SPDX-License-Identifier: GPL-3.0-or-later
// A small board as the readers hand it to the report writer, for the in-process tests of the
// report formats: one caller and one call each way, with texts longer than their columns and
// amounts wider than theirs; and the report of such a board written in chosen formats, quietly,
// into a display directory (and a web directory), with how the writer ended.
#pragma once

#include <map>
#include <span>
#include <string>

#include "base/run_data.h"
#include "report/report_format.h"

namespace tb::testing {

struct ReportBoard {
  std::string bbs_name = "The Example BBS";
  CallerList callers;
  MailCalls mail;
};

ReportBoard SmallReportBoard();

// How the writer ended ("returned", or the I/O error and its place); the progress marks in
// `marks`. Today is 1994-05-17, the report made at 23:50:01 of it, UTC+05:30.
std::string WriteReportOf(const ReportBoard& board, const std::string& display_dir,
                          std::span<const ReportFormat* const> formats,
                          const std::string& web_dir = "", int* marks = nullptr);

// The entries of a directory, each with its bytes ("(a directory)" for a directory).
std::map<std::string, std::string> DirectoryListing(const std::string& dir);

}  // namespace tb::testing
