// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_time.h"

#include <ctime>
#include <limits>

#include "platform/host_clock.h"

namespace tb {

bool LocalTimeAt(std::int64_t seconds, LocalClockTime& out) {
  if (seconds < std::numeric_limits<std::time_t>::min() ||
      seconds > std::numeric_limits<std::time_t>::max())
    return false;
  std::tm local{};
  if (!host::LocalCalendarTime(seconds, local)) return false;
  if (local.tm_year + 1900 < 0 || local.tm_year + 1900 > 65535) return false;
  out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  out.day = static_cast<std::uint16_t>(local.tm_mday);
  out.hour = static_cast<std::uint16_t>(local.tm_hour);
  out.minute = static_cast<std::uint16_t>(local.tm_min);
  out.second = static_cast<std::uint16_t>(local.tm_sec);
  return true;
}

}  // namespace tb
