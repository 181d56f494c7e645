// SPDX-License-Identifier: GPL-3.0-or-later
// The clock on the POSIX host: pauses by nanosleep, and dates and times by the C library's
// local time, under TZ; the offset from UTC is the C library's tm_gmtoff where the build found
// it, else the difference of the local time and UTC of the same instant.
#include <time.h>

#include <cerrno>
#include <ctime>

#include "platform/host_clock.h"
#include "platform/system.h"

namespace tb {

void Delay(unsigned milliseconds) {
  if (milliseconds == 0) return;
  struct timespec left {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DosDate Today() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {static_cast<std::uint16_t>(local.tm_year + 1900),
          static_cast<std::uint16_t>(local.tm_mon + 1), static_cast<std::uint16_t>(local.tm_mday)};
}

bool host::LocalCalendarTime(std::int64_t seconds, std::tm& local) {
  const auto instant = static_cast<std::time_t>(seconds);
  return localtime_r(&instant, &local) != nullptr;
}

void host::LocalCalendarNow(std::tm& local, std::int32_t& utc_offset_minutes) {
  const std::time_t instant = std::time(nullptr);
  localtime_r(&instant, &local);
#ifdef TALLYBOX_HAVE_TM_GMTOFF
  utc_offset_minutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
#else
  // The difference of the local time and UTC of the instant, which lie at most a day apart.
  struct tm utc {};
  gmtime_r(&instant, &utc);
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  utc_offset_minutes = static_cast<std::int32_t>((days * 24 + local.tm_hour - utc.tm_hour) * 60 +
                                                 local.tm_min - utc.tm_min);
#endif
}

}  // namespace tb
