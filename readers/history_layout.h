// SPDX-License-Identifier: GPL-3.0-or-later
// The two layouts of the mail history files and what reading today's calls takes in each:
//  - kFrontDoor: FrontDoor's and InterMail's 102-byte records, a header record first, each
//    call dated by its Year, Month and Day words;
//  - kBinkd: binkd's FrontDoor-style 116-byte records, no header record, each call dated by
//    the local date of its TimeStart, on binkd's clock (BinkdTimes).
// The run chooses the layout by name (the value of TALLYBOX_HISTORY), and for binkd's how its
// times count (the value of TALLYBOX_BINKD_TZOFF, binkd.cfg's tzoff), before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/local_time.h"
#include "platform/system.h"
#include "readers/binkd_record.h"
#include "readers/history_record.h"

namespace tb {

enum class HistoryLayout { kFrontDoor, kBinkd };

inline constexpr std::size_t kLargestHistoryRecordSize =
    kBinkdRecordSize > kHistoryRecordSize ? kBinkdRecordSize : kHistoryRecordSize;

// The layout a name stands for: "frontdoor" or "binkd" in any mix of case, and the empty
// name (the variable unset) for FrontDoor's; nothing for any other name.
std::optional<HistoryLayout> HistoryLayoutNamed(std::string_view name);

// How binkd counts its times, from the value of tzoff in the forms binkd reads in binkd.cfg:
// an optional '-', then numbers each closed by 'w', 'd', 'h', 'm' or 's' (weeks, days, hours,
// minutes, seconds; in either case) and added up, a last number without one counting seconds
// ("10800", "3h", "-5h30m"), within -12 h and +12 h. The empty value (the variable unset) is
// tzoff left out. Nothing for any text that binkd would refuse, or one past the range.
std::optional<BinkdTimes> BinkdTimesNamed(std::string_view tzoff);

// The layout of the history files and, in binkd's, how its times count.
struct HistoryFormat {
  HistoryFormat(HistoryLayout of = HistoryLayout::kFrontDoor,
                BinkdTimes times = BinkdTimes::WallClock())
      : layout(of), binkd_times(times) {}
  HistoryLayout layout;
  BinkdTimes binkd_times;
};

// Today's calls in one layout: the record size, whether a header record comes first, the
// scan for the records that may be today's, and the call of such a record.
class TodaysRecords {
 public:
  // For binkd's layout, today's local day is worked out here, once, through `local_time`.
  TodaysRecords(HistoryFormat format, DosDate today, LocalTimeFn local_time = LocalTimeAt);

  std::size_t record_size() const {
    return layout_ == HistoryLayout::kBinkd ? kBinkdRecordSize : kHistoryRecordSize;
  }
  bool header_record_first() const { return layout_ == HistoryLayout::kFrontDoor; }

  // The index of the first record at or after `from` in a run of whole records that may be
  // today's, or the number of records. Reads no record past the run; the run may be changing
  // under the scan, so what it finds is a candidate, to be copied out and decoded.
  std::size_t NextCandidate(std::span<const std::uint8_t> records, std::size_t from) const {
    return layout_ == HistoryLayout::kBinkd ? NextStartedOn(records, from, binkd_day_)
                                            : NextDatedOn(records, from, date_key_);
  }

  // The call of a candidate record (one whole record, copied out of the file): its date is
  // tested again on these bytes; false when it is not today's after all.
  bool Decode(std::span<const std::uint8_t> record, HistoryRecord& call) const;

 private:
  HistoryLayout layout_;
  DateKey date_key_;
  BinkdDay binkd_day_;
};

}  // namespace tb
