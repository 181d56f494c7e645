// SPDX-License-Identifier: GPL-3.0-or-later
// The clock on the POSIX host: pauses by nanosleep, and dates and times by the C library's
// local time, under TZ.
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

}  // namespace tb
