// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_time.h"

#include <ctime>
#include <limits>

#if defined(_WIN32)
#include "platform/win32/host.h"
#endif

namespace tb {

bool LocalTimeAt(std::int64_t seconds, LocalClockTime& out) {
  if (seconds < std::numeric_limits<std::time_t>::min() ||
      seconds > std::numeric_limits<std::time_t>::max())
    return false;
  const auto instant = static_cast<std::time_t>(seconds);
  struct tm local {};
#if defined(_WIN32)
  // The Windows time zone and its daylight rules, not the C run-time's reading of a TZ
  // variable (which knows no zone names such as Asia/Kolkata).
  constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000;
  const std::int64_t ticks = seconds * 10000000 + kUnixEpochIn100ns;
  if (seconds < 0 || ticks < 0) return false;
  FILETIME utc_file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, clock;
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &clock))
    return false;
  local.tm_year = clock.wYear - 1900;
  local.tm_mon = clock.wMonth - 1;
  local.tm_mday = clock.wDay;
  local.tm_hour = clock.wHour;
  local.tm_min = clock.wMinute;
  local.tm_sec = clock.wSecond;
  (void)instant;
#else
  if (localtime_r(&instant, &local) == nullptr) return false;
#endif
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
