// SPDX-License-Identifier: GPL-3.0-or-later
// A third layout of the history files beside the product's two, made as docs/architecture.md
// ("Adding a history layout") says: its record module and its entry are this file, and
// kWithDayLog below is the table with its one line added. DayLog, a mailer of this test alone,
// keeps DAYLOG.IN and DAYLOG.OUT of 130-byte records (larger than any of the product's), no
// header record, each call dated by text fields:
//
// Offset  Width  Field
//      0      8  the date as YYYYMMDD, ASCII digits
//      8      4  the time as HHMM
//     12  2 x 4  Zone, Net, Node, Point (unsigned 16-bit, little-endian)
//     20     36  the system's name, NUL-padded
//     56     62  (its location: not used)
//    118  4 x 3  Received, Sent, Cost (unsigned 32-bit, little-endian)
//
// Read through the table, its files give the calls, the --help lines, the 243 message and the
// report files that the same calls in FrontDoor's files give.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fatal.h"
#include "app/info_request.h"
#include "readers/history_reader.h"
#include "report/report_writer.h"
#include "tests/readers/record_builders.h"
#include "tests/support/run_binary.h"
#include "tests/support/test_run.h"

namespace tb {
namespace {

using testing::CallFixture;
using testing::ReadFile;
using testing::RecordBytes;
using testing::TempDir;
using testing::WriteFile;

// ---- The new layout: its record module, here this part of the file ----

constexpr std::size_t kDayLogRecordSize = 130;

unsigned DigitsAt(std::span<const std::uint8_t> record, std::size_t offset, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (record[offset + i] - '0');
  return value;
}
std::uint32_t U32(std::span<const std::uint8_t> record, std::size_t offset) {
  return record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16 |
         static_cast<std::uint32_t>(record[offset + 3]) << 24;
}

class DayLogDay final : public LayoutDay {
 public:
  explicit DayLogDay(DosDate today) {
    const unsigned digits = today.year * 10000u + today.month * 100u + today.day;
    for (int i = 7; i >= 0; --i) date_[i] = static_cast<char>('0' + digits / Power(7 - i) % 10);
  }

  std::size_t NextCandidate(std::span<const std::uint8_t> records,
                            std::size_t from) const override {
    return NextRecordWhere<kDayLogRecordSize>(
        records, from, [&](const std::uint8_t* record) { return IsToday(record); });
  }
  bool Decode(std::span<const std::uint8_t> record, MailCallEntry& call) const override {
    if (!IsToday(record.data())) return false;
    call = {};
    call.Year = static_cast<std::uint16_t>(DigitsAt(record, 0, 4));
    call.Month = static_cast<std::uint16_t>(DigitsAt(record, 4, 2));
    call.Day = static_cast<std::uint16_t>(DigitsAt(record, 6, 2));
    call.Hour = static_cast<std::uint16_t>(DigitsAt(record, 8, 2));
    call.Minute = static_cast<std::uint16_t>(DigitsAt(record, 10, 2));
    call.Zone = static_cast<std::uint16_t>(record[12] | record[13] << 8);
    call.Net = static_cast<std::uint16_t>(record[14] | record[15] << 8);
    call.Node = static_cast<std::uint16_t>(record[16] | record[17] << 8);
    call.Point = static_cast<std::uint16_t>(record[18] | record[19] << 8);
    std::size_t length = 0;
    while (length < 31 && record[20 + length] != 0) ++length;
    call.SystemName =
        Counted<31>(std::string_view(reinterpret_cast<const char*>(record.data() + 20), length));
    call.Received = U32(record, 118);
    call.Sent = U32(record, 122);
    call.Cost = U32(record, 126);
    return true;
  }

 private:
  static unsigned Power(int n) { return n == 0 ? 1 : 10 * Power(n - 1); }
  bool IsToday(const std::uint8_t* record) const { return std::memcmp(record, date_, 8) == 0; }

  char date_[8];
};

std::unique_ptr<const LayoutDay> DayLogDayOf(DosDate today, const HistoryFormat&, LocalTimeFn) {
  return std::make_unique<DayLogDay>(today);
}

constexpr std::string_view kDayLogHelp =
    "TALLYBOX_HISTORY=daylog: the history files are DayLog's (DAYLOG.IN, DAYLOG.OUT).\n";
constexpr HistoryLayout kDayLogLayout{"daylog",        kDayLogHelp,       "DAYLOG.IN",
                                      "DAYLOG.OUT",    kDayLogRecordSize, HeaderRecord::kNone,
                                      Tzoff::kIgnored, DayLogDayOf};

// ---- The table with its line added ----

constexpr const HistoryLayout* kWithDayLog[] = {&kFrontDoorLayout, &kBinkdLayout, &kDayLogLayout};

// ---- The tests ----

// A call as DayLog writes it.
std::string DayLogRecord(const CallFixture& c) {
  char text[13];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u", c.year % 10000, c.month % 100,
                c.day % 100, c.hour % 100, c.minute % 100);
  RecordBytes r(kDayLogRecordSize);
  for (std::size_t i = 0; i < 12; ++i) r.U8(i, static_cast<unsigned char>(text[i]));
  r.U16(12, c.zone).U16(14, c.net).U16(16, c.node).U16(18, c.point);
  for (std::size_t i = 0; i < c.system.size() && i < 36; ++i)
    r.U8(20 + i, static_cast<unsigned char>(c.system[i]));
  r.Fill(56, 62, '#');
  r.U32(118, static_cast<std::uint32_t>(c.received)).U32(122, static_cast<std::uint32_t>(c.sent));
  r.U32(126, c.cost);
  return r.str();
}

constexpr DosDate kToday{2026, 12, 24};

// Calls of a few days, today's among them, each way: the same in both layouts.
std::vector<CallFixture> Calls(std::size_t count, unsigned seed) {
  std::vector<CallFixture> calls;
  for (std::size_t i = 0; i < count; ++i) {
    CallFixture c;
    c.year = 2026;
    c.month = 12;
    c.day = 21 + static_cast<unsigned>((i * 7 + seed) % 5);  // the 21st to the 25th
    c.hour = static_cast<unsigned>(i % 24);
    c.minute = static_cast<unsigned>((i * 13) % 60);
    c.node = static_cast<unsigned>(100 + i % 900);
    c.point = static_cast<unsigned>(i % 3);
    c.system = "Node " + std::to_string(i) + " of seed " + std::to_string(seed);
    c.received = static_cast<std::int32_t>(1000 + i * 7);
    c.sent = static_cast<std::int32_t>(200 + i * 3);
    c.cost = static_cast<unsigned>(i % 50);
    calls.push_back(c);
  }
  return calls;
}

// The calls in FrontDoor's files (the header record first) and in DayLog's, side by side.
void WriteBoth(const TempDir& frontdoor, const TempDir& daylog, std::size_t count) {
  for (const bool inbound : {true, false}) {
    std::string fd = testing::HistoryRecordBytes({}).str();
    std::string dl;
    for (const CallFixture& c : Calls(count, inbound ? 1 : 2)) {
      fd += testing::HistoryRecordBytes(c).str();
      dl += DayLogRecord(c);
    }
    WriteFile(frontdoor / (inbound ? "INBOUND.HIS" : "OUTBOUND.HIS"), fd);
    WriteFile(daylog / (inbound ? "DAYLOG.IN" : "DAYLOG.OUT"), dl);
  }
}

MailCalls Read(const TempDir& dir, const HistoryFormat& format,
               const HistoryThreads& threads = {}) {
  testing::TestRun run;
  return ReadMailCalls(run, dir.path() + "/", format.layout->inbound_name,
                       format.layout->outbound_name, kToday, false, {}, {}, threads, format);
}

std::vector<std::string> Rows(const MailCallList& calls, bool outbound) {
  std::vector<std::string> rows;
  for (const MailCallEntry& call : calls) rows.push_back(testing::RowText(call, outbound));
  return rows;
}

TEST(ThirdLayout, ItIsNamedByTheTableAlone) {
  EXPECT_EQ(HistoryLayoutIn(kWithDayLog, "DayLog"), &kDayLogLayout);
  EXPECT_EQ(HistoryLayoutIn(kWithDayLog, ""), &kFrontDoorLayout);
  EXPECT_EQ(HistoryLayoutIn(kWithDayLog, "binkd"), &kBinkdLayout);
  EXPECT_EQ(HistoryLayoutIn(kWithDayLog, "daylo"), nullptr);
  EXPECT_EQ(HistoryLayoutNamed("daylog"), nullptr);  // not the product's

  EXPECT_EQ(UnknownLayoutMessageLines(kWithDayLog),
            "PANIC! Unknown mail history layout in \"TALLYBOX_HISTORY\" variable!\r\n"
            "       Set it to \"frontdoor\", \"binkd\" or \"daylog\", or leave it unset.\r\n\r\n");
  EXPECT_EQ(MessageLines(fatal::kUnknownHistoryLayout, ""),
            "PANIC! Unknown mail history layout in \"TALLYBOX_HISTORY\" variable!\r\n"
            "       Set it to \"frontdoor\" or \"binkd\", or leave it unset.\r\n\r\n");

  // Its lines of --help come after those of the layouts before it.
  const std::string help = *InfoRequestText({}, {"--help"});
  const std::string with = *InfoRequestText({}, {"--help"}, kWithDayLog);
  const std::size_t binkd = help.find(kBinkdLayout.help);
  ASSERT_NE(binkd, std::string::npos);
  const std::size_t after = binkd + kBinkdLayout.help.size();
  EXPECT_EQ(with, help.substr(0, after) + std::string(kDayLogLayout.help) + help.substr(after));

  EXPECT_EQ(LargestRecordSize(kWithDayLog), kDayLogRecordSize);
  EXPECT_EQ(kLargestHistoryRecordSize, 116u);
}

// Read in parts at once or by one reader, DayLog's files give the calls of FrontDoor's files,
// and the report files of those calls are FrontDoor's byte for byte.
TEST(ThirdLayout, ItsFilesGiveTheCallsAndReportsOfTheSameCallsInFrontDoorsFiles) {
  TempDir frontdoor;
  TempDir daylog;
  WriteBoth(frontdoor, daylog, 30000);  // about 3.9 MB of DayLog's records a file
  const MailCalls want = Read(frontdoor, {kFrontDoorLayout});
  ASSERT_GT(want.InboundCalls.size(), 1000u);
  ASSERT_GT(want.OutboundCalls.size(), 1000u);
  HistoryThreads one;
  one.per_file = 1;
  HistoryThreads parts;
  parts.per_file = 3;
  parts.min_part_bytes = 256 * 1024;
  for (const HistoryThreads& threads : {one, parts}) {
    SCOPED_TRACE(threads.per_file);
    const MailCalls got = Read(daylog, {kDayLogLayout}, threads);
    EXPECT_EQ(Rows(got.InboundCalls, false), Rows(want.InboundCalls, false));
    EXPECT_EQ(Rows(got.OutboundCalls, true), Rows(want.OutboundCalls, true));
    EXPECT_EQ(got.Totals.InboundSent, want.Totals.InboundSent);
    EXPECT_EQ(got.Totals.InboundReceived, want.Totals.InboundReceived);
    EXPECT_EQ(got.Totals.OutboundSent, want.Totals.OutboundSent);
    EXPECT_EQ(got.Totals.OutboundReceived, want.Totals.OutboundReceived);
    EXPECT_EQ(got.Totals.OutboundCost, want.Totals.OutboundCost);
  }

  const CallerList callers;
  std::map<std::string, std::string> reports[2];
  int k = 0;
  for (const MailCalls& mail : {want, Read(daylog, {kDayLogLayout})}) {
    TempDir display;
    ReportInput input;
    input.program_name = "TALLYBOX";
    input.version = "Version 0.06";
    input.display_dir = display.path();
    input.bbs_name = "The Example BBS";
    input.callers = &callers;
    input.mail = &mail;
    testing::TestRun run;
    WriteReports(run, input);
    for (const char* name : {"TALLYBOX.ASC", "TALLYBOX.ANS"})
      reports[k][name] = ReadFile(display / name);
    ++k;
  }
  EXPECT_EQ(reports[1], reports[0]);
  EXPECT_NE(reports[0]["TALLYBOX.ASC"].find("Node 6 of seed 1"), std::string::npos);
}

// Its files fail as the others do: a record cut short at the file's read place, a file that
// is not there at its read place.
TEST(ThirdLayout, ItsFilesFailAtTheHistoryFilesPlaces) {
  TempDir dir;
  const std::string records = DayLogRecord(Calls(1, 0)[0]) + DayLogRecord(Calls(1, 0)[0]);
  WriteFile(dir / "DAYLOG.IN", records);
  WriteFile(dir / "DAYLOG.OUT", records.substr(0, kDayLogRecordSize + 50));
  EXPECT_EQ(testing::EndOf([&] { Read(dir, {kDayLogLayout}); }), "I/O error 100 at 0004:0110");
  std::filesystem::remove(dir / "DAYLOG.IN");
  EXPECT_EQ(testing::EndOf([&] { Read(dir, {kDayLogLayout}); }), "I/O error 2 at 0004:0010");
}

}  // namespace
}  // namespace tb
