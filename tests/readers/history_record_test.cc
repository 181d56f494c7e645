// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/row_columns.h"
#include "tests/readers/record_builders.h"

namespace tb {
namespace {

using testing::CallFixture;
using testing::HistoryRecordBytes;

// The row of a record as the outbound or the inbound page shows its columns.
MailColumns ShownRow(const CallFixture& fixture, bool outbound) {
  // The bytes stay in a named local because the span only points into them and must not outlive
  // them.
  const testing::RecordBytes bytes = HistoryRecordBytes(fixture);
  // first<N>() gives the decoder a span whose length is fixed at compile time; at least
  // kHistoryRecordSize bytes must be there.
  return MailColumnsOf(DecodeHistoryRecord(bytes.span().first<kHistoryRecordSize>()), outbound);
}

// Expected texts are written out with their blanks, so a wrong width or alignment fails as surely
// as a wrong value: 5 characters for time, 14 for address, 25 for system, 10 each for received and
// sent, 5 for cost. The control-byte name is built with an explicit length of 13 because it holds
// a NUL, which would end a plain C string.
TEST(HistoryRecord, RowFieldsAreCutAndPaddedToTheirColumns) {
  struct Case {
    const char* what;
    CallFixture call;
    std::string time, address, system, received, sent, cost;
  };
  CallFixture base;
  // The change is applied to a copy of base, so no case sees what another one changed.
  auto with = [&](auto change) {
    CallFixture c = base;
    change(c);
    return c;
  };
  const std::string name10 = "Ten Chars!";
  const Case cases[] = {
      {"ordinary, point 0 has no point part", base, "07:05", "2:250/100     ",
       "Fido Hub                 ", "      1000", "       200", "   12"},
      {"point 5", with([](CallFixture& c) { c.point = 5; }), "07:05", "2:250/100.5   ",
       "Fido Hub                 ", "      1000", "       200", "   12"},
      {"address longer than 14 is cut", with([](CallFixture& c) {
         // In full this address would be 65535:65535/65535.65535, 23 characters; the first 14 end
         // two digits into the node.
         c.zone = 65535;
         c.net = 65535;
         c.node = 65535;
         c.point = 65535;
       }),
       "07:05", "65535:65535/65", "Fido Hub                 ", "      1000", "       200", "   12"},
      {"name of 30 cut to 25",
       with([](CallFixture& c) { c.system = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; }), "07:05",
       "2:250/100     ", "ABCDEFGHIJKLMNOPQRSTUVWXY", "      1000", "       200", "   12"},
      {"name of 10 gets 15 blanks", with([&](CallFixture& c) { c.system = name10; }), "07:05",
       "2:250/100     ", name10 + std::string(15, ' '), "      1000", "       200", "   12"},
      {"empty name is 25 blanks", with([](CallFixture& c) { c.system = ""; }), "07:05",
       "2:250/100     ", std::string(25, ' '), "      1000", "       200", "   12"},
      {"control bytes in the name shown as '?'",
       with([](CallFixture& c) { c.system = std::string("\x1b[2J\r\n\0\x01\x7f\xB0Hub", 13); }),
       "07:05", "2:250/100     ", "?[2J?????\xB0Hub" + std::string(12, ' '), "      1000",
       "       200", "   12"},
      {"received 0, cost 0, midnight", with([](CallFixture& c) {
         c.received = 0;
         c.cost = 0;
         c.hour = 0;
         c.minute = 0;
       }),
       "00:00", "2:250/100     ", "Fido Hub                 ", "         0", "       200", "    0"},
      {"negative amounts, cost 65535", with([](CallFixture& c) {
         c.received = -5;
         // INT32_MIN prints as -2147483648, 11 characters, so the column of 10 loses the final 8.
         c.sent = INT32_MIN;
         // The largest 16-bit cost has five digits and just fills its column.
         c.cost = 65535;
       }),
       "07:05", "2:250/100     ", "Fido Hub                 ", "        -5", "-214748364", "65535"},
      {"hour 100 of a damaged record", with([](CallFixture& c) {
         // The hour is not held to two digits: 100:07 is six characters and is cut to 100:0. The
         // minute case below is cut the same way, from 07:65535 to 07:65.
         c.hour = 100;
         c.minute = 7;
       }),
       "100:0", "2:250/100     ", "Fido Hub                 ", "      1000", "       200", "   12"},
      {"minute 65535", with([](CallFixture& c) { c.minute = 65535; }), "07:65", "2:250/100     ",
       "Fido Hub                 ", "      1000", "       200", "   12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MailColumns out = ShownRow(c.call, true);
    EXPECT_EQ(out.time.view(), c.time);
    EXPECT_EQ(out.address.view(), c.address);
    EXPECT_EQ(out.system.view(), c.system);
    EXPECT_EQ(out.received.view(), c.received);
    EXPECT_EQ(out.sent.view(), c.sent);
    EXPECT_EQ(out.cost.view(), c.cost);
    // The inbound row is the same but for its empty Cost.
    const MailColumns in = ShownRow(c.call, false);
    EXPECT_EQ(in.time, out.time);
    EXPECT_EQ(in.address, out.address);
    EXPECT_EQ(in.system, out.system);
    EXPECT_EQ(in.received, out.received);
    EXPECT_EQ(in.sent, out.sent);
    // The inbound Cost is a text of no characters, not five blanks, and so differs from a cost of
    // zero, which shows as four blanks and a 0.
    EXPECT_EQ(in.cost.view(), "");
  }
}

TEST(HistoryRecord, NumbersAreLittleEndianAndUnsignedWhereTheFormatSaysSo) {
  CallFixture c;
  // The two bytes differ, so reading them in the wrong order would give 0xCA07.
  c.year = 0x07CA;
  // The top bit is set here and in the cost below; read as signed 16-bit words they would be
  // -32767 and -2.
  c.zone = 0x8001;
  c.cost = 0xFFFE;
  // Received is signed, so this bit pattern must come back as -2147483647.
  c.received = static_cast<std::int32_t>(0x80000001u);
  const testing::RecordBytes bytes = HistoryRecordBytes(c);
  const HistoryRecord r = DecodeHistoryRecord(bytes.span().first<kHistoryRecordSize>());
  EXPECT_EQ(r.Year, 0x07CA);
  EXPECT_EQ(r.Zone, 0x8001);
  EXPECT_EQ(r.Cost, 0xFFFE);
  EXPECT_EQ(r.Received, -2147483647);
  EXPECT_EQ(r.Sent, 200);
}

// A SystemName length byte beyond the mailer's 30 characters is read as 30: the name never
// takes the bytes after its room.
TEST(HistoryRecord, DamagedNameLengthIsBoundedByTheNameRoom) {
  CallFixture c;
  c.system = std::string(30, 'S');
  // The stored length byte is set apart from the text, which still has 30 characters.
  c.system_length = 255;
  const testing::RecordBytes bytes = HistoryRecordBytes(c);
  const HistoryRecord r = DecodeHistoryRecord(bytes.span().first<kHistoryRecordSize>());
  EXPECT_EQ(r.SystemName, std::string(30, 'S'));
  EXPECT_EQ(ShownRow(c, false).system.view(), std::string(25, 'S'));
  // 31 is the smallest length past the limit, so a bound that is off by one shows here.
  c.system_length = 31;
  EXPECT_EQ(DecodeHistoryRecord(HistoryRecordBytes(c).span().first<kHistoryRecordSize>())
                .SystemName.size(),
            30u);
}

// Each differing case changes a single word, so leaving any one of the three out of the comparison
// fails a case. Adding 256 keeps the low byte: month 261 is 0x0105 and would pass for 5 if only
// low bytes were compared.
TEST(HistoryRecord, TodayIsTheThreeDateWordsEqual) {
  struct Case {
    const char* what;
    unsigned year, month, day;
    bool today;
  };
  const DosDate today{1994, 5, 17};
  const Case cases[] = {
      {"same date", 1994, 5, 17, true},
      {"another day", 1994, 5, 16, false},
      {"same day, another month", 1994, 6, 17, false},
      {"same day and month, another year", 1993, 5, 17, false},
      {"year differing in the high byte only", 1994 + 256, 5, 17, false},
      {"month differing in the high byte only", 1994, 5 + 256, 17, false},
      {"day differing in the high byte only", 1994, 5, 17 + 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallFixture call;
    call.year = c.year;
    call.month = c.month;
    call.day = c.day;
    call.hour = 23;  // the time of day plays no part
    const testing::RecordBytes bytes = HistoryRecordBytes(call);
    EXPECT_EQ(IsDatedOn(bytes.span().first<kHistoryRecordSize>(), today), c.today);
  }
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// The four-at-a-time search finds every record of the day, wherever it stands in the run
// (first, last, inside or across a group of four, several in a row), and nothing else.
TEST(HistoryRecord, NextDatedOnFindsEveryRecordOfTheDayInOrder) {
  const DosDate today{2026, 12, 22};
  const DateKey day = DateKeyOf(today);
  // Counts from 0 to 11 cover an empty run, runs shorter than a group of four, and up to two full
  // groups with three records left over.
  for (std::size_t count = 0; count <= 11; ++count) {
    // Bit i of pattern says whether record i is dated today. Up to 6 records every combination is
    // tried; above that every seventh, which for 11 records means 293 patterns instead of 2048.
    for (unsigned pattern = 0; pattern < (1u << count); pattern += (count > 6 ? 7 : 1)) {
      std::string bytes;
      std::vector<std::size_t> want;
      for (std::size_t i = 0; i < count; ++i) {
        testing::CallFixture call;
        const bool dated = pattern & (1u << i);
        call.year = 2026;
        call.month = 12;
        call.day = dated ? 22 : 23;
        if (!dated && i % 3 == 0) call.year = 0;  // another word differing too
        if (dated) want.push_back(i);
        bytes += testing::HistoryRecordBytes(call).str();
      }
      // The span is taken only once bytes is complete, since appending can move the string's
      // storage.
      const std::span<const std::uint8_t> records(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      std::vector<std::size_t> got;
      // A search returns the first match at or after its start, or count when there is none, which
      // ends the loop. After a match in the last record the next search starts at count itself.
      for (std::size_t i = NextDatedOn(records, 0, day); i < count;
           i = NextDatedOn(records, i + 1, day))
        got.push_back(i);
      EXPECT_EQ(got, want) << count << " records, pattern " << pattern;
      // Starting at the end is valid and finds nothing, for an empty run too.
      EXPECT_EQ(NextDatedOn(records, count, day), count);
    }
  }
}

}  // namespace
}  // namespace tb
