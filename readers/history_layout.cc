// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_layout.h"

namespace tb {
namespace {

// The seconds of one unit of a tzoff suffix (w, d, h, m, s in either case); 0 for any other
// character.
std::int64_t SecondsOfSuffix(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  constexpr std::string_view kSuffixes = "wdhms";
  constexpr std::int64_t kSeconds[] = {7 * 86400, 86400, 3600, 60, 1};
  const std::size_t at = kSuffixes.find(c);
  return at == std::string_view::npos ? 0 : kSeconds[at];
}

}  // namespace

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

std::optional<BinkdTimes> BinkdTimesNamed(std::string_view tzoff) {
  if (tzoff.empty()) return BinkdTimes::WallClock();
  constexpr std::int64_t kLimit = 12 * 3600;
  std::string_view rest = tzoff;
  const bool negative = rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  // As binkd sums the numbers; any sum or number past the limit is refused at once, so that
  // nothing can overflow.
  std::int64_t total = 0;
  std::int64_t number = -1;  // none yet
  for (const char c : rest) {
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number * 10) + (c - '0');
      if (number > kLimit) return std::nullopt;
      continue;
    }
    const std::int64_t unit = SecondsOfSuffix(c);
    if (unit == 0) return std::nullopt;
    if (number < 0) return std::nullopt;  // a suffix with no number before it
    total += number * unit;
    if (total > kLimit) return std::nullopt;
    number = -1;
  }
  if (number >= 0) total += number;
  if (total > kLimit) return std::nullopt;
  return BinkdTimes::Tzoff(static_cast<std::int32_t>(negative ? -total : total));
}

TodaysRecords::TodaysRecords(HistoryFormat format, DosDate today, LocalTimeFn local_time)
    : layout_(format.layout),
      date_key_(DateKeyOf(today)),
      binkd_day_(today,
                 layout_ == HistoryLayout::kBinkd ? format.binkd_times : BinkdTimes::WallClock(),
                 local_time) {}

bool TodaysRecords::Decode(std::span<const std::uint8_t> record, HistoryRecord& call) const {
  if (layout_ == HistoryLayout::kFrontDoor) {
    if (!IsDatedOn(record.data(), date_key_)) return false;
    call = DecodeHistoryRecord(record.first<kHistoryRecordSize>());
    return true;
  }
  // Only the few records near the day get here, so each is given its local time on its own.
  LocalClockTime start;
  if (!binkd_day_.StartsOn(record.data(), start)) return false;
  call = DecodeBinkdRecord(record.first<kBinkdRecordSize>(), start);
  return true;
}

}  // namespace tb
