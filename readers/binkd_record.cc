// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/binkd_record.h"

#include "readers/history_layouts.h"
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
// Farther than any zone's local time is from UTC: the time-zone database's offsets since 1970
// lie within -12 h and +14 h, and a POSIX TZ rule's within 25 h.
constexpr std::int64_t kFarthestOffset = 26 * 3600;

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

// The calendar fields of seconds since 1970-01-01 00:00 counted without any zone (TimeStart on
// binkd's wall clock): the arithmetic of UTC.
LocalClockTime CalendarOf(std::int64_t seconds) {
  const std::int64_t days = seconds / kSecondsPerDay;
  const std::int64_t rest = seconds % kSecondsPerDay;
  // The civil date of a day number (the inverse of DaysFromCivil), for days from 1970 on.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<std::uint16_t>(year),
          static_cast<std::uint16_t>(month),
          static_cast<std::uint16_t>(day),
          static_cast<std::uint16_t>(rest / 3600),
          static_cast<std::uint16_t>(rest / 60 % 60),
          static_cast<std::uint16_t>(rest % 60)};
}

// The seconds of one unit of a tzoff suffix (w, d, h, m, s in either case); 0 for any other
// character.
std::int64_t SecondsOfSuffix(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  constexpr std::string_view kSuffixes = "wdhms";
  constexpr std::int64_t kSeconds[] = {7 * 86400, 86400, 3600, 60, 1};
  const std::size_t at = kSuffixes.find(c);
  return at == std::string_view::npos ? 0 : kSeconds[at];
}

class BinkdLayoutDay final : public LayoutDay {
 public:
  BinkdLayoutDay(DosDate today, BinkdTimes times, LocalTimeFn local_time)
      : day_(today, times, local_time) {}

  std::size_t NextCandidate(std::span<const std::uint8_t> records,
                            std::size_t from) const override {
    return NextStartedOn(records, from, day_);
  }
  // Only the few records near the day get here, so each is given its local time on its own.
  bool Decode(std::span<const std::uint8_t> record, HistoryRecord& call) const override {
    LocalClockTime start;
    if (!day_.StartsOn(record.data(), start)) return false;
    call = DecodeBinkdRecord(record.first<kBinkdRecordSize>(), start);
    return true;
  }

 private:
  BinkdDay day_;
};

}  // namespace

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

LocalDay LocalDayOf(DosDate day, LocalTimeFn local_time) {
  const std::int64_t days = DaysFromCivil(day.year, day.month, day.day);
  return {FirstInstantOf(days, local_time), FirstInstantOf(days + 1, local_time)};
}

BinkdDay::BinkdDay(DosDate day, BinkdTimes times, LocalTimeFn local_time)
    : day_(day), times_(times), local_time_(local_time) {
  const std::int64_t midnight = DaysFromCivil(day.year, day.month, day.day) * kSecondsPerDay;
  if (times_.wall_clock) {
    range_ = near_ = {midnight, midnight + kSecondsPerDay};
    return;
  }
  const LocalDay instants = LocalDayOf(day, local_time_);
  range_ = {instants.start + times_.offset, instants.end + times_.offset};
  near_ = {midnight - kFarthestOffset + times_.offset,
           midnight + kSecondsPerDay + kFarthestOffset + times_.offset};
}

bool BinkdDay::StartsOn(const std::uint8_t* record, LocalClockTime& start) const {
  const std::int64_t time_start = BinkdTimeStart(record);
  if (times_.wall_clock)
    start = CalendarOf(time_start);
  else if (!local_time_(time_start - times_.offset, start))
    return false;
  return start.year == day_.year && start.month == day_.month && start.day == day_.day;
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

std::unique_ptr<const LayoutDay> BinkdDayOf(DosDate today, const HistoryFormat& format,
                                            LocalTimeFn local_time) {
  return std::make_unique<BinkdLayoutDay>(today, format.binkd_times, local_time);
}

}  // namespace tb
