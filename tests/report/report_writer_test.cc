// SPDX-License-Identifier: GPL-3.0-or-later
// WriteReports in-process on small constructed lists: both whole files byte for byte, the
// progress marks of a quiet run and what is on disk at each of them, the replacement of
// yesterday's files, and the failures, which end the run through the test run (thrown) with
// yesterday's files left as they were. The expected bytes are spelled out here, piece by piece.
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/run_binary.h"
#include "tests/support/test_run.h"

namespace tb {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string B(std::size_t n) {
  return std::string(n, ' ');
}
std::string L(const std::string& text) {
  return text + "\r\n";
}

// The .ANS colour sequences the reports use, spelled out.
const std::string kClear = "\x1b[2J";
const std::string kBrightYellow = "\x1b[1;33m";
const std::string kBrightWhite = "\x1b[1;37m";
const std::string kBrightRed = "\x1b[1;31m";
const std::string kBrightGreen = "\x1b[1;32m";
const std::string kBrightCyan = "\x1b[1;36m";
const std::string kBrightMagenta = "\x1b[1;35m";
const std::string kBrightBlue = "\x1b[1;34m";
const std::string kBlinkYellow = "\x1b[5;33m";
const std::string kBlue = "\x1b[0;34m";

const std::string kHeading8086 =
    std::string(TB_CP437("        Tallybox Bulletin Board & Mail Callers Summary! ∙ ")) +
    std::string(TB_CP437("Version 0.06ß"));
const std::string kHeading286 =
    std::string(TB_CP437("     Tallybox Bulletin Board & Mail Callers Summary! (286) ∙ ")) +
    std::string(TB_CP437("Version 0.06ß"));

const std::string kCallersHeader =
    "Name                 Line  BaudRate  LogOn  LogOff  Times Location";
const std::string kInboundHeader =
    "Time   Net/Node        System                           Sent    Received";
const std::string kOutboundHeader =
    "Time   Net/Node        System                           Sent    Received   Cost";
const std::string kAscPrompt = "Press [ENTER] To Continue:\x01";
const std::string kAnsPrompt =
    kBrightBlue + "Press " + kBlinkYellow + "[ENTER]" + kBlue + kBrightBlue + " To Continue:\x01";

std::string Hyphens(std::size_t n) {
  return std::string(n, '-');
}
std::string BoxLines(std::size_t n) {
  return std::string(n, TB_CP437("─")[0]);
}

// One page of the .ASC file: the lines between the rule and the closing prompt are given whole.
std::string AscPage(const std::string& heading, const std::string& title_line,
                    const std::string& underline_line, const std::string& header,
                    const std::vector<std::string>& body, bool last) {
  std::string page =
      L(heading) + L("") + L(title_line) + L(underline_line) + L("") + L(header) + L(Hyphens(79));
  for (const std::string& line : body) page += L(line);
  page += L(kAscPrompt);
  if (!last) page += L("") + L("");
  return page;
}

std::string AnsPage(const std::string& heading, const std::string& title_line,
                    const std::string& underline_line, const std::string& header,
                    const std::vector<std::string>& body, bool last) {
  std::string page = kClear + kBrightYellow + heading + "\n\r" + "\r\n" +
                     L(kBrightWhite + title_line) + L(kBrightRed + underline_line) + L("") +
                     L(kBrightGreen + header) + L(kBrightGreen + BoxLines(79));
  for (const std::string& line : body) page += L(line);
  page += L(kAnsPrompt);
  if (!last) page += L("") + L("");
  return page;
}

// A caller's row as the reader hands it over: the values as stored.
CallerEntry Caller(std::string_view name, std::uint8_t line, std::uint16_t baud,
                   std::string_view log_on, std::string_view log_off, std::int32_t times,
                   std::string_view city) {
  CallerEntry entry;
  entry.Name = Counted<35>(name);
  entry.Line = line;
  entry.Baud = baud;
  entry.LogOn = Counted<5>(log_on);
  entry.LogOff = Counted<5>(log_off);
  entry.Times = times;
  entry.City = Counted<25>(city);
  return entry;
}

struct Address {
  std::uint16_t zone, net, node, point;
};

// A mail call's row as the reader hands it over.
MailCallEntry MailCall(std::uint16_t hour, std::uint16_t minute, Address address,
                       std::string_view system, std::int64_t sent, std::int64_t received,
                       std::uint32_t cost) {
  MailCallEntry entry;
  entry.Year = 1994;
  entry.Month = 5;
  entry.Day = 17;
  entry.Hour = hour;
  entry.Minute = minute;
  entry.Zone = address.zone;
  entry.Net = address.net;
  entry.Node = address.node;
  entry.Point = address.point;
  entry.SystemName = Counted<31>(system);
  entry.Sent = sent;
  entry.Received = received;
  entry.Cost = cost;
  return entry;
}

// Keeps, at each progress mark, what the display directory holds; an end of the run is thrown
// as a testing::RunEnded.
class MarkWatcher final : public RunEvents {
 public:
  explicit MarkWatcher(std::string dir) : dir_(std::move(dir)) {}
  void ProgressMark() override { at_marks.push_back(Listing(dir_)); }

  static std::map<std::string, std::string> Listing(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      files[entry.path().filename().string()] =
          entry.is_directory() ? "(a directory)" : ReadFile(entry.path().string());
    return files;
  }

  std::vector<std::map<std::string, std::string>> at_marks;

 private:
  void EndWith(const Status& status) override { throw testing::RunEnded::Of(status); }

  std::string dir_;
};

struct Board {
  std::string bbs_name = "The Example BBS";
  CallerList callers;
  MailCalls mail;
  bool is286 = false;
  bool quiet = false;
};

struct Written {
  std::string asc;
  std::string ans;
  std::vector<std::map<std::string, std::string>> at_marks;
  std::map<std::string, std::string> after;  // the display directory afterwards
};

// A listing of the display directory without the folder's lock file, which the files' creation
// makes there and which stays empty.
std::map<std::string, std::string> WithoutLock(std::map<std::string, std::string> listing) {
  const auto lock = listing.find("TALLYBOX.LCK");
  if (lock != listing.end()) {
    EXPECT_EQ(lock->second, "");
    listing.erase(lock);
  }
  return listing;
}

Written Write(const Board& board, const std::string& display_dir, const std::string& watch_dir) {
  MarkWatcher watcher(watch_dir);
  ReportInput input;
  input.is286 = board.is286;
  input.quiet = board.quiet;
  input.program_name = "TALLYBOX";
  input.version = TB_CP437("Version 0.06ß");
  input.display_dir = display_dir;
  input.bbs_name = board.bbs_name;
  input.callers = &board.callers;
  input.mail = &board.mail;
  WriteReports(watcher, input);
  Written written;
  written.after = WithoutLock(MarkWatcher::Listing(watch_dir));
  for (const auto& [name, bytes] : written.after) {
    if (name == "TALLYBOX.ASC") written.asc = bytes;
    if (name == "TALLYBOX.ANS") written.ans = bytes;
  }
  for (const auto& listing : watcher.at_marks) written.at_marks.push_back(WithoutLock(listing));
  return written;
}

Written Write(const Board& board) {
  TempDir dir;
  return Write(board, dir.path(), dir.path());
}

// The titles of 'The Example BBS' (15 characters) on the three pages, blanks included.
const std::string kCallersTitle = B(23) + "Todays Callers on The Example BBS" + B(23);
const std::string kCallersRule = B(23) + Hyphens(33) + B(23);
const std::string kCallersBox = B(23) + BoxLines(33) + B(23);
const std::string kInboundTitle = B(21) + "Todays Mail Calls To The Example BBS" + B(22);
const std::string kInboundRule = B(21) + Hyphens(36) + B(22);
const std::string kInboundBox = B(21) + BoxLines(36) + B(22);
const std::string kOutboundTitle = B(20) + "Todays Mail Calls From The Example BBS" + B(21);
const std::string kOutboundRule = B(20) + Hyphens(38) + B(21);
const std::string kOutboundBox = B(20) + BoxLines(38) + B(21);

TEST(WriteReports, NoCallersAndNoMailCalls) {
  const Written got = Write(Board{});
  const std::string want_asc = AscPage(kHeading8086, kCallersTitle, kCallersRule, kCallersHeader,
                                       {"", "Total of 0 call(s) today.", ""}, false) +
                               AscPage(kHeading8086, kInboundTitle, kInboundRule, kInboundHeader,
                                       {"", B(30) + "No Inbound Calls Today", ""}, false) +
                               AscPage(kHeading8086, kOutboundTitle, kOutboundRule, kOutboundHeader,
                                       {"", B(30) + "No Outbound Calls Today", ""}, true);
  const std::string want_ans =
      AnsPage(
          kHeading8086, kCallersTitle, kCallersBox, kCallersHeader,
          {"",
           kBrightMagenta + "Total of " + kBrightWhite + "0" + kBrightMagenta + " call(s) today.",
           ""},
          false) +
      AnsPage(kHeading8086, kInboundTitle, kInboundBox, kInboundHeader,
              {"", kBrightRed + B(30) + "No Inbound Calls Today", ""}, false) +
      AnsPage(kHeading8086, kOutboundTitle, kOutboundBox, kOutboundHeader,
              {"", kBrightRed + B(30) + "No Outbound Calls Today", ""}, true);
  EXPECT_EQ(got.asc, want_asc);
  EXPECT_EQ(got.ans, want_ans);
  EXPECT_EQ(got.after.size(), 2u);  // no temporary left beside them
}

Board OneOfEach() {
  Board board;
  board.callers.push_back(
      Caller("Anna Lindstrom", 1, 2400, "07:23", "08:04", 274, "Goteborg, Sweden"));
  // The inbound page shows no cost, whatever the record stores.
  board.mail.InboundCalls.push_back(
      MailCall(8, 39, {2, 250, 100, 0}, "The Lighthouse", 282, 37355, 7));
  board.mail.OutboundCalls.push_back(
      MailCall(12, 38, {2, 443, 13, 12}, "Point of No Return", 900, 567, 12));
  board.mail.Totals.InboundSent = 282;
  board.mail.Totals.InboundReceived = 37355;
  board.mail.Totals.OutboundSent = 900;
  board.mail.Totals.OutboundReceived = 567;
  board.mail.Totals.OutboundCost = 12;
  return board;
}

// The example board with one caller and one call each way, every line written out.
TEST(WriteReports, OneOfEachOnTheExampleBoard) {
  const Written got = Write(OneOfEach());
  const std::string heading(
      TB_CP437("        Tallybox Bulletin Board & Mail Callers Summary! ∙ Version 0.06ß"));
  const std::vector<std::string> asc_lines = {
      heading,
      "",
      kCallersTitle,
      kCallersRule,
      "",
      kCallersHeader,
      Hyphens(79),
      "Anna Lindstrom        1    2400      07:23  08:04   274   Goteborg, Sweden     ",
      "",
      "Total of 1 call(s) today.",
      "",
      "Press [ENTER] To Continue:\x01",
      "",
      "",
      heading,
      "",
      kInboundTitle,
      kInboundRule,
      "",
      kInboundHeader,
      Hyphens(79),
      "08:39  2:250/100       The Lighthouse                    282       37355",
      "",
      "Totals for Today:" + B(33) + B(7) + "282" + B(2) + B(5) + "37355",
      "",
      "Total of 1 call(s) today.",
      "",
      "Press [ENTER] To Continue:\x01",
      "",
      "",
      heading,
      "",
      kOutboundTitle,
      kOutboundRule,
      "",
      kOutboundHeader,
      Hyphens(79),
      "12:38  2:443/13.12     Point of No Return                900         567     12",
      "",
      "Totals for Today:" + B(33) + B(7) + "900" + B(2) + B(7) + "567" + B(5) + "12",
      "",
      "Total of 1 call(s) today.",
      "",
      "Press [ENTER] To Continue:\x01",
  };
  std::string want_asc;
  for (const std::string& line : asc_lines) want_asc += L(line);
  EXPECT_EQ(got.asc, want_asc);

  const std::string want_ans =
      AnsPage(
          kHeading8086, kCallersTitle, kCallersBox, kCallersHeader,
          {kBrightCyan + "Anna Lindstrom       " + " " + kBrightWhite + "1  " + "  " + kBrightRed +
               "2400  " + "    " + kBrightYellow + "07:23" + "  " + "08:04" + "   " +
               kBrightMagenta + "274 " + "  " + kBrightYellow + "Goteborg, Sweden     ",
           "",
           kBrightMagenta + "Total of " + kBrightWhite + "1" + kBrightMagenta + " call(s) today.",
           ""},
          false) +
      AnsPage(
          kHeading8086, kInboundTitle, kInboundBox, kInboundHeader,
          {kBrightWhite + "08:39" + "  " + kBrightCyan + "2:250/100     " + "  " + kBrightMagenta +
               "The Lighthouse           " + "  " + kBrightYellow + "       282" + "  " +
               "     37355",
           "", kBrightBlue + "Totals for Today:" + B(33) + "       282" + "  " + "     37355", "",
           kBrightMagenta + "Total of " + kBrightWhite + "1" + kBrightMagenta + " call(s) today.",
           ""},
          false) +
      AnsPage(
          kHeading8086, kOutboundTitle, kOutboundBox, kOutboundHeader,
          {kBrightWhite + "12:38" + "  " + kBrightCyan + "2:443/13.12   " + "  " + kBrightMagenta +
               "Point of No Return       " + "  " + kBrightYellow + "       900" + "  " +
               "       567" + "  " + kBrightRed + "   12",
           "",
           kBrightBlue + "Totals for Today:" + B(33) + kBrightWhite + "       900" + "  " +
               "       567" + "     12",
           "",
           kBrightMagenta + "Total of " + kBrightWhite + "1" + kBrightMagenta + " call(s) today.",
           ""},
          true);
  EXPECT_EQ(got.ans, want_ans);
}

// Both files end with the third prompt, its 0x01 and one CR LF; the .ASC holds no ESC and the
// .ANS only the clear-screen and the colour sequences of the reports.
TEST(WriteReports, FileEndsAndEscapeSequences) {
  for (const Board& board : {Board{}, OneOfEach()}) {
    const Written got = Write(board);
    EXPECT_TRUE(got.asc.ends_with("\r\n\r\nPress [ENTER] To Continue:\x01\r\n"));
    EXPECT_TRUE(got.ans.ends_with(" To Continue:\x01\r\n"));
    EXPECT_FALSE(got.ans.ends_with("\r\n\r\n To Continue:\x01\r\n\r\n"));
    EXPECT_EQ(got.asc.find('\x1b'), std::string::npos);
    const std::vector<std::string> allowed = {
        kClear,      kBrightYellow,  kBrightWhite, kBrightRed,   kBrightGreen,
        kBrightCyan, kBrightMagenta, kBrightBlue,  kBlinkYellow, kBlue};
    int clears = 0;
    for (std::size_t at = got.ans.find('\x1b'); at != std::string::npos;
         at = got.ans.find('\x1b', at + 1)) {
      bool known = false;
      for (const std::string& sequence : allowed)
        if (got.ans.compare(at, sequence.size(), sequence) == 0) known = true;
      EXPECT_TRUE(known) << "at " << at << ": " << got.ans.substr(at, 8);
      if (got.ans.compare(at, kClear.size(), kClear) == 0) ++clears;
    }
    EXPECT_EQ(clears, 3);
    EXPECT_TRUE(got.ans.starts_with(kClear));
    EXPECT_TRUE(got.asc.starts_with("        Tallybox Bulletin Board"));
  }
}

TEST(WriteReports, The286EditionDiffersOnlyInItsHeadings) {
  Board board = OneOfEach();
  const Written plain = Write(board);
  board.is286 = true;
  const Written edition286 = Write(board);
  auto swap_heading = [](std::string text, const std::string& from, const std::string& to) {
    int count = 0;
    for (std::size_t at; (at = text.find(from)) != std::string::npos; ++count)
      text.replace(at, from.size(), to);
    EXPECT_EQ(count, 3);
    return text;
  };
  EXPECT_TRUE(edition286.asc.starts_with(L(kHeading286) + L("")));
  EXPECT_TRUE(edition286.ans.starts_with(kClear + kBrightYellow + kHeading286 + "\n\r\r\n"));
  EXPECT_EQ(swap_heading(plain.asc, kHeading8086, kHeading286), edition286.asc);
  EXPECT_EQ(swap_heading(plain.ans, kHeading8086, kHeading286), edition286.ans);
}

TEST(WriteReports, EmptyAndLongBoardNames) {
  Board board;
  board.bbs_name = "";
  Written got = Write(board);
  EXPECT_EQ(got.asc,
            AscPage(kHeading8086, B(30) + "Todays Callers on " + B(31), B(30) + Hyphens(18) + B(31),
                    kCallersHeader, {"", "Total of 0 call(s) today.", ""}, false) +
                AscPage(kHeading8086, B(29) + "Todays Mail Calls To " + B(29),
                        B(29) + Hyphens(21) + B(29), kInboundHeader,
                        {"", B(30) + "No Inbound Calls Today", ""}, false) +
                AscPage(kHeading8086, B(28) + "Todays Mail Calls From " + B(28),
                        B(28) + Hyphens(23) + B(28), kOutboundHeader,
                        {"", B(30) + "No Outbound Calls Today", ""}, true));
  EXPECT_NE(got.ans.find(L(kBrightRed + B(30) + BoxLines(18) + B(31))), std::string::npos);

  // 61 characters: 79 with the callers prefix, 82 and 84 with the mail prefixes. Title and
  // underline come at their own length, with no blanks around them and nothing cut.
  const std::string name = "The Very Long Name Of A Bulletin Board System Somewhere North";
  ASSERT_EQ(name.size(), 61u);
  board.bbs_name = name;
  got = Write(board);
  EXPECT_EQ(got.asc,
            AscPage(kHeading8086, "Todays Callers on " + name, Hyphens(79), kCallersHeader,
                    {"", "Total of 0 call(s) today.", ""}, false) +
                AscPage(kHeading8086, "Todays Mail Calls To " + name, Hyphens(82), kInboundHeader,
                        {"", B(30) + "No Inbound Calls Today", ""}, false) +
                AscPage(kHeading8086, "Todays Mail Calls From " + name, Hyphens(84),
                        kOutboundHeader, {"", B(30) + "No Outbound Calls Today", ""}, true));
  EXPECT_NE(got.ans.find(L(kBrightWhite + "Todays Mail Calls From " + name) +
                         L(kBrightRed + BoxLines(84))),
            std::string::npos);

  // A name of the greatest length a counted string holds: the title is still whole.
  board.bbs_name = std::string(255, 'N');
  got = Write(board);
  EXPECT_NE(got.asc.find(L("Todays Mail Calls From " + std::string(255, 'N')) + L(Hyphens(278))),
            std::string::npos);
}

// Sums wider than their columns are written whole and push the rest of the line right; the
// counts are the true number of entries.
TEST(WriteReports, NegativeAndWideSums) {
  Board board = OneOfEach();
  board.mail.Totals.InboundSent = -2147483648LL;
  board.mail.Totals.InboundReceived = 0;
  board.mail.Totals.OutboundSent = 98765432109LL;
  board.mail.Totals.OutboundReceived = -5;
  board.mail.Totals.OutboundCost = 12345678;
  const Written got = Write(board);
  EXPECT_NE(got.asc.find(L("Totals for Today:" + B(33) + "-2147483648" + "  " + B(9) + "0") +
                         L("") + L("Total of 1 call(s) today.")),
            std::string::npos);
  EXPECT_NE(got.asc.find(
                L("Totals for Today:" + B(33) + "98765432109" + "  " + B(8) + "-5" + "12345678")),
            std::string::npos);
  EXPECT_NE(got.ans.find(
                L(kBrightBlue + "Totals for Today:" + B(33) + "-2147483648" + "  " + B(9) + "0")),
            std::string::npos);
  EXPECT_NE(got.ans.find(L(kBrightBlue + "Totals for Today:" + B(33) + kBrightWhite +
                           "98765432109" + "  " + B(8) + "-5" + "12345678")),
            std::string::npos);
}

// More than 255 entries on each page: every row in list order and the whole count, through
// several fillings of the 4096-byte buffer.
TEST(WriteReports, MoreThan255EntriesOnAPage) {
  Board board;
  std::string caller_rows;
  std::string inbound_rows;
  std::string outbound_rows;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    const std::string name = "Caller " + n + B(14 - n.size());
    board.callers.push_back(Caller("Caller " + n, 2, 0, "10:00", "10:01", 1, "Town " + n));
    caller_rows += L(name + " 2    Local     10:00  10:01   1     Town " + n + B(16 - n.size()));
  }
  for (int i = 0; i < 256; ++i) {
    const std::string n = std::to_string(i);
    const std::string system = "System " + n + B(18 - n.size());
    board.mail.InboundCalls.push_back(MailCall(1, 2, {1, 2, 3, 0}, "System " + n, 1, 2, 0));
    inbound_rows += L("01:02  1:2/3           " + system + "           1           2");
    board.mail.OutboundCalls.push_back(MailCall(3, 4, {4, 5, 6, 0}, "System " + n, 3, 4, 5));
    outbound_rows += L("03:04  4:5/6           " + system + "           3           4      5");
  }
  board.mail.Totals = {256, 512, 768, 1024, 1280};
  const Written got = Write(board);
  const std::string want_asc =
      AscPage(
          kHeading8086, kCallersTitle, kCallersRule, kCallersHeader,
          {caller_rows.substr(0, caller_rows.size() - 2), "", "Total of 300 call(s) today.", ""},
          false) +
      AscPage(kHeading8086, kInboundTitle, kInboundRule, kInboundHeader,
              {inbound_rows.substr(0, inbound_rows.size() - 2), "",
               "Totals for Today:" + B(33) + B(7) + "256" + B(2) + B(7) + "512", "",
               "Total of 256 call(s) today.", ""},
              false) +
      AscPage(kHeading8086, kOutboundTitle, kOutboundRule, kOutboundHeader,
              {outbound_rows.substr(0, outbound_rows.size() - 2), "",
               "Totals for Today:" + B(33) + B(7) + "768" + B(2) + B(6) + "1024" + B(3) + "1280",
               "", "Total of 256 call(s) today.", ""},
              true);
  EXPECT_EQ(got.asc, want_asc);
  EXPECT_NE(got.ans.find(kBrightMagenta + "Total of " + kBrightWhite + "300" + kBrightMagenta),
            std::string::npos);
  EXPECT_NE(got.ans.find(kBrightWhite + "03:04" + "  " + kBrightCyan + "4:5/6         " + "  " +
                         kBrightMagenta + "System 255" + B(15) + "  " + kBrightYellow +
                         "         3" + "  " + "         4" + "  " + kBrightRed + "    5\r\n"),
            std::string::npos);
}

// Rows of every field at its full width (and wider, cut to its column) between short ones, so
// that the rows of both files meet the end of the 4096-byte buffer at many places: each .ANS
// row, colours and all, is the same wherever in the buffer it goes, and so is each .ASC row.
TEST(WriteReports, RowsAtEveryPlaceOfTheBuffer) {
  Board board;
  std::string asc_callers, ans_callers, asc_outbound, ans_outbound;
  for (int i = 0; i < 500; ++i) {
    const bool wide = i % 3 != 0;
    const std::string n = std::to_string(i % 10);
    if (wide) {
      board.callers.push_back(Caller(std::string(35, 'N') + n, 255, 65535, "23:59", "00:00",
                                     -2147483647, std::string(25, 'C')));
      const std::string fields[] = {std::string(21, 'N'), "255", "65535 ", "23:59", "00:00", "-214",
                                    std::string(21, 'C')};
      asc_callers += L(fields[0] + " " + fields[1] + "  " + fields[2] + "    " + fields[3] + "  " +
                       fields[4] + "   " + fields[5] + "  " + fields[6]);
      ans_callers +=
          L(kBrightCyan + fields[0] + " " + kBrightWhite + fields[1] + "  " + kBrightRed +
            fields[2] + "    " + kBrightYellow + fields[3] + "  " + fields[4] + "   " +
            kBrightMagenta + fields[5] + "  " + kBrightYellow + fields[6]);
      board.mail.OutboundCalls.push_back(MailCall(23, 59, {65535, 65535, 65535, 65535},
                                                  std::string(31, 'S'), -9223372036854775807,
                                                  9223372036854775807, 4294967295u));
      const std::string calls[] = {"23:59",      "65535:65535/65", std::string(25, 'S'),
                                   "-922337203", "9223372036",     "42949"};
      asc_outbound += L(calls[0] + "  " + calls[1] + "  " + calls[2] + "  " + calls[3] + "  " +
                        calls[4] + "  " + calls[5]);
      ans_outbound += L(kBrightWhite + calls[0] + "  " + kBrightCyan + calls[1] + "  " +
                        kBrightMagenta + calls[2] + "  " + kBrightYellow + calls[3] + "  " +
                        calls[4] + "  " + kBrightRed + calls[5]);
    } else {
      board.callers.push_back(Caller("C" + n, 1, 0, "1", "", 0, ""));
      const std::string row = "C" + n + B(19) + " 1    Local     1" + "  " + "" + "   0   ";
      asc_callers += L(row + "  " + B(21));
      ans_callers += L(kBrightCyan + "C" + n + B(19) + " " + kBrightWhite + "1  " + "  " +
                       kBrightRed + "Local " + "    " + kBrightYellow + "1" + "  " + "" + "   " +
                       kBrightMagenta + "0   " + "  " + kBrightYellow + B(21));
      board.mail.OutboundCalls.push_back(MailCall(0, 0, {1, 2, 3, 0}, "S" + n, 0, 0, 0));
      asc_outbound += L("00:00  1:2/3           S" + n + B(23) + "  " + B(9) + "0  " + B(9) +
                        "0  " + B(4) + "0");
      ans_outbound += L(kBrightWhite + "00:00" + "  " + kBrightCyan + "1:2/3" + B(9) + "  " +
                        kBrightMagenta + "S" + n + B(23) + "  " + kBrightYellow + B(9) + "0" +
                        "  " + B(9) + "0" + "  " + kBrightRed + B(4) + "0");
    }
  }
  const Written got = Write(board);
  for (const auto& [file, rows] :
       {std::pair{&got.asc, &asc_callers}, std::pair{&got.ans, &ans_callers},
        std::pair{&got.asc, &asc_outbound}, std::pair{&got.ans, &ans_outbound}})
    EXPECT_NE(file->find(*rows), std::string::npos) << rows->substr(0, 400);
}

// A quiet run shows three marks: the first before anything is created, and each page is on
// disk (flushed, under its temporary name) by the mark that follows it. An interactive run
// shows none. Afterwards the directory holds the two files and nothing else.
TEST(WriteReports, ProgressMarksAndPageFlushes) {
  Board board = OneOfEach();
  const Written interactive = Write(board);
  EXPECT_TRUE(interactive.at_marks.empty());

  board.quiet = true;
  const Written quiet = Write(board);
  EXPECT_EQ(quiet.asc, interactive.asc);
  EXPECT_EQ(quiet.ans, interactive.ans);
  ASSERT_EQ(quiet.at_marks.size(), 3u);
  EXPECT_TRUE(quiet.at_marks[0].empty());
  const std::size_t asc_page1 = quiet.asc.find("\r\n\r\n        Tallybox") + 4;
  const std::size_t asc_page2 = quiet.asc.find("\r\n\r\n        Tallybox", asc_page1) + 4;
  const std::size_t ans_page1 = quiet.ans.find(kClear, 1);
  const std::size_t ans_page2 = quiet.ans.find(kClear, ans_page1 + 1);
  const struct {
    std::size_t asc_size;
    std::size_t ans_size;
  } on_disk[] = {{asc_page1, ans_page1}, {asc_page2, ans_page2}};
  for (int mark = 1; mark <= 2; ++mark) {
    const auto& files = quiet.at_marks[static_cast<std::size_t>(mark)];
    ASSERT_EQ(files.size(), 2u) << "mark " << mark;
    for (const auto& [name, bytes] : files) {
      ASSERT_TRUE(name.starts_with("TALLYBOX.ASC.") || name.starts_with("TALLYBOX.ANS.")) << name;
      const bool asc = name.starts_with("TALLYBOX.ASC.");
      const std::string& whole = asc ? quiet.asc : quiet.ans;
      const std::size_t size = asc ? on_disk[mark - 1].asc_size : on_disk[mark - 1].ans_size;
      EXPECT_EQ(bytes, whole.substr(0, size)) << "mark " << mark << " " << name;
    }
  }
  EXPECT_EQ(quiet.after.size(), 2u);
}

// Yesterday's files are replaced whole, a longer one included, and a name that matches without
// regard to case is the one replaced. A display directory ending in a separator gives two in a
// row, which resolve.
TEST(WriteReports, ReplacesYesterdaysFilesWithoutRegardToCase) {
  TempDir dir;
  WriteFile(dir / "TALLYBOX.ASC", std::string(100000, 'x'));
  WriteFile(dir / "tallybox.ans", std::string(100000, 'y'));
  const Written fresh = Write(OneOfEach());
  const Written got = Write(OneOfEach(), dir.path() + "/", dir.path());
  EXPECT_EQ(got.after.size(), 2u);
  EXPECT_EQ(got.asc, fresh.asc);
  ASSERT_EQ(got.after.count("tallybox.ans"), 1u);
  EXPECT_EQ(got.after.at("tallybox.ans"), fresh.ans);
}

// A failure ends the run at its place before either name is touched: yesterday's pair stays as
// it was and no temporary is left. A display directory that does not exist fails both creates
// (the .ASC file's is reported); a name held by a directory fails that file's rename, after the
// .ASC file took its name, which is then put back.
TEST(WriteReports, AFailureEndsTheRunAndKeepsYesterdaysFiles) {
  struct Case {
    const char* what;
    std::string display_subdir;
    std::string ans_directory;
    std::string end;
  };
  const Case cases[] = {
      {"no display directory", "/missing", "", "I/O error 3 at 0005:0010"},
      {"TALLYBOX.ANS is a directory", "", "TALLYBOX.ANS", "I/O error 5 at 0005:0160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "TALLYBOX.ASC", "yesterday's callers");
    if (!c.ans_directory.empty()) testing::MakeDirs(dir / c.ans_directory);
    const auto before = MarkWatcher::Listing(dir.path());
    EXPECT_EQ(
        testing::EndOf([&] { Write(OneOfEach(), dir.path() + c.display_subdir, dir.path()); }),
        c.end);
    // Only the folder's lock file is new, where the folder was there to take it.
    auto want = before;
    if (c.display_subdir.empty()) want["TALLYBOX.LCK"] = "";
    EXPECT_EQ(MarkWatcher::Listing(dir.path()), want);
  }
}

}  // namespace
}  // namespace tb
