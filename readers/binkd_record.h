// SPDX-License-Identifier: GPL-3.0-or-later
// One record of binkd's FrontDoor-style history files (its fdinhist and fdouthist files: 116
// bytes each, no header record, little-endian), the local day as a range of the instants that
// binkd logs, the scan for the records that start in it, and the call made from one of them.
//
// Offset  Width  Field
//      0  2 x 4  Zone, Net, Node, Point (unsigned 16-bit)
//      8     16  Domain, NUL-padded (not used)
//     24      4  TimeStart: seconds since 1970-01-01 00:00 UTC (unsigned 32-bit)
//     28      4  TimeEnd, the same way (not used)
//     32     32  StationName: the remote system's name as it sent it, NUL-terminated
//     64     40  StationLoc, NUL-terminated (not used)
//    104  4 x 3  Received, Sent, Cost (unsigned 32-bit)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/local_time.h"
#include "platform/system.h"
#include "readers/history_record.h"
#include "readers/record_scan.h"

namespace tb {

inline constexpr std::size_t kBinkdRecordSize = 116;
inline constexpr std::size_t kBinkdTimeStartOffset = 24;

using BinkdBytes = std::span<const std::uint8_t, kBinkdRecordSize>;

// A local calendar day as instants: [start, end), seconds since 1970-01-01 00:00 UTC. Its
// length is 86400 seconds on most days, and 23, 24.5 or 25 hours on a day the clocks change.
struct LocalDay {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const LocalDay&) const = default;
};

// The instants whose local date (as `local_time` tells it) is `day`: from the first of them
// to the first of the next day. Asks `local_time` a few dozen times, whatever the zone.
LocalDay LocalDayOf(DosDate day, LocalTimeFn local_time = LocalTimeAt);

inline std::uint32_t BinkdTimeStart(const std::uint8_t* record) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, record + kBinkdTimeStartOffset, sizeof bytes);
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// True when the record's TimeStart lies in the day; reads nothing but those four bytes.
inline bool StartsIn(const std::uint8_t* record, const LocalDay& day) {
  const std::int64_t since = static_cast<std::int64_t>(BinkdTimeStart(record)) - day.start;
  return static_cast<std::uint64_t>(since) < static_cast<std::uint64_t>(day.end - day.start);
}

// The index of the first record at or after `from` in a run of whole records that starts in
// the day, or the number of records when none does (NextRecordWhere).
inline std::size_t NextStartedIn(std::span<const std::uint8_t> records, std::size_t from,
                                 const LocalDay& day) {
  return NextRecordWhere<kBinkdRecordSize>(
      records, from, [&](const std::uint8_t* record) { return StartsIn(record, day); });
}

// The call of a record whose TimeStart is, in local time, `start`: the date and time fields
// from `start`, the address, the name (the bytes before its NUL, at most 31), the amounts.
HistoryRecord DecodeBinkdRecord(BinkdBytes record, const LocalClockTime& start);

}  // namespace tb
