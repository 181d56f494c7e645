// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/binkd_record.h"

#include "readers/record_bytes.h"

namespace tb {
namespace {

constexpr std::size_t kZoneOffset = 0;
constexpr std::size_t kNetOffset = 2;
constexpr std::size_t kNodeOffset = 4;
constexpr std::size_t kPointOffset = 6;
constexpr std::size_t kStationNameOffset = 32;
constexpr std::size_t kStationNameRoom = 31;  // of 32 bytes, the last one for the NUL
constexpr std::size_t kReceivedOffset = 104;
constexpr std::size_t kSentOffset = 108;
constexpr std::size_t kCostOffset = 112;

constexpr std::int64_t kSecondsPerDay = 86400;

std::uint32_t U32At(std::span<const std::uint8_t> record, std::size_t offset) {
  return static_cast<std::uint32_t>(I32At(record, offset));
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The first instant whose local date is the day `days` (since 1970-01-01) or later. Local time
// is never more than a day from UTC (zones run from UTC-12 to UTC+14), so the instant lies
// within two days of that day's UTC midnight, and a binary search over those four days finds
// it in 19 steps.
std::int64_t FirstInstantOf(std::int64_t days, LocalTimeFn local_time) {
  auto reached = [&](std::int64_t t) {
    LocalClockTime local;
    if (!local_time(t, local)) return t >= days * kSecondsPerDay;  // the host cannot tell: UTC
    return DaysFromCivil(local.year, local.month, local.day) >= days;
  };
  std::int64_t before = days * kSecondsPerDay - 2 * kSecondsPerDay;  // not reached
  std::int64_t after = days * kSecondsPerDay + 2 * kSecondsPerDay;   // reached
  while (after - before > 1) {
    const std::int64_t middle = before + (after - before) / 2;
    (reached(middle) ? after : before) = middle;
  }
  return after;
}

}  // namespace

LocalDay LocalDayOf(DosDate day, LocalTimeFn local_time) {
  const std::int64_t days = DaysFromCivil(day.year, day.month, day.day);
  return {FirstInstantOf(days, local_time), FirstInstantOf(days + 1, local_time)};
}

HistoryRecord DecodeBinkdRecord(BinkdBytes record, const LocalClockTime& start) {
  HistoryRecord r;
  r.Year = start.year;
  r.Month = start.month;
  r.Day = start.day;
  r.Hour = start.hour;
  r.Minute = start.minute;
  r.Zone = U16At(record, kZoneOffset);
  r.Net = U16At(record, kNetOffset);
  r.Node = U16At(record, kNodeOffset);
  r.Point = U16At(record, kPointOffset);
  const auto* name = reinterpret_cast<const char*>(record.data() + kStationNameOffset);
  std::size_t length = 0;
  while (length < kStationNameRoom && name[length] != '\0') ++length;
  r.SystemName = Counted<31>(std::string_view(name, length));
  r.Received = U32At(record, kReceivedOffset);
  r.Sent = U32At(record, kSentOffset);
  r.Cost = U32At(record, kCostOffset);
  return r;
}

}  // namespace tb
