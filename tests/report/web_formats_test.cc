// SPDX-License-Identifier: GPL-3.0-or-later
// The web formats in-process, on a small board: tallybox.json byte for byte (every value whole,
// every text through code page 437, the '?' rule and the JSON escapes), the page's cells for
// hostile field texts, the RFC 3339 texts of the dates, and the set of four files under a
// failure of a web file. The real binary, the browser and the schema: tests/web/.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "report/report_formats.h"
#include "report/web_text.h"
#include "tests/support/report_board.h"
#include "tests/support/run_binary.h"
#include "tests/support/scoped_time_zone.h"

namespace tb {
namespace {

using testing::ReadFile;
using testing::ReportBoard;
using testing::TempDir;

// The small board with hostile texts in the caller's fields and the board's name, and a second
// inbound call whose time of day is none and whose amounts are out of the columns' range.
ReportBoard SmallBoard() {
  ReportBoard board = testing::SmallReportBoard();
  board.bbs_name = "The \"Example\" BBS";
  CallerEntry& caller = board.callers[0];
  caller.Name = Counted<35>("Bartholomew \"Bart\" Fitz\\Maximilian");
  caller.City = Counted<25>("M\x94nchengladbach \xB0\xB1\xB2 <b>");
  caller.LogOff = Counted<5>("08:0\x01");
  MailCallEntry call = board.mail.InboundCalls[0];
  call.Hour = 25;
  call.Minute = 61;
  call.Point = 12;
  call.SystemName = Counted<31>("Tab\tand\x1b[2J & </table>");
  call.Sent = -5;
  call.Received = 4294967295LL;
  board.mail.InboundCalls.push_back(call);
  board.mail.Totals.InboundSent = 277;
  board.mail.Totals.InboundReceived = 4295004650LL;
  return board;
}

std::string Write(const ReportBoard& board, const std::string& display_dir,
                  const std::string& web) {
  return testing::WriteReportOf(board, display_dir, kReportFormats, web);
}

TEST(WebFormats, TheJsonHoldsEveryValueWholeInUnicode) {
  // A call's start is the mailer's local time with the zone's offset of that day (summer time
  // in May); the time it was made comes with its own.
  testing::ScopedTimeZone zone("Europe/Berlin");
  TempDir dir;
  ASSERT_EQ(Write(SmallBoard(), dir.path(), dir.path()), "returned");
  EXPECT_EQ(ReadFile(dir / "tallybox.json"),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"generator\": \"Tallybox\",\n"
            "  \"version\": \"0.06ß\",\n"
            "  \"board\": \"The \\\"Example\\\" BBS\",\n"
            "  \"date\": \"1994-05-17\",\n"
            "  \"generated\": \"1994-05-17T23:50:01+05:30\",\n"
            "  \"callers\": {\n"
            "    \"calls\": [\n"
            "{\"line\":2,\"name\":\"Bartholomew \\\"Bart\\\" Fitz\\\\Maximilian\",\"city\":"
            "\"Mönchengladbach ░▒▓ <b>\",\"baud\":0,\"times\":123456,\"log_on\":\"07:23\","
            "\"log_off\":\"08:0?\"}\n"
            "    ],\n"
            "    \"count\": 1\n"
            "  },\n"
            "  \"inbound\": {\n"
            "    \"calls\": [\n"
            "{\"start\":\"1994-05-17T08:09:00+02:00\",\"address\":[2,250,100,0],"
            "\"system\":\"The Lighthouse of the Far North\",\"sent\":282,\"received\":37355},\n"
            "{\"start\":null,\"address\":[2,250,100,12],\"system\":\"Tab?and?[2J & </table>\","
            "\"sent\":-5,\"received\":4294967295}\n"
            "    ],\n"
            "    \"totals\": {\"sent\":277,\"received\":4295004650},\n"
            "    \"count\": 2\n"
            "  },\n"
            "  \"outbound\": {\n"
            "    \"calls\": [\n"
            "{\"start\":\"1994-05-17T23:09:00+02:00\",\"address\":[2,250,100,12],"
            "\"system\":\"Point of No Return\",\"sent\":4294967295,\"received\":37355,"
            "\"cost\":1234567}\n"
            "    ],\n"
            "    \"totals\": {\"sent\":4294967295,\"received\":37355,\"cost\":1234567},\n"
            "    \"count\": 1\n"
            "  }\n"
            "}\n");
}

// What a field's bytes become in its cell: each byte its glyph, a control byte '?', the
// characters of markup as references; the blanks before and after the field go.
TEST(WebFormats, EachFieldByteIsItsGlyphAndNoneIsMarkup) {
  const struct {
    std::string name;
    std::string cell;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/scr"},
      {"A&amp;B &#60; \"q\" 'a'", "A&amp;amp;B &amp;#60; &quot;q&quot; &#39;a&#39;"},
      {"</td></tr></table><p>", "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;"},
      {std::string("\x00\x01\x1b[2J\x7f\r\n", 9),
       "??"
       "?[2J???"},
      {"\x80\x94\xE1\xF9\xFA\xFE", "Çöß∙·■"},
      {"  padded  ", "padded"},
      {"\xFF", "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportBoard board = SmallBoard();
    board.callers[0].Name = Counted<35>(c.name);
    TempDir dir;
    ASSERT_EQ(Write(board, dir.path(), dir.path()), "returned");
    const std::string page = ReadFile(dir / "tallybox.html");
    EXPECT_NE(page.find("<tr><td>" + c.cell + "<td>"), std::string::npos) << page;
  }
}

TEST(WebFormats, DatesAndMomentsAreRfc3339) {
  const struct {
    LocalMoment moment;
    std::string text;
  } cases[] = {
      {{{2026, 5, 17, 23, 50, 1}, 330}, "2026-05-17T23:50:01+05:30"},
      {{{2026, 1, 2, 3, 4, 5}, -210}, "2026-01-02T03:04:05-03:30"},
      {{{2026, 12, 31, 0, 0, 0}, 0}, "2026-12-31T00:00:00+00:00"},
      {{{987, 6, 30, 12, 0, 60}, -30}, "0987-06-30T12:00:60-00:30"},
      {{{2026, 7, 1, 9, 9, 9}, 14 * 60}, "2026-07-01T09:09:09+14:00"},
  };
  for (const auto& c : cases) {
    std::string text;
    AppendMoment(text, c.moment);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_TRUE(IsRealDate({2024, 2, 29}));
  EXPECT_FALSE(IsRealDate({2100, 2, 29}));
  EXPECT_TRUE(IsRealDate({2000, 2, 29}));
  EXPECT_FALSE(IsRealDate({1994, 4, 31}));
  EXPECT_FALSE(IsRealDate({1994, 13, 1}));
  EXPECT_FALSE(IsRealDate({1994, 0, 1}));
  EXPECT_FALSE(IsRealDate({10000, 1, 1}));
  EXPECT_TRUE(IsRealTimeOfDay(23, 59));
  EXPECT_FALSE(IsRealTimeOfDay(24, 0));
  EXPECT_FALSE(IsRealTimeOfDay(0, 60));
}

std::map<std::string, std::string> Listing(const std::string& dir) {
  return testing::DirectoryListing(dir);
}

// The four files are one set: the first failure, in the order ASC, ANS, html, json, ends the
// run at its place, and every old file of both directories is as it was.
TEST(WebFormats, AFailureOfAnyFileKeepsAllFourOldFiles) {
  const struct {
    const char* what;
    std::string web_subdir;
    std::string directory;  // a name held by a directory, whose rename fails
    std::string end;
  } cases[] = {
      {"no web directory", "/missing", "", "I/O error 3 at 0005:0210"},
      {"tallybox.json held by a directory", "", "tallybox.json", "I/O error 5 at 0005:0360"},
      {"tallybox.html held by a directory", "", "tallybox.html", "I/O error 5 at 0005:0260"},
      {"TALLYBOX.ANS held by a directory", "", "TALLYBOX.ANS", "I/O error 5 at 0005:0160"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir display;
    TempDir web;
    testing::WriteFile(display / "TALLYBOX.ASC", "yesterday's callers");
    testing::WriteFile(display / "TALLYBOX.ANS", "yesterday's colours");
    testing::WriteFile(web / "tallybox.html", "yesterday's page");
    testing::WriteFile(web / "tallybox.json", "yesterday's data");
    if (!c.directory.empty()) {
      const std::string held = (c.directory.starts_with("TALLYBOX") ? display : web) / c.directory;
      std::filesystem::remove(held);
      testing::MakeDirs(held);
    }
    auto display_before = Listing(display.path());
    auto web_before = Listing(web.path());
    EXPECT_EQ(Write(SmallBoard(), display.path(), web.path() + c.web_subdir), c.end);
    // Beside them, the lock file of each directory the run got to.
    display_before["TALLYBOX.LCK"] = "";
    if (c.web_subdir.empty()) web_before["TALLYBOX.LCK"] = "";
    EXPECT_EQ(Listing(display.path()), display_before);
    EXPECT_EQ(Listing(web.path()), web_before);
  }
}

}  // namespace
}  // namespace tb
