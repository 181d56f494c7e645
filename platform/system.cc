// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system.h"

#include <cerrno>
#include <ctime>

#if defined(_WIN32)
#include "platform/win32/host.h"
#endif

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
#if defined(_WIN32)
  // The date of the Windows time zone, as every Windows program sees it.
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
#else
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {static_cast<std::uint16_t>(local.tm_year + 1900),
          static_cast<std::uint16_t>(local.tm_mon + 1), static_cast<std::uint16_t>(local.tm_mday)};
#endif
}

int HostCpuIndex() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  return 10;
#else
  return 11;
#endif
}

bool HostShareLoaded() {
  return false;
}

DesqviewAnswer HostDesqview() {
  return {};
}

bool HostNetWareLiteCheck(int) {
  return false;
}

}  // namespace tb
