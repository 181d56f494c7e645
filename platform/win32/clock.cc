// SPDX-License-Identifier: GPL-3.0-or-later
// The clock on a Windows host: pauses by Sleep, and dates and times in the Windows time zone
// and its daylight rules, as every Windows program sees them, not the C run-time's reading of a
// TZ variable (which knows no zone names such as Asia/Kolkata).
#include "platform/host_clock.h"
#include "platform/system.h"
#include "platform/win32/host.h"

namespace tb {
namespace {

std::tm CalendarOf(const SYSTEMTIME& clock) {
  std::tm local{};
  local.tm_year = clock.wYear - 1900;
  local.tm_mon = clock.wMonth - 1;
  local.tm_mday = clock.wDay;
  local.tm_hour = clock.wHour;
  local.tm_min = clock.wMinute;
  local.tm_sec = clock.wSecond;
  return local;
}

void Delay(unsigned milliseconds) {
  if (milliseconds == 0) return;
  ::Sleep(milliseconds);
}

DosDate Today() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
}

// How far the local time `clock` is ahead of `utc`, the same instant, in whole minutes.
bool OffsetOf(const SYSTEMTIME& clock, const SYSTEMTIME& utc, std::int32_t& utc_offset_minutes) {
  FILETIME utc_file{}, local_file{};
  if (!::SystemTimeToFileTime(&utc, &utc_file) || !::SystemTimeToFileTime(&clock, &local_file))
    return false;
  const auto ticks = [](const FILETIME& file) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                     file.dwLowDateTime);
  };
  constexpr std::int64_t kTicksPerMinute = 600000000;
  utc_offset_minutes =
      static_cast<std::int32_t>((ticks(local_file) - ticks(utc_file)) / kTicksPerMinute);
  return true;
}

}  // namespace

void host::LocalCalendarNow(std::tm& local, std::int32_t& utc_offset_minutes) {
  // Local time and UTC of the same instant; the offset is their difference.
  SYSTEMTIME utc, clock;
  ::GetSystemTime(&utc);
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &clock)) clock = utc;
  if (!OffsetOf(clock, utc, utc_offset_minutes)) utc_offset_minutes = 0;
  local = CalendarOf(clock);
}

bool host::LocalWallTimeOffset(const std::tm& wall, std::int32_t& utc_offset_minutes) {
  SYSTEMTIME clock{};
  clock.wYear = static_cast<WORD>(wall.tm_year + 1900);
  clock.wMonth = static_cast<WORD>(wall.tm_mon + 1);
  clock.wDay = static_cast<WORD>(wall.tm_mday);
  clock.wHour = static_cast<WORD>(wall.tm_hour);
  clock.wMinute = static_cast<WORD>(wall.tm_min);
  clock.wSecond = static_cast<WORD>(wall.tm_sec);
  SYSTEMTIME utc;
  return ::TzSpecificLocalTimeToSystemTime(nullptr, &clock, &utc) &&
         OffsetOf(clock, utc, utc_offset_minutes);
}

bool host::LocalCalendarTime(std::int64_t seconds, std::tm& local) {
  constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000;
  const std::int64_t ticks = seconds * 10000000 + kUnixEpochIn100ns;
  if (seconds < 0 || ticks < 0) return false;
  FILETIME utc_file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, clock;
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &clock))
    return false;
  local = CalendarOf(clock);
  return true;
}

}  // namespace tb
