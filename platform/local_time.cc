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

LocalMoment LocalNow() {
  LocalMoment now;
#if defined(_WIN32)
  // Local time and UTC of the same instant; the offset is their difference. Where the zone
  // cannot be applied, the local time is UTC.
  SYSTEMTIME utc, clock;
  ::GetSystemTime(&utc);
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &clock)) clock = utc;
  FILETIME utc_file{}, local_file{};
  if (::SystemTimeToFileTime(&utc, &utc_file) && ::SystemTimeToFileTime(&clock, &local_file)) {
    const auto ticks = [](const FILETIME& file) {
      return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                       file.dwLowDateTime);
    };
    constexpr std::int64_t kTicksPerMinute = 600000000;
    now.utc_offset_minutes =
        static_cast<std::int32_t>((ticks(local_file) - ticks(utc_file)) / kTicksPerMinute);
  }
  now.clock = {clock.wYear, clock.wMonth, clock.wDay, clock.wHour, clock.wMinute, clock.wSecond};
#else
  const std::time_t instant = std::time(nullptr);
  struct tm local {};
  localtime_r(&instant, &local);
  now.utc_offset_minutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
  now.clock = {static_cast<std::uint16_t>(local.tm_year + 1900),
               static_cast<std::uint16_t>(local.tm_mon + 1),
               static_cast<std::uint16_t>(local.tm_mday),
               static_cast<std::uint16_t>(local.tm_hour),
               static_cast<std::uint16_t>(local.tm_min),
               static_cast<std::uint16_t>(local.tm_sec)};
#endif
  return now;
}

}  // namespace tb
