// SPDX-License-Identifier: GPL-3.0-or-later
// The system probes, the same on every host (the host's clock.cc has the pauses and the date).
#include "platform/system.h"

namespace tb {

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
