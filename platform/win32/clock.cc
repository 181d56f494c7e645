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

}  // namespace

void Delay(unsigned milliseconds) {
  if (milliseconds == 0) return;
  ::Sleep(milliseconds);
}

DosDate Today() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
}

void host::LocalCalendarNow(std::tm& local, std::int32_t& utc_offset_minutes) {
  // Local time and UTC of the same instant; the offset is their difference.
  SYSTEMTIME utc, clock;
  ::GetSystemTime(&utc);
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &clock)) clock = utc;
  FILETIME utc_file{}, local_file{};
  utc_offset_minutes = 0;
  if (::SystemTimeToFileTime(&utc, &utc_file) && ::SystemTimeToFileTime(&clock, &local_file)) {
    const auto ticks = [](const FILETIME& file) {
      return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                       file.dwLowDateTime);
    };
    constexpr std::int64_t kTicksPerMinute = 600000000;
    utc_offset_minutes =
        static_cast<std::int32_t>((ticks(local_file) - ticks(utc_file)) / kTicksPerMinute);
  }
  local = CalendarOf(clock);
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
