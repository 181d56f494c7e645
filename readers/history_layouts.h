// SPDX-License-Identifier: GPL-3.0-or-later
// The layouts of the mail history files that the product reads, and the format of the files
// that a run reads them in:
//  - kFrontDoorLayout ("frontdoor", history_record.h): FrontDoor's and InterMail's 102-byte
//    records, a header record first, each call dated by its Year, Month and Day words;
//  - kBinkdLayout ("binkd", binkd_record.h): binkd's FrontDoor-style 116-byte records, no
//    header record, each call dated by the local date of its TimeStart, on binkd's clock
//    (BinkdTimes).
// The run chooses the layout by name (the value of TALLYBOX_HISTORY), and for binkd's how its
// times count (the value of TALLYBOX_BINKD_TZOFF, binkd.cfg's tzoff), before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/local_time.h"
#include "platform/system.h"
#include "readers/binkd_record.h"
#include "readers/history_layout.h"
#include "readers/history_record.h"

namespace tb {

// In the order of --help and of the names in the message of a name that is none of them; the
// first is the layout of the unset variable.
inline constexpr const HistoryLayout* kHistoryLayouts[] = {&kFrontDoorLayout, &kBinkdLayout};

inline constexpr std::size_t kLargestHistoryRecordSize = LargestRecordSize(kHistoryLayouts);

// The layout of the product's that a name stands for (HistoryLayoutIn).
inline const HistoryLayout* HistoryLayoutNamed(std::string_view name) {
  return HistoryLayoutIn(kHistoryLayouts, name);
}

// The layout of the history files and, for a layout that reads it, how its times count.
struct HistoryFormat {
  HistoryFormat(const HistoryLayout& of = kFrontDoorLayout,
                BinkdTimes times = BinkdTimes::WallClock())
      : layout(&of), binkd_times(times) {}
  const HistoryLayout* layout;
  BinkdTimes binkd_times;
};

// Today's calls in the format: the record size, whether a header record comes first, the scan
// for the records that may be today's, and the call of such a record.
class TodaysRecords {
 public:
  // What the layout needs of the day (for binkd's, today's local day) is worked out here,
  // once, through `local_time`.
  TodaysRecords(const HistoryFormat& format, DosDate today, LocalTimeFn local_time = LocalTimeAt)
      : layout_(format.layout), day_(layout_->day_of(today, format, local_time)) {}

  std::size_t record_size() const { return layout_->record_size; }
  bool header_record_first() const { return layout_->header == HeaderRecord::kFirst; }

  // LayoutDay::NextCandidate and LayoutDay::Decode of the layout's day.
  std::size_t NextCandidate(std::span<const std::uint8_t> records, std::size_t from) const {
    return day_->NextCandidate(records, from);
  }
  bool Decode(std::span<const std::uint8_t> record, HistoryRecord& call) const {
    return day_->Decode(record, call);
  }

 private:
  const HistoryLayout* layout_;
  std::unique_ptr<const LayoutDay> day_;
};

}  // namespace tb
