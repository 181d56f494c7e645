// SPDX-License-Identifier: GPL-3.0-or-later
// One record of binkd's FrontDoor-style history files (its fdinhist and fdouthist files: 116
// bytes each, no header record, little-endian), how binkd counts its times, the local day as
// the TimeStart values that may fall in it, the scan for the records that start in it, the
// call made from one of them, and the layout of these files, binkd's (kBinkdLayout).
//
// Offset  Width  Field
//      0  2 x 4  Zone, Net, Node, Point (unsigned 16-bit)
//      8     16  Domain, NUL-padded (not used)
//     24      4  TimeStart: seconds since 1970-01-01 00:00 on binkd's clock (unsigned 32-bit;
//                see BinkdTimes)
//     28      4  TimeEnd, the same way (not used)
//     32     32  StationName: the remote system's name as it sent it, NUL-terminated
//     64     40  StationLoc, NUL-terminated (not used)
//    104  4 x 3  Received, Sent, Cost (unsigned 32-bit)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/local_time.h"
#include "platform/system.h"
#include "readers/history_layout.h"
#include "readers/history_record.h"
#include "readers/record_scan.h"

namespace tb {

inline constexpr std::size_t kBinkdRecordSize = 116;
inline constexpr std::size_t kBinkdTimeStartOffset = 24;

using BinkdBytes = std::span<const std::uint8_t, kBinkdRecordSize>;

// How binkd counts TimeStart, as `tzoff` in binkd.cfg tells it. binkd writes the instant plus
// an offset in whole minutes:
//  - tzoff left out (or -1, which binkd takes the same way): the offset of the host's zone at
//    that instant, so that TimeStart is the local wall-clock time counted in seconds since 1970
//    as if it were UTC. Its calendar fields are the call's local date and time as they stand.
//  - tzoff given: that many seconds, cut to whole minutes towards 0 (`tzoff 0` is Unix time).
//    The call is the instant TimeStart - offset, dated in the host's local time.
struct BinkdTimes {
  bool wall_clock = true;
  std::int32_t offset = 0;  // seconds, whole minutes; with wall_clock false only

  static constexpr BinkdTimes WallClock() { return {}; }
  // From tzoff in seconds, as binkd takes it.
  static constexpr BinkdTimes Tzoff(std::int32_t seconds) {
    return seconds == -1 ? WallClock() : BinkdTimes{false, seconds / 60 * 60};
  }
  bool operator==(const BinkdTimes&) const = default;
};

// How binkd counts its times, from the value of tzoff in the forms binkd reads in binkd.cfg:
// an optional '-', then numbers each closed by 'w', 'd', 'h', 'm' or 's' (weeks, days, hours,
// minutes, seconds; in either case) and added up, a last number without one counting seconds
// ("10800", "3h", "-5h30m"), within -12 h and +12 h. The empty value (the variable unset) is
// tzoff left out. Nothing for any text that binkd would refuse, or one past the range.
std::optional<BinkdTimes> BinkdTimesNamed(std::string_view tzoff);

// A range of instants or of TimeStart values: [start, end), seconds since 1970-01-01 00:00.
struct LocalDay {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const LocalDay&) const = default;
};

// The instants whose local date (as `local_time` tells it) is `day`: from the first of them
// to the first of the next day, searched as if the local date grew with the instant, as it
// does except where the clocks go back over midnight. Its length is 86400 seconds on most
// days, and 23, 24.5 or 25 hours on a day the clocks change. Asks `local_time` a few dozen
// times, whatever the zone.
LocalDay LocalDayOf(DosDate day, LocalTimeFn local_time = LocalTimeAt);

inline std::uint32_t BinkdTimeStart(const std::uint8_t* record) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, record + kBinkdTimeStartOffset, sizeof bytes);
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The records that start on one local date, for binkd's times as BinkdTimes tells them.
class BinkdDay {
 public:
  // Works out the TimeStart values of the day, once: on binkd's wall clock the day's 86400
  // seconds, asking nothing of `local_time`; as instants through LocalDayOf.
  BinkdDay(DosDate day, BinkdTimes times, LocalTimeFn local_time = LocalTimeAt);

  // True for every record that starts on the day, and for few others; reads nothing but
  // TimeStart. Only a record near the day but outside the range that LocalDayOf found (the
  // other stretch of a day that the clocks going back over midnight cut in two) costs a look
  // at its local time.
  bool MayStartOn(const std::uint8_t* record) const {
    return IsNear(record) && (In(BinkdTimeStart(record), range_) || StartsOnTheDay(record));
  }

  // True when TimeStart lies in a range sure to hold the whole day (on the wall clock, the
  // day itself): the one test that a record of another day takes, a branch-free one.
  bool IsNear(const std::uint8_t* record) const { return In(BinkdTimeStart(record), near_); }

  // True when the record starts on the day, `start` then its local date and time.
  bool StartsOn(const std::uint8_t* record, LocalClockTime& start) const;

 private:
  static bool In(std::int64_t value, const LocalDay& range) {
    return static_cast<std::uint64_t>(value - range.start) <
           static_cast<std::uint64_t>(range.end - range.start);
  }
  bool StartsOnTheDay(const std::uint8_t* record) const {
    LocalClockTime local;
    return StartsOn(record, local);
  }

  DosDate day_;
  BinkdTimes times_;
  LocalTimeFn local_time_;
  LocalDay range_;  // TimeStart values: the day as LocalDayOf found it (on the wall clock, exact)
  LocalDay near_;   // TimeStart values sure to hold the whole day (on the wall clock, range_)
};

// The index of the first record at or after `from` in a run of whole records that may start
// on the day, or the number of records when none does (NextRecordWhere).
inline std::size_t NextStartedOn(std::span<const std::uint8_t> records, std::size_t from,
                                 const BinkdDay& day) {
  const std::size_t count = records.size() / kBinkdRecordSize;
  for (std::size_t i = from;; ++i) {
    i = NextRecordWhere<kBinkdRecordSize>(
        records, i, [&](const std::uint8_t* record) { return day.IsNear(record); });
    if (i == count || day.MayStartOn(records.data() + i * kBinkdRecordSize)) return i;
  }
}

// The call of a record that starts, in local time, at `start`: the date and time fields from
// `start`, the address, the name (the bytes before its NUL, at most 31), the amounts.
HistoryRecord DecodeBinkdRecord(BinkdBytes record, const LocalClockTime& start);

// binkd's layout: the BinkdDay of the day in the format's binkd_times, its scan NextStartedOn,
// the start tested again on the copy, and DecodeBinkdRecord.
std::unique_ptr<const LayoutDay> BinkdDayOf(DosDate today, const HistoryFormat& format,
                                            LocalTimeFn local_time);

// Its lines of --help.
inline constexpr std::string_view kBinkdHelp =
    "TALLYBOX_HISTORY=binkd: the history files are binkd's (its fdinhist, fdouthist);\n"
    "TALLYBOX_BINKD_TZOFF: binkd.cfg's tzoff, when it sets one (as 3h), else unset.\n";
inline constexpr HistoryLayout kBinkdLayout{"binkd",        kBinkdHelp,       "Inbound.His",
                                            "Outbound.His", kBinkdRecordSize, HeaderRecord::kNone,
                                            Tzoff::kRead,   BinkdDayOf};

}  // namespace tb
