// SPDX-License-Identifier: GPL-3.0-or-later
// binkd's history records: the call and row made from a record, the local day as instants in
// the host's real zones (days of 23, 24.5 and 25 hours, a day that starts at 01:00), the scan
// for the records that start in it, the layout names, the values of tzoff, the day on binkd's
// wall clock and the candidates of another local date.
#include "readers/binkd_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "readers/history_layouts.h"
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
TEST(BinkdRecord, NextStartedOnFindsEveryRecordOfTheDayInOrder) {
  const LocalDay day{UtcSeconds(2026, 12, 24), UtcSeconds(2026, 12, 25)};
  const BinkdDay on_the_wall_clock({2026, 12, 24}, BinkdTimes::WallClock());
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
      for (std::size_t i = NextStartedOn(records, from, on_the_wall_clock); i < count;
           i = NextStartedOn(records, i + 1, on_the_wall_clock))
        got.push_back(i);
      EXPECT_EQ(got, want) << count << " records from " << from;
    }
  }
}

TEST(HistoryLayout, NamesOfTheLayouts) {
  struct Case {
    const char* name;
    const HistoryLayout* layout;
  };
  const Case cases[] = {
      {"", &kFrontDoorLayout},
      {"frontdoor", &kFrontDoorLayout},
      {"FrontDoor", &kFrontDoorLayout},
      {"binkd", &kBinkdLayout},
      {"BINKD", &kBinkdLayout},
      {"bink", nullptr},
      {"binkd ", nullptr},
      {" binkd", nullptr},
      {"intermail", nullptr},
      {"fd", nullptr},
      {"binkdx", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "'");
    EXPECT_EQ(HistoryLayoutNamed(c.name), c.layout);
  }
}

// tzoff as binkd reads it in binkd.cfg: numbers closed by a suffix and added up, a last bare
// number in seconds, an optional '-', within 12 hours either way; binkd keeps whole minutes
// (cut towards 0) and takes -1 as tzoff left out.
TEST(HistoryLayout, ValuesOfTzoffAsBinkdReadsThem) {
  const std::optional<BinkdTimes> wall = BinkdTimes::WallClock();
  auto offset = [](std::int32_t seconds) {
    return std::optional<BinkdTimes>(BinkdTimes{false, seconds});
  };
  const std::optional<BinkdTimes> refused = std::nullopt;
  struct Case {
    const char* value;
    std::optional<BinkdTimes> times;
  };
  const Case cases[] = {
      {"", wall},
      {"-1", wall},
      {"-1s", wall},
      {"0", offset(0)},
      {"-0", offset(0)},
      {"-", offset(0)},  // binkd reads a lone '-' as 0
      {"-59", offset(0)},
      {"10800", offset(10800)},
      {"3h", offset(10800)},
      {"3H", offset(10800)},
      {"-5h", offset(-18000)},
      {"5h30m", offset(19800)},
      {"30m5h", offset(19800)},
      {"1h30", offset(3600)},  // 3630 seconds: whole minutes
      {"90", offset(60)},
      {"-90", offset(-60)},
      {"0w0d3h", offset(10800)},
      {"2h2h2h", offset(21600)},
      {"0003h", offset(10800)},
      {"12h", offset(43200)},
      {"-43200", offset(-43200)},
      {"720M", offset(43200)},
      {"12h1s", refused},
      {"-43201", refused},
      {"1d", refused},
      {"1w", refused},
      {"h", refused},
      {"3hh", refused},
      {"3h-1", refused},
      {"--3h", refused},
      {"+3h", refused},
      {" 3h", refused},
      {"3h ", refused},
      {"3 h", refused},
      {"3x", refused},
      {"3.5h", refused},
      {"99999999999999999999999", refused},
      {"4294967296s", refused},
      {"\xC2\xB3h", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.value + "'");
    EXPECT_EQ(BinkdTimesNamed(c.value), c.times);
  }
}

// A local_time that no call may reach: binkd's wall clock asks nothing of the zone.
bool NoZoneAtAll(std::int64_t, LocalClockTime&) {
  ADD_FAILURE() << "the zone was asked";
  return false;
}

// On binkd's wall clock a call's date and time are TimeStart's own calendar fields, whatever
// the host's zone: the arithmetic of UTC, here against the C library's gmtime over the whole
// 32-bit range, and the day is the 86400 values of its date.
TEST(HistoryLayout, BinkdWallClockIsTimeStartsOwnCalendar) {
  const HistoryFormat format(kBinkdLayout, BinkdTimes::WallClock());
  for (std::uint64_t value = 0; value <= 0xFFFFFFFFu; value += 86400ull * 97 + 3599) {
    const auto instant = static_cast<std::time_t>(value);
    std::tm utc{};
    ASSERT_NE(gmtime_r(&instant, &utc), nullptr);
    const DosDate date{static_cast<std::uint16_t>(utc.tm_year + 1900),
                       static_cast<std::uint16_t>(utc.tm_mon + 1),
                       static_cast<std::uint16_t>(utc.tm_mday)};
    const TodaysRecords todays(format, date, NoZoneAtAll);
    const std::int64_t midnight =
        static_cast<std::int64_t>(value) - utc.tm_hour * 3600 - utc.tm_min * 60 - utc.tm_sec;
    for (const std::int64_t at : {static_cast<std::int64_t>(value), midnight - 1, midnight,
                                  midnight + 86399, midnight + 86400}) {
      if (at < 0 || at > 0xFFFFFFFFll) continue;
      SCOPED_TRACE(at);
      BinkdCallFixture call;
      call.time_start = static_cast<std::uint32_t>(at);
      const testing::RecordBytes bytes = BinkdRecordBytes(call);
      const bool of_the_day = at >= midnight && at < midnight + 86400;
      EXPECT_EQ(todays.NextCandidate(bytes.span(), 0), of_the_day ? 0u : 1u);
      HistoryRecord decoded;
      ASSERT_EQ(todays.Decode(bytes.span(), decoded), of_the_day);
      if (!of_the_day) continue;
      const auto seconds = static_cast<std::time_t>(at);
      std::tm fields{};
      ASSERT_NE(gmtime_r(&seconds, &fields), nullptr);
      EXPECT_EQ(DosDate({decoded.Year, decoded.Month, decoded.Day}), date);
      EXPECT_EQ(decoded.Hour, fields.tm_hour);
      EXPECT_EQ(decoded.Minute, fields.tm_min);
    }
  }
}

// A zone on UTC whose clocks go back an hour at 00:30 on 2026-12-24 and forward again at 01:30,
// over midnight: 23:30 to 23:59 of the 23rd and 00:00 to 00:29 of the 24th come a second time,
// and the instants of both dates are two stretches each.
bool BackOverMidnight(std::int64_t seconds, LocalClockTime& out) {
  const std::int64_t midnight = UtcSeconds(2026, 12, 24);
  if (seconds >= midnight + 1800 && seconds < midnight + 5400) seconds -= 3600;
  const auto wall = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (gmtime_r(&wall, &fields) == nullptr) return false;
  out = {static_cast<std::uint16_t>(fields.tm_year + 1900),
         static_cast<std::uint16_t>(fields.tm_mon + 1),
         static_cast<std::uint16_t>(fields.tm_mday),
         static_cast<std::uint16_t>(fields.tm_hour),
         static_cast<std::uint16_t>(fields.tm_min),
         static_cast<std::uint16_t>(fields.tm_sec)};
  return true;
}

// With tzoff 0 (Unix time), in that zone: a record of the half hour that comes a second time
// is a candidate of the 24th's range but of the 23rd: passed over on the 24th, and found and
// listed on the 23rd, though it lies past the range that the search for the 23rd's instants
// finds (its other stretch); the 24th's record just after it is not the 23rd's.
TEST(HistoryLayout, BinkdCallsOfADayInTwoStretchesAreListedOnTheirDate) {
  const HistoryFormat unix_time(kBinkdLayout, BinkdTimes::Tzoff(0));
  const std::int64_t midnight = UtcSeconds(2026, 12, 24);
  struct Case {
    DosDate today;
    std::int64_t at;
    bool listed;
    const char* time;
  };
  const Case cases[] = {{{2026, 12, 24}, midnight + 100, true, "00:01"},
                        {{2026, 12, 24}, midnight + 2000, false, ""},
                        {{2026, 12, 24}, midnight + 4000, true, "00:06"},
                        {{2026, 12, 24}, midnight + 86399, true, "23:59"},
                        {{2026, 12, 23}, midnight - 1, true, "23:59"},
                        {{2026, 12, 23}, midnight + 100, false, ""},
                        {{2026, 12, 23}, midnight + 2000, true, "23:33"},
                        {{2026, 12, 23}, midnight + 3599, true, "23:59"},
                        {{2026, 12, 23}, midnight + 4000, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.today.day) + " " + std::to_string(c.at - midnight));
    const TodaysRecords todays(unix_time, c.today, BackOverMidnight);
    BinkdCallFixture call;
    call.time_start = static_cast<std::uint32_t>(c.at);
    const testing::RecordBytes bytes = BinkdRecordBytes(call);
    if (c.listed) {
      EXPECT_EQ(todays.NextCandidate(bytes.span(), 0), 0u);
    }
    HistoryRecord decoded;
    EXPECT_EQ(todays.Decode(bytes.span(), decoded), c.listed);
    if (c.listed) {
      EXPECT_EQ(MailColumnsOf(decoded, false).time.view(), c.time);
    }
  }
  const TodaysRecords binkd(kBinkdLayout, {2026, 12, 24});
  EXPECT_EQ(binkd.record_size(), 116u);
  EXPECT_FALSE(binkd.header_record_first());
  const TodaysRecords frontdoor(kFrontDoorLayout, {2026, 12, 24});
  EXPECT_EQ(frontdoor.record_size(), 102u);
  EXPECT_TRUE(frontdoor.header_record_first());
}

}  // namespace
}  // namespace tb
