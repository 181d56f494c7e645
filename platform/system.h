// SPDX-License-Identifier: GPL-3.0-or-later
// The host's answers to the DOS services the run asks of the machine: pauses, today's date
// and the system probes (processor, SHARE, DESQview, NetWare Lite).
#pragma once

#include <cstdint>

namespace tb {

// Sleeps for that many milliseconds; 0 returns at once.
void Delay(unsigned milliseconds);

struct DosDate {
  std::uint16_t year = 0;  // in full, such as 1994
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  bool operator==(const DosDate&) const = default;
};
// Today's local date (the host's TZ rules apply).
DosDate Today();

struct DesqviewAnswer {
  std::uint8_t status = 0xFF;  // 0xFF: absent
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// The processor index of the probe table: 10 (80486 and later) on x86, 11 elsewhere.
int HostCpuIndex();
bool HostShareLoaded();
DesqviewAnswer HostDesqview();
// The three NetWare Lite installation checks, in order; true when that check answers.
bool HostNetWareLiteCheck(int which);

}  // namespace tb
