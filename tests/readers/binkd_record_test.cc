// SPDX-License-Identifier: GPL-3.0-or-later
// binkd's history records: the call and row made from a record, the local day as instants in
// the host's real zones (days of 23, 24.5 and 25 hours, a day that starts at 01:00), the scan
// for the records that start in it, the layout names and the candidates of another local date.
#include "readers/binkd_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "readers/history_layout.h"
#include "tests/readers/record_builders.h"
#include "tests/support/scoped_time_zone.h"

namespace tb {
namespace {

using testing::BinkdCallFixture;
using testing::BinkdRecordBytes;
using testing::UtcSeconds;

HistoryRecord Decoded(const BinkdCallFixture& fixture, const LocalClockTime& start) {
  const testing::RecordBytes bytes = BinkdRecordBytes(fixture);
  return DecodeBinkdRecord(bytes.span().first<kBinkdRecordSize>(), start);
}

TEST(BinkdRecord, CallAndRowOfARecord) {
  struct Case {
    const char* what;
    BinkdCallFixture call;
    LocalClockTime start;
    std::string name;
    std::string row;  // Time|Address|System|Received|Sent|Cost of the outbound row
  };
  const LocalClockTime morning{2026, 12, 24, 7, 5, 59};
  const BinkdCallFixture base;
  auto with = [&](auto change) { return testing::With(base, change); };
  const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  const std::string fido = "Fido Hub                 ";
  const Case cases[] = {
      {"ordinary: the time is the minute of TimeStart's local time, cost 0 as binkd writes it",
       base, morning, "Fido Hub", "07:05|2:250/100     |" + fido + "|      1000|       200|    0"},
      {"point 5, at local midnight",
       with([](BinkdCallFixture& c) { c.point = 5; }),
       {2026, 12, 24, 0, 0, 0},
       "Fido Hub",
       "00:00|2:250/100.5   |" + fido + "|      1000|       200|    0"},
      {"address longer than 14 is cut",
       with([](BinkdCallFixture& c) { c.zone = c.net = c.node = c.point = 65535; }), morning,
       "Fido Hub", "07:05|65535:65535/65|" + fido + "|      1000|       200|    0"},
      {"32 name bytes without a NUL: the first 31",
       with([&](BinkdCallFixture& c) { c.name = name32; }), morning, name32.substr(0, 31),
       "07:05|2:250/100     |" + name32.substr(0, 25) + "|      1000|       200|    0"},
      {"the bytes after the NUL are not the name",
       with([](BinkdCallFixture& c) { c.name = std::string("Short\0Rest Of It", 17); }), morning,
       "Short", "07:05|2:250/100     |Short                    |      1000|       200|    0"},
      {"control bytes of the name are shown as '?', byte for byte",
       with([](BinkdCallFixture& c) { c.name = "\x1b[2JHub\x01\r\n\x7F\x82"; }), morning,
       "\x1b[2JHub\x01\r\n\x7F\x82",
       "07:05|2:250/100     |?[2JHub????\x82             |      1000|       200|    0"},
      {"an empty name is 25 blanks", with([](BinkdCallFixture& c) { c.name = ""; }), morning, "",
       "07:05|2:250/100     |" + std::string(25, ' ') + "|      1000|       200|    0"},
      {"amounts are unsigned 32-bit; a cost beyond 5 digits keeps its first five",
       with([](BinkdCallFixture& c) {
         c.received = 0xFFFFFFFFu;
         c.sent = 0x80000000u;
         c.cost = 1234567;
       }),
       morning, "Fido Hub", "07:05|2:250/100     |" + fido + "|4294967295|2147483648|12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HistoryRecord r = Decoded(c.call, c.start);
    EXPECT_EQ(r.SystemName, c.name);
    EXPECT_EQ(DosDate({r.Year, r.Month, r.Day}),
              DosDate({c.start.year, c.start.month, c.start.day}));
    EXPECT_EQ(testing::RowText(r, true), c.row);
    // The inbound row is the same without its Cost.
    EXPECT_EQ(testing::RowText(r, false) + c.row.substr(c.row.size() - 5), c.row);
  }
  // The sums take the amounts as unsigned.
  const HistoryRecord big = Decoded(cases[std::size(cases) - 1].call, morning);
  EXPECT_EQ(big.Received, 4294967295LL);
  EXPECT_EQ(big.Sent, 2147483648LL);
  EXPECT_EQ(big.Cost, 1234567u);
}

TEST(BinkdRecord, LocalDayInTheHostsZones) {
  struct Case {
    const char* zone;
    DosDate day;
    std::int64_t start, end;
  };
  const Case cases[] = {
      {"UTC", {2026, 12, 24}, UtcSeconds(2026, 12, 24), UtcSeconds(2026, 12, 25)},
      {"Asia/Kolkata",
       {2026, 12, 24},
       UtcSeconds(2026, 12, 23, 18, 30),
       UtcSeconds(2026, 12, 24, 18, 30)},
      {"Pacific/Kiritimati",
       {2026, 12, 24},
       UtcSeconds(2026, 12, 23, 10),
       UtcSeconds(2026, 12, 24, 10)},
      {"Pacific/Pago_Pago",
       {2026, 12, 24},
       UtcSeconds(2026, 12, 24, 11),
       UtcSeconds(2026, 12, 25, 11)},
      // Clocks forward at 02:00: 23 hours. Back at 03:00: 25 hours.
      {"Europe/Berlin", {2026, 3, 29}, UtcSeconds(2026, 3, 28, 23), UtcSeconds(2026, 3, 29, 22)},
      {"Europe/Berlin", {2026, 10, 25}, UtcSeconds(2026, 10, 24, 22), UtcSeconds(2026, 10, 25, 23)},
      // Back by half an hour: 24.5 hours.
      {"Australia/Lord_Howe",
       {2026, 4, 5},
       UtcSeconds(2026, 4, 4, 13),
       UtcSeconds(2026, 4, 5, 13, 30)},
      // Forward at midnight: the day begins at 01:00. Back at midnight: 25 hours.
      {"America/Sao_Paulo", {2018, 11, 4}, UtcSeconds(2018, 11, 4, 3), UtcSeconds(2018, 11, 5, 2)},
      {"America/Sao_Paulo", {2018, 2, 17}, UtcSeconds(2018, 2, 17, 2), UtcSeconds(2018, 2, 18, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.day.month) + "/" +
                 std::to_string(c.day.day));
    testing::ScopedTimeZone zone(c.zone);
    const LocalDay day = LocalDayOf(c.day);
    EXPECT_EQ(day.start, c.start);
    EXPECT_EQ(day.end, c.end);
    // The edges as the host's own local time tells them.
    LocalClockTime first, last;
    ASSERT_TRUE(LocalTimeAt(day.start, first));
    ASSERT_TRUE(LocalTimeAt(day.end - 1, last));
    EXPECT_EQ(DosDate({first.year, first.month, first.day}), c.day);
    EXPECT_EQ(DosDate({last.year, last.month, last.day}), c.day);
  }
}

// The four-at-a-time scan finds every record of the day, wherever it stands (alone, in runs,
// at either end, in every place of a group of four), with TimeStart a second inside or outside
// either edge, from wherever it starts, and reads nothing past the run it is given.
TEST(BinkdRecord, NextStartedInFindsEveryRecordOfTheDayInOrder) {
  const LocalDay day{UtcSeconds(2026, 12, 24), UtcSeconds(2026, 12, 25)};
  const auto at = [](std::int64_t t) { return static_cast<std::uint32_t>(t); };
  const std::uint32_t inside[] = {at(day.start), at(day.end - 1), at(day.start + 43200)};
  const std::uint32_t outside[] = {at(day.start - 1), at(day.end), 0, 0xFFFFFFFFu};
  // Which of 40 records are of the day: a few alone, a run of five, both ends.
  const std::string pattern = "1000100001011111000000010000000000101001";
  std::string bytes;
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    BinkdCallFixture call;
    call.time_start = pattern[i] == '1' ? inside[i % 3] : outside[i % 4];
    if (pattern[i] == '1') all.push_back(i);
    bytes += BinkdRecordBytes(call).str();
  }
  BinkdCallFixture after;  // of the day, just past every run below
  after.time_start = inside[0];
  bytes += BinkdRecordBytes(after).str();
  const auto* base = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t count = 0; count <= pattern.size(); ++count) {
    const std::span<const std::uint8_t> records(base, count * kBinkdRecordSize);
    for (std::size_t from = 0; from <= count; from += 3) {
      std::vector<std::size_t> want;
      for (std::size_t i : all)
        if (i >= from && i < count) want.push_back(i);
      std::vector<std::size_t> got;
      for (std::size_t i = NextStartedIn(records, from, day); i < count;
           i = NextStartedIn(records, i + 1, day))
        got.push_back(i);
      EXPECT_EQ(got, want) << count << " records from " << from;
    }
  }
}

TEST(HistoryLayout, NamesOfTheLayouts) {
  struct Case {
    const char* name;
    std::optional<HistoryLayout> layout;
  };
  const Case cases[] = {
      {"", HistoryLayout::kFrontDoor},
      {"frontdoor", HistoryLayout::kFrontDoor},
      {"FrontDoor", HistoryLayout::kFrontDoor},
      {"binkd", HistoryLayout::kBinkd},
      {"BINKD", HistoryLayout::kBinkd},
      {"bink", std::nullopt},
      {"binkd ", std::nullopt},
      {" binkd", std::nullopt},
      {"intermail", std::nullopt},
      {"fd", std::nullopt},
      {"binkdx", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "'");
    EXPECT_EQ(HistoryLayoutNamed(c.name), c.layout);
  }
}

// A zone whose clocks go back an hour at 00:30 UTC on 2026-12-24, over midnight: 23:30 to 23:59
// of the 23rd come a second time, and the instants of the 24th are two ranges. A record of
// that half hour is a candidate of the day's range but of another local date: passed over.
bool BackOverMidnight(std::int64_t seconds, LocalClockTime& out) {
  const std::int64_t midnight = UtcSeconds(2026, 12, 24);
  if (seconds >= midnight + 1800 && seconds < midnight + 5400) seconds -= 3600;
  const std::int64_t in_day = seconds - midnight;
  if (in_day < 0 || in_day >= 86400) {
    out = {2026, 12, static_cast<std::uint16_t>(in_day < 0 ? 23 : 25), 12, 0, 0};
    return true;
  }
  out = {2026,
         12,
         24,
         static_cast<std::uint16_t>(in_day / 3600),
         static_cast<std::uint16_t>(in_day / 60 % 60),
         static_cast<std::uint16_t>(in_day % 60)};
  return true;
}

TEST(HistoryLayout, BinkdCandidatesOfAnotherLocalDateArePassedOver) {
  const TodaysRecords todays(HistoryLayout::kBinkd, {2026, 12, 24}, BackOverMidnight);
  EXPECT_EQ(todays.record_size(), 116u);
  EXPECT_FALSE(todays.header_record_first());
  const std::int64_t midnight = UtcSeconds(2026, 12, 24);
  struct Case {
    std::int64_t at;
    bool listed;
    const char* time;
  };
  const Case cases[] = {{midnight + 100, true, "00:01"},
                        {midnight + 2000, false, ""},  // 23:33 of the 23rd, a second time
                        {midnight + 4000, true, "00:06"},
                        {midnight + 86399, true, "23:59"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at - midnight);
    BinkdCallFixture call;
    call.time_start = static_cast<std::uint32_t>(c.at);
    const testing::RecordBytes bytes = BinkdRecordBytes(call);
    ASSERT_EQ(todays.NextCandidate(bytes.span(), 0), 0u);
    HistoryRecord decoded;
    EXPECT_EQ(todays.Decode(bytes.span(), decoded), c.listed);
    if (c.listed) {
      EXPECT_EQ(MailColumnsOf(decoded, false).time.view(), c.time);
    }
  }
  const TodaysRecords frontdoor(HistoryLayout::kFrontDoor, {2026, 12, 24});
  EXPECT_EQ(frontdoor.record_size(), 102u);
  EXPECT_TRUE(frontdoor.header_record_first());
}

}  // namespace
}  // namespace tb
