// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_layout.h"

namespace tb {

std::optional<HistoryLayout> HistoryLayoutNamed(std::string_view name) {
  auto is = [&](std::string_view known) {
    if (name.size() != known.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != known[i]) return false;
    }
    return true;
  };
  if (name.empty() || is("frontdoor")) return HistoryLayout::kFrontDoor;
  if (is("binkd")) return HistoryLayout::kBinkd;
  return std::nullopt;
}

TodaysRecords::TodaysRecords(HistoryLayout layout, DosDate today, LocalTimeFn local_time)
    : layout_(layout), today_(today), date_key_(DateKeyOf(today)), local_time_(local_time) {
  if (layout_ == HistoryLayout::kBinkd) day_ = LocalDayOf(today, local_time_);
}

bool TodaysRecords::Decode(std::span<const std::uint8_t> record, HistoryRecord& call) const {
  if (layout_ == HistoryLayout::kFrontDoor) {
    if (!IsDatedOn(record.data(), date_key_)) return false;
    call = DecodeHistoryRecord(record.first<kHistoryRecordSize>());
    return true;
  }
  if (!StartsIn(record.data(), day_)) return false;
  // Only the few records of the day get here, so each is given its local time on its own. Its
  // date is checked too: where the clocks go back over midnight, a local date's instants are
  // not one range.
  LocalClockTime start;
  if (!local_time_(BinkdTimeStart(record.data()), start)) return false;
  if (start.year != today_.year || start.month != today_.month || start.day != today_.day)
    return false;
  call = DecodeBinkdRecord(record.first<kBinkdRecordSize>(), start);
  return true;
}

}  // namespace tb
