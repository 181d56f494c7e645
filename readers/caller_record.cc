// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/caller_record.h"

#include "readers/record_bytes.h"

namespace tb {
namespace {

// Turns the bytes of one caller record into a LastCallRecord, decides from it and the board's
// configuration whether the caller is listed, and copies a listed one into a report row. The
// callers' reader runs the three functions in that order on each record it has copied out; no
// state is kept between calls.
constexpr std::size_t kLineOffset = 0;
constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameRoom = 35;
constexpr std::size_t kCityOffset = 73;
// The rooms leave out the length byte before the text: City at 73 takes 1 + 25 bytes, so Baud
// starts at 99.
constexpr std::size_t kCityRoom = 25;
constexpr std::size_t kBaudOffset = 99;
constexpr std::size_t kTimesOffset = 101;
constexpr std::size_t kLogOnOffset = 105;
constexpr std::size_t kLogOffOffset = 111;
constexpr std::size_t kTimeRoom = 5;
constexpr std::size_t kAttributeOffset = 117;
constexpr std::uint8_t kHiddenCaller = 0x01;

}  // namespace

LastCallRecord DecodeLastCallRecord(std::span<const std::uint8_t, kLastCallRecordSize> record) {
  LastCallRecord r;
  r.Line = U8At(record, kLineOffset);
  r.Name = Counted<kNameRoom>(CountedViewAt(record, kNameOffset, kNameRoom));
  r.City = Counted<kCityRoom>(CountedViewAt(record, kCityOffset, kCityRoom));
  r.Baud = U16At(record, kBaudOffset);
  r.Times = I32At(record, kTimesOffset);
  r.LogOn = Counted<kTimeRoom>(CountedViewAt(record, kLogOnOffset, kTimeRoom));
  r.LogOff = Counted<kTimeRoom>(CountedViewAt(record, kLogOffOffset, kTimeRoom));
  r.Attribute = U8At(record, kAttributeOffset);
  return r;
}

bool IsListedCaller(const LastCallRecord& record, const RaConfig& config) {
  if (record.Attribute & kHiddenCaller) return false;
  if (config.ExcludeSysop == 0) return true;
  return config.ExcludeSysop == 1 && record.Name.view() != config.SysopName;
}

// Attribute is not carried into the row, so IsListedCaller must be asked on the record beforehand.
CallerEntry MakeCallerEntry(const LastCallRecord& record) {
  CallerEntry entry;
  entry.Line = record.Line;
  entry.Name = record.Name;
  entry.City = record.City;
  entry.Baud = record.Baud;
  entry.Times = record.Times;
  entry.LogOn = record.LogOn;
  entry.LogOff = record.LogOff;
  return entry;
}

}  // namespace tb
