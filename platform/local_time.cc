// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_time.h"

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
  std::tm asked{};
  asked.tm_year = wall.year - 1900;
  asked.tm_mon = wall.month - 1;
  asked.tm_mday = wall.day;
  asked.tm_hour = wall.hour;
  asked.tm_min = wall.minute;
  std::int32_t offset = 0;
  if (!host::LocalWallTimeOffset(asked, offset)) return false;
  utc_offset_minutes = offset;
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
