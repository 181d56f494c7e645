// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/caller_record.h"

#include <gtest/gtest.h>

#include <string>

#include "report/row_columns.h"
#include "tests/readers/record_builders.h"

namespace tb {
namespace {

using testing::CallerFixture;
using testing::CallerRecordBytes;

// The row of a record as the callers page shows its columns.
CallerColumns ShownRow(const CallerFixture& fixture) {
  // The fixture goes through its on-disk bytes and the real decoder instead of filling an entry by
  // hand, so a row expected below depends on decoding, entry making and column cutting together.
  const testing::RecordBytes bytes = CallerRecordBytes(fixture);
  return CallerColumnsOf(
      MakeCallerEntry(DecodeLastCallRecord(bytes.span().first<kLastCallRecordSize>())));
}

// Answers whether the record would be listed under the given sysop name and exclude setting. It
// takes the same route through raw bytes as ShownRow but stops at the decoded record, so the
// decision is made on the stored name, not on the 21 characters shown.
bool Listed(const CallerFixture& fixture, const std::string& sysop, unsigned exclude) {
  const testing::RecordBytes bytes = CallerRecordBytes(fixture);
  RaConfig config;
  config.SysopName = sysop;
  // The setting is a single byte, so a case must stay within 0 to 255: 256 would wrap to 0 and
  // test the wrong setting.
  config.ExcludeSysop = static_cast<std::uint8_t>(exclude);
  return IsListedCaller(DecodeLastCallRecord(bytes.span().first<kLastCallRecordSize>()), config);
}

TEST(CallerRecord, RowFieldsAreCutAndPaddedToTheirColumns) {
  struct Case {
    const char* what;
    CallerFixture caller;
    // Expected columns with their padding written out: line takes 3 characters, name and city 21
    // each, baud 6 and times 4. The two clock texts are not padded, so "9:05" stays four
    // characters and an empty one stays empty.
    std::string line, name, city, baud, times, log_on, log_off;
  };
  const std::string name30 = "Abcdefghij Klmnopqrst Uvwxyzabc";  // 31 with the blanks
  CallerFixture base;
  // Each case changes its own copy of base, so nothing carries over to the next one, and the
  // unchanged columns show that one field's odd value does not shift its neighbours.
  auto with = [&](auto change) {
    CallerFixture c = base;
    change(c);
    return c;
  };
  // Numbers are cut from the right like text: 12345 gives "1234", and the most negative value,
  // -2147483648, gives "-214", its sign taking one of the four places.
  const Case cases[] = {
      {"ordinary", base, "1  ", "John Doe             ", "Springfield          ", "2400  ", "3   ",
       "10:15", "10:47"},
      {"line 255, name of 30 cut to 21", with([&](CallerFixture& c) {
         c.line = 255;
         // Drops the final 'c' to leave 30 characters. The cut to 21 then falls exactly after
         // "Klmnopqrst", just before the second blank.
         c.name = name30.substr(0, 30);
       }),
       "255", "Abcdefghij Klmnopqrst", "Springfield          ", "2400  ", "3   ", "10:15", "10:47"},
      {"name of 5 padded by 16", with([](CallerFixture& c) { c.name = "Alice"; }), "1  ",
       "Alice                ", "Springfield          ", "2400  ", "3   ", "10:15", "10:47"},
      {"empty name and city", with([](CallerFixture& c) {
         c.name = "";
         c.city = "";
       }),
       "1  ", std::string(21, ' '), std::string(21, ' '), "2400  ", "3   ", "10:15", "10:47"},
      {"city of 25 cut to 21", with([](CallerFixture& c) { c.city = "Llanfairpwllgwyngyllgoger"; }),
       "1  ", "John Doe             ", "Llanfairpwllgwyngyllg", "2400  ", "3   ", "10:15", "10:47"},
      {"baud 0 is Local and one blank", with([](CallerFixture& c) { c.baud = 0; }), "1  ",
       "John Doe             ", "Springfield          ", "Local ", "3   ", "10:15", "10:47"},
      {"baud 65535", with([](CallerFixture& c) { c.baud = 65535; }), "1  ", "John Doe             ",
       "Springfield          ", "65535 ", "3   ", "10:15", "10:47"},
      {"times 7", with([](CallerFixture& c) { c.times = 7; }), "1  ", "John Doe             ",
       "Springfield          ", "2400  ", "7   ", "10:15", "10:47"},
      {"times 12345 keeps four digits", with([](CallerFixture& c) { c.times = 12345; }), "1  ",
       "John Doe             ", "Springfield          ", "2400  ", "1234", "10:15", "10:47"},
      {"times -1", with([](CallerFixture& c) { c.times = -1; }), "1  ", "John Doe             ",
       "Springfield          ", "2400  ", "-1  ", "10:15", "10:47"},
      {"times most negative", with([](CallerFixture& c) { c.times = INT32_MIN; }), "1  ",
       "John Doe             ", "Springfield          ", "2400  ", "-214", "10:15", "10:47"},
      {"line 0 and a LogOn of 4 stays 4", with([](CallerFixture& c) {
         c.line = 0;
         c.log_on = "9:05";
         c.log_off = "";
       }),
       "0  ", "John Doe             ", "Springfield          ", "2400  ", "3   ", "9:05", ""},
      {"control bytes shown as '?', one for one", with([](CallerFixture& c) {
         c.name = "\x1b[2J\x1b[1;5mEvil\x01";
         // The explicit length of 7 is needed because the text holds a NUL, at which a plain
         // literal would end after "A\r\nB". The NUL and 0x7F each become '?', while 0xE1 passes
         // through unchanged.
         c.city = std::string("A\r\nB\0\x7f\xE1", 7);
         c.log_on = "\x1b[K\t";
         c.log_off = std::string("\0\x1f\x08\x0c\x1a", 5);
       }),
       "1  ", "?[2J?[1;5mEvil?      ", "A??B??\xE1" + std::string(14, ' '), "2400  ", "3   ",
       "?[K?", "?????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All seven columns are compared for each case, including those that the case leaves alone.
    const CallerColumns e = ShownRow(c.caller);
    EXPECT_EQ(e.line.view(), c.line);
    EXPECT_EQ(e.name.view(), c.name);
    EXPECT_EQ(e.city.view(), c.city);
    EXPECT_EQ(e.baud.view(), c.baud);
    EXPECT_EQ(e.times.view(), c.times);
    EXPECT_EQ(e.log_on.view(), c.log_on);
    EXPECT_EQ(e.log_off.view(), c.log_off);
  }
}

// A length byte larger than its field's room is read as that room: the text never takes the
// bytes of the next field.
TEST(CallerRecord, DamagedLengthBytesStayInsideTheirFields) {
  CallerFixture c;
  c.name = std::string(35, 'N');
  // The length byte is set apart from the text: the name fills its 35 bytes while the length
  // claims 255. Trusting it would run on into the fields that follow.
  c.name_length = 255;
  c.city = std::string(25, 'C');
  c.city_length = 200;
  c.log_on = "12:34";
  // One more than the five characters of "12:34", the smallest overrun, which catches a bound that
  // is off by one.
  c.log_on_length = 6;
  c.log_off = "23:59";
  c.log_off_length = 255;
  const testing::RecordBytes bytes = CallerRecordBytes(c);
  const LastCallRecord r = DecodeLastCallRecord(bytes.span().first<kLastCallRecordSize>());
  // Checked on the decoded record first, because the column's cut to 21 would hide a name that had
  // run past its 35 bytes.
  EXPECT_EQ(r.Name, std::string(35, 'N'));
  EXPECT_EQ(r.City, std::string(25, 'C'));
  EXPECT_EQ(r.LogOn, "12:34");
  EXPECT_EQ(r.LogOff, "23:59");
  const CallerColumns e = CallerColumnsOf(MakeCallerEntry(r));
  EXPECT_EQ(e.name.view(), std::string(21, 'N'));
  EXPECT_EQ(e.log_off.view(), "23:59");

  // The sysop comparison uses the whole (bounded) name: 35 characters, not 21 nor 255.
  EXPECT_FALSE(Listed(c, std::string(35, 'N'), 1));
  // Twenty-one N's are exactly what the name column shows for this record, so a comparison made on
  // the shown text would wrongly match and leave the caller out.
  EXPECT_TRUE(Listed(c, std::string(21, 'N'), 1));
}

// Two rules are crossed here: the exclude setting (0 keeps the sysop, 1 drops an exact name match,
// 2 and 255 drop everyone) and the hidden bit of the attribute, which drops a caller whatever the
// name.
TEST(CallerRecord, ExclusionComparesTheWholeNameExactly) {
  struct Case {
    const char* what;
    std::string name;
    std::string sysop;
    unsigned exclude;
    // Only bit 0x01 hides a caller: 0xFF contains it and is left out, 0xFE has all the other bits
    // and is still listed.
    unsigned attribute;
    bool listed;
  };
  // Longer than the name column on purpose. Its first 21 characters plus "Xyz" make a different
  // name that looks the same on the page, so only a comparison of the full text tells the two
  // apart.
  const std::string long_sysop = "Bartholomew Maximilian Fitzgerald";  // 33 characters
  const Case cases[] = {
      {"exclude 0 lists the sysop", "Sam Sysop", "Sam Sysop", 0, 0, true},
      {"exclude 1 leaves the sysop out", "Sam Sysop", "Sam Sysop", 1, 0, false},
      {"exclude 1 lists others", "John Doe", "Sam Sysop", 1, 0, true},
      {"case differs: listed", "SAM SYSOP", "Sam Sysop", 1, 0, true},
      {"trailing blank on the record: listed", "Sam Sysop ", "Sam Sysop", 1, 0, true},
      {"trailing blank in SysopName: listed", "Sam Sysop", "Sam Sysop ", 1, 0, true},
      {"prefix of the sysop's name: listed", "Sam", "Sam Sysop", 1, 0, true},
      {"long sysop name compared beyond 21 characters", long_sysop, long_sysop, 1, 0, false},
      {"same first 21 characters, different after: listed", long_sysop.substr(0, 21) + "Xyz",
       long_sysop, 1, 0, true},
      {"empty name against empty SysopName", "", "", 1, 0, false},
      {"control bytes compared as stored", "Sam\x1bSysop", "Sam\x1bSysop", 1, 0, false},
      {"the shown form is another name", "Sam?Sysop", "Sam\x1bSysop", 1, 0, true},
      {"exclude 2 lists nobody", "John Doe", "Sam Sysop", 2, 0, false},
      {"exclude 255 lists nobody", "John Doe", "Sam Sysop", 255, 0, false},
      {"hidden caller left out with exclude 0", "John Doe", "Sam Sysop", 0, 0x01, false},
      {"hidden bit among others", "John Doe", "Sam Sysop", 1, 0xFF, false},
      {"other attribute bits are ignored", "John Doe", "Sam Sysop", 0, 0xFE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case, with just the name and attribute replaced, so the outcome
    // depends on these and on the two settings passed to Listed.
    CallerFixture caller;
    caller.name = c.name;
    caller.attribute = c.attribute;
    EXPECT_EQ(Listed(caller, c.sysop, c.exclude), c.listed);
  }
}

}  // namespace
}  // namespace tb
