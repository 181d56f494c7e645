// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_time.h"

#include <chrono>
#include <ctime>
#include <limits>

#include "platform/host_clock.h"

namespace tb {

namespace {

LocalClockTime ClockOf(const std::tm& local) {
  return {static_cast<std::uint16_t>(local.tm_year + 1900),
          static_cast<std::uint16_t>(local.tm_mon + 1),
          static_cast<std::uint16_t>(local.tm_mday),
          static_cast<std::uint16_t>(local.tm_hour),
          static_cast<std::uint16_t>(local.tm_min),
          static_cast<std::uint16_t>(local.tm_sec)};
}

// Seconds since 1970-01-01 00:00 of a date and time read as UTC.
std::int64_t SecondsAsUtc(int year, unsigned month, unsigned day, int hour, int minute,
                          int second) {
  const std::chrono::sys_days date{std::chrono::year(year) / std::chrono::month(month) /
                                   std::chrono::day(day)};
  return std::int64_t{date.time_since_epoch().count()} * 86400 + hour * 3600 + minute * 60 + second;
}

// How far the local time of the instant is ahead of UTC, in seconds.
bool OffsetAtInstant(std::int64_t seconds, std::int64_t& offset) {
  LocalClockTime local;
  if (!LocalTimeAt(seconds, local)) return false;
  offset =
      SecondsAsUtc(local.year, local.month, local.day, local.hour, local.minute, local.second) -
      seconds;
  return true;
}

}  // namespace

bool LocalTimeAt(std::int64_t seconds, LocalClockTime& out) {
  if (seconds < std::numeric_limits<std::time_t>::min() ||
      seconds > std::numeric_limits<std::time_t>::max())
    return false;
  std::tm local{};
  if (!host::LocalCalendarTime(seconds, local)) return false;
  if (local.tm_year + 1900 < 0 || local.tm_year + 1900 > 65535) return false;
  out = ClockOf(local);
  return true;
}

bool UtcOffsetAt(const LocalClockTime& wall, std::int32_t& utc_offset_minutes) {
  // The instant whose local time is the wall time lies the offset before the wall time read as
  // UTC. The offset there, with the offset at the wall time read so as the first guess, is the
  // wall time's: the guess is either the same, or the one on the other side of a clock change,
  // which then moves the instant back across it. (A wall time that the change skips or
  // repeats gets one of the two offsets.)
  const std::int64_t as_utc =
      SecondsAsUtc(wall.year, wall.month, wall.day, wall.hour, wall.minute, 0);
  std::int64_t guess = 0, offset = 0;
  if (!OffsetAtInstant(as_utc, guess) || !OffsetAtInstant(as_utc - guess, offset)) return false;
  utc_offset_minutes = static_cast<std::int32_t>(offset / 60);
  return true;
}

LocalMoment LocalNow() {
  LocalMoment now;
  std::tm local{};
  host::LocalCalendarNow(local, now.utc_offset_minutes);
  now.clock = ClockOf(local);
  return now;
}

}  // namespace tb
