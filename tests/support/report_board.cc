// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/report_board.h"

#include <filesystem>

#include "platform/cp437.h"
#include "report/report_writer.h"
#include "tests/support/run_binary.h"
#include "tests/support/test_run.h"

namespace tb::testing {

// Makes fixed report data, runs the report writer on it in-process and reads back the files left
// in a directory. A test can alter the board between SmallReportBoard and WriteReportOf, then
// compare what DirectoryListing returns. Date, clock and version are constants, so they do not
// vary from run to run.
ReportBoard SmallReportBoard() {
  ReportBoard board;
  board.callers.push_back({.Line = 2,
                           .Name = Counted<35>("Bartholomew Maximilian Fitzgerald"),
                           .City = Counted<25>("Llanfairpwllgwyngyllgoger"),
                           .Baud = 0,
                           .Times = 123456,
                           .LogOn = Counted<5>("07:23"),
                           .LogOff = Counted<5>("08:04")});
  MailCallEntry call{.Year = 1994,
                     .Month = 5,
                     .Day = 17,
                     .Hour = 8,
                     .Minute = 9,
                     .Zone = 2,
                     .Net = 250,
                     .Node = 100,
                     .Point = 0,
                     .SystemName = Counted<31>("The Lighthouse of the Far North"),
                     .Received = 37355,
                     .Sent = 282,
                     .Cost = 7};
  // The list gets a copy, so the changes below reach only the outbound call; the date, minute,
  // address up to the node, and Received stay the same in both.
  board.mail.InboundCalls.push_back(call);
  call.Hour = 23;
  call.Point = 12;
  call.SystemName = Counted<31>("Point of No Return");
  // The largest value that 32 unsigned bits can hold.
  call.Sent = 4294967295LL;
  call.Cost = 1234567;
  board.mail.OutboundCalls.push_back(call);
  // Written out, not summed, so it has to follow any change to the calls: 282 and 37355 are the
  // inbound Sent and Received, 4294967295 and 37355 the outbound ones, and 1234567 is the outbound
  // Cost without the inbound 7.
  board.mail.Totals = {282, 37355, 4294967295LL, 37355, 1234567};
  return board;
}

std::string WriteReportOf(const ReportBoard& board, const std::string& display_dir,
                          std::span<const ReportFormat* const> formats, const std::string& web_dir,
                          int* marks) {
  ReportInput input;
  input.quiet = true;
  input.program_name = "TALLYBOX";
  input.version = TB_CP437("Version 0.06ß");
  input.version_number = TB_CP437("0.06ß");
  input.display_dir = display_dir;
  input.web_dir = web_dir;
  input.bbs_name = board.bbs_name;
  input.today = {1994, 5, 17};
  input.made = {{1994, 5, 17, 23, 50, 1}, 330};
  // The input only points into the board, which therefore has to stay alive until WriteReports has
  // ended.
  input.callers = &board.callers;
  input.mail = &board.mail;
  TestRun run;
  const std::string end = EndOf([&] { WriteReports(run, input, formats); });
  // Read after EndOf, so the count is also delivered when the writer ended in an error.
  if (marks) *marks = run.marks;
  return end;
}

std::map<std::string, std::string> DirectoryListing(const std::string& dir) {
  std::map<std::string, std::string> files;
  // Subdirectories are listed but not entered, and the map orders entries by name whatever order
  // the iterator gives.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_directory() ? "(a directory)" : ReadFile(entry.path().string());
  return files;
}

}  // namespace tb::testing
