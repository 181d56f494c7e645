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
#include "report/report_writer.h"
#include "report/web_text.h"
#include "tests/support/run_binary.h"
#include "tests/support/test_run.h"

namespace tb {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct Board {
  std::string bbs_name = "The \"Example\" BBS";
  CallerList callers;
  MailCalls mail;
};

// One caller whose texts are longer than their columns or hostile, two inbound calls (one with
// a time of day that is none), no outbound call.
Board SmallBoard() {
  Board board;
  board.callers.push_back({.Line = 2,
                           .Name = Counted<35>("Bartholomew \"Bart\" Fitz\\Maximilian"),
                           .City = Counted<25>("M\x94nchengladbach \xB0\xB1\xB2 <b>"),
                           .Baud = 0,
                           .Times = 123456,
                           .LogOn = Counted<5>("07:23"),
                           .LogOff = Counted<5>("08:0\x01")});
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
  board.mail.InboundCalls.push_back(call);
  call.Hour = 25;
  call.Minute = 61;
  call.Point = 12;
  call.SystemName = Counted<31>("Tab\tand\x1b[2J & </table>");
  call.Sent = -5;
  call.Received = 4294967295LL;
  board.mail.InboundCalls.push_back(call);
  board.mail.Totals = {277, 4295004650LL, 0, 0, 0};
  return board;
}

// Writes the board's reports with the web files in `web`; how the run ended.
std::string Write(const Board& board, const std::string& display_dir, const std::string& web) {
  ReportInput input;
  input.quiet = true;
  input.program_name = "TALLYBOX";
  input.version = TB_CP437("Version 0.06ß");
  input.version_number = TB_CP437("0.06ß");
  input.display_dir = display_dir;
  input.web_dir = web;
  input.bbs_name = board.bbs_name;
  input.today = {1994, 5, 17};
  input.made = {{1994, 5, 17, 23, 50, 1}, 330};
  input.callers = &board.callers;
  input.mail = &board.mail;
  testing::TestRun run;
  return testing::EndOf([&] { WriteReports(run, input); });
}

TEST(WebFormats, TheJsonHoldsEveryValueWholeInUnicode) {
  TempDir dir;
  ASSERT_EQ(Write(SmallBoard(), dir.path(), dir.path()), "returned");
  EXPECT_EQ(
      ReadFile(dir / "tallybox.json"),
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
      "{\"start\":\"1994-05-17T08:09:00\",\"address\":[2,250,100,0],"
      "\"system\":\"The Lighthouse of the Far North\",\"sent\":282,\"received\":37355},\n"
      "{\"start\":null,\"address\":[2,250,100,12],\"system\":\"Tab?and?[2J & </table>\","
      "\"sent\":-5,\"received\":4294967295}\n"
      "    ],\n"
      "    \"totals\": {\"sent\":277,\"received\":4295004650},\n"
      "    \"count\": 2\n"
      "  },\n"
      "  \"outbound\": {\n"
      "    \"calls\": [],\n"
      "    \"totals\": {\"sent\":0,\"received\":0,\"cost\":0},\n"
      "    \"count\": 0\n"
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
    Board board = SmallBoard();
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
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_directory() ? "(a directory)" : ReadFile(entry.path().string());
  return files;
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
