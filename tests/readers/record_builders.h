// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-written builders of the input files' records for the reader tests: CONFIG.RA,
// LASTCALL.BBS and history records laid out byte by byte from the file formats, with no code
// shared with the readers, so that a test through them checks the readers' decoding; and a mail
// call's row as the reports show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/run_data.h"
#include "report/row_columns.h"

namespace tb::testing {

// A mail-call row as the reports show its columns, as one text: Time|Address|System|Received|
// Sent|Cost, the cost empty on the inbound page.
inline std::string RowText(const MailCallEntry& e, bool outbound) {
  const MailColumns c = MailColumnsOf(e, outbound);
  return std::string(c.time.view()) + "|" + std::string(c.address.view()) + "|" +
         std::string(c.system.view()) + "|" + std::string(c.received.view()) + "|" +
         std::string(c.sent.view()) + "|" + std::string(c.cost.view());
}

// A record of fixed size, zero-filled, written into by offset.
class RecordBytes {
 public:
  explicit RecordBytes(std::size_t size) : bytes_(size, '\0') {}

  RecordBytes& U8(std::size_t offset, unsigned value) {
    bytes_.at(offset) = static_cast<char>(value & 0xFF);
    return *this;
  }
  RecordBytes& U16(std::size_t offset, unsigned value) {
    U8(offset, value);
    return U8(offset + 1, value >> 8);
  }
  RecordBytes& U32(std::size_t offset, std::uint32_t value) {
    U16(offset, value & 0xFFFF);
    return U16(offset + 2, value >> 16);
  }
  // A length byte (the text's length unless told otherwise), then the text, cut at the record's
  // end.
  RecordBytes& Text(std::size_t offset, const std::string& text,
                    std::optional<unsigned> length_byte = std::nullopt) {
    U8(offset, length_byte ? *length_byte : static_cast<unsigned>(text.size()));
    for (std::size_t i = 0; i < text.size() && offset + 1 + i < bytes_.size(); ++i)
      bytes_[offset + 1 + i] = text[i];
    return *this;
  }
  // Fills a range with one byte (to show that a text does not reach into it).
  RecordBytes& Fill(std::size_t offset, std::size_t count, char c) {
    for (std::size_t i = 0; i < count; ++i) bytes_.at(offset + i) = c;
    return *this;
  }

  const std::string& str() const { return bytes_; }
  std::span<const std::uint8_t> span() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::string bytes_;
};

// A copy of a fixture with one change, for tables of cases that each differ from a base.
template <typename Fixture, typename Change>
Fixture With(Fixture base, Change change) {
  change(base);
  return base;
}

// CONFIG.RA: one record of 6331 bytes; DisplayDir 812, LastCallDir 1056, BbsName 1258,
// SysopName 1374, ExcludeSysop 1490.
struct ConfigFixture {
  std::string display_dir;
  std::string last_call_dir;
  std::string bbs_name = "The Test Board";
  std::string sysop_name = "Sam Sysop";
  unsigned exclude_sysop = 0;
};

inline RecordBytes ConfigRecordBytes(const ConfigFixture& c) {
  RecordBytes r(6331);
  r.Text(812, c.display_dir).Text(1056, c.last_call_dir).Text(1258, c.bbs_name);
  r.Text(1374, c.sysop_name).U8(1490, c.exclude_sysop);
  return r;
}

// LASTCALL.BBS: 118-byte records. Line 0, Name 1 (36), 37..72 unused, City 73 (26), Baud 99,
// Times 101, LogOn 105 (6), LogOff 111 (6), attribute byte 117.
struct CallerFixture {
  unsigned line = 1;
  std::string name = "John Doe";
  std::optional<unsigned> name_length;
  std::string city = "Springfield";
  std::optional<unsigned> city_length;
  unsigned baud = 2400;
  std::int32_t times = 3;
  std::string log_on = "10:15";
  std::optional<unsigned> log_on_length;
  std::string log_off = "10:47";
  std::optional<unsigned> log_off_length;
  unsigned attribute = 0;
};

inline RecordBytes CallerRecordBytes(const CallerFixture& c) {
  RecordBytes r(118);
  // The bytes between the fields are filled, so a text that read past its room would show it.
  r.Fill(37, 36, '#');
  r.U8(0, c.line).Text(1, c.name, c.name_length).Text(73, c.city, c.city_length);
  r.U16(99, c.baud).U32(101, static_cast<std::uint32_t>(c.times));
  r.Text(105, c.log_on, c.log_on_length).Text(111, c.log_off, c.log_off_length);
  r.U8(117, c.attribute);
  return r;
}

// INBOUND.HIS / OUTBOUND.HIS: 102-byte records. Year 0, Month 2, Day 4, Hour 6, Minute 8,
// Zone 12, Net 14, Node 16, Point 18, SystemName 20 (length) and 21..91, Received 92, Sent 96,
// Cost 100.
struct CallFixture {
  unsigned year = 1994;
  unsigned month = 5;
  unsigned day = 17;
  unsigned hour = 7;
  unsigned minute = 5;
  unsigned zone = 2;
  unsigned net = 250;
  unsigned node = 100;
  unsigned point = 0;
  std::string system = "Fido Hub";
  std::optional<unsigned> system_length;
  std::int32_t received = 1000;
  std::int32_t sent = 200;
  unsigned cost = 12;
};

inline RecordBytes HistoryRecordBytes(const CallFixture& c) {
  RecordBytes r(102);
  r.Fill(51, 41, '#');  // beyond the 30 characters a name may have
  r.U16(0, c.year).U16(2, c.month).U16(4, c.day).U16(6, c.hour).U16(8, c.minute);
  r.U16(10, 0xBEEF);  // unused
  r.U16(12, c.zone).U16(14, c.net).U16(16, c.node).U16(18, c.point);
  r.Text(20, c.system, c.system_length);
  r.U32(92, static_cast<std::uint32_t>(c.received)).U32(96, static_cast<std::uint32_t>(c.sent));
  r.U16(100, c.cost);
  return r;
}

// binkd's INBOUND.HIS / OUTBOUND.HIS (fdinhist, fdouthist): 116-byte records, no header. Zone 0,
// Net 2, Node 4, Point 6, Domain 8 (16), TimeStart 24, TimeEnd 28, StationName 32 (32, NUL-
// terminated), StationLoc 64 (40), Received 104, Sent 108, Cost 112.
struct BinkdCallFixture {
  unsigned zone = 2;
  unsigned net = 250;
  unsigned node = 100;
  unsigned point = 0;
  std::string domain = "fidonet";
  std::uint32_t time_start = 0;
  std::uint32_t time_end = 0;     // 0: 95 seconds after time_start
  std::string name = "Fido Hub";  // written as it stands, up to 32 bytes; NUL-padded after
  std::string location = "Somewhere, Earth";
  std::uint32_t received = 1000;
  std::uint32_t sent = 200;
  std::uint32_t cost = 0;
};

inline RecordBytes BinkdRecordBytes(const BinkdCallFixture& c) {
  RecordBytes r(116);
  r.U16(0, c.zone).U16(2, c.net).U16(4, c.node).U16(6, c.point);
  for (std::size_t i = 0; i < c.domain.size() && i < 15; ++i)
    r.U8(8 + i, static_cast<unsigned char>(c.domain[i]));
  r.U32(24, c.time_start).U32(28, c.time_end != 0 ? c.time_end : c.time_start + 95);
  for (std::size_t i = 0; i < c.name.size() && i < 32; ++i)
    r.U8(32 + i, static_cast<unsigned char>(c.name[i]));
  for (std::size_t i = 0; i < c.location.size() && i < 39; ++i)
    r.U8(64 + i, static_cast<unsigned char>(c.location[i]));
  r.U32(104, c.received).U32(108, c.sent).U32(112, c.cost);
  return r;
}

}  // namespace tb::testing
